/*
 * Builds plain text about the open book from the store and lets the author put questions over it
 * to the AI service. One class renders the outline, cards, timeline and matching scenes afresh on
 * each call; the other joins the parts switched on, appends the question and sends the result. The
 * author's limit is applied twice: first to the context, so that the question has room after it,
 * then to the whole request. Sizes are counted in code points throughout, so a size taken from
 * QString::size() must not be mixed in.
 */
#include "app/ai/book_memory.h"

#include "app/ai/ai_client.h"
#include "app/core/count_words.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/analysis/smart_search.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace orvel {

namespace {

// Its length is subtracted before the context is cut, so the wording may change without the
// context growing past its cap.
const QString CUT_NOTE = QStringLiteral("\n[контекст обрезан по лимиту автора]");
// Shared by context_for, which reserves its length, and prompt_for, which inserts it; both must
// use this one constant or the reserved room would no longer match.
const QString QUESTION_HEAD = QStringLiteral("\n\nВОПРОС АВТОРА: ");

// Python's str.strip(chars) for the timeline's separators: spaces, em dashes and colons.
QString strip_separators(const QString& line) {
    // An event with only the title "Duel" arrives as " — Duel: " and leaves as "Duel". Separators
    // inside the line stay, and a line made of nothing else becomes empty.
    const auto is_separator = [](QChar c) { return c == u' ' || c == u'—' || c == u':'; };
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && is_separator(line.at(start))) ++start;
    while (end > start && is_separator(line.at(end - 1))) --end;
    return line.mid(start, end - start);
}

}  // namespace

// ---- Book memory --------------------------------------------------------------------------

QString BookMemory::structure_overview() const {
    // A chapter without scenes still gets its own line; the placeholder stands in only when there
    // are no chapters at all, so the model reads a statement and not a bare heading.
    const BookOutline outline = storage_.outline();
    if (outline.chapters.isEmpty()) return QStringLiteral("(книга пока пуста)");
    QStringList lines;
    for (const OutlineChapter& chapter : outline.chapters) {
        lines << chapter.title;
        for (const OutlineScene& scene : chapter.scenes) lines << QStringLiteral("  - ") + scene.title;
    }
    return lines.join(u'\n');
}

QString BookMemory::cards_summary(qsizetype max_chars) const {
    QStringList blocks;
    // Trimming the joined block drops the line break that an empty card would leave after the
    // name.
    const auto add = [&blocks](const StorageRows& rows, const QString& kind) {
        for (const StorageRow& row : rows) {
            blocks << (kind + row.text(QStringLiteral("name")) + u'\n' + row.text(QStringLiteral("card"))).trimmed();
        }
    };
    // Characters go first, and the cut is made after joining, so when the cards exceed the limit
    // the locations at the end are lost first.
    add(storage_.characters(), QStringLiteral("Персонаж: "));
    add(storage_.locations(), QStringLiteral("Локация: "));
    if (blocks.isEmpty()) return QStringLiteral("(карточек пока нет)");
    return cut_text(blocks.join(QStringLiteral("\n\n")), max_chars);
}

QString BookMemory::timeline_summary() const {
    QStringList lines;
    // Each event gives one line even when its parts are empty, so the placeholder below means that
    // the store has no events.
    for (const StorageRow& event : storage_.events()) {
        lines << strip_separators(event.text(QStringLiteral("time_label")) + QStringLiteral(" — ") +
                                  event.text(QStringLiteral("title")) + QStringLiteral(": ") +
                                  event.text(QStringLiteral("description")));
    }
    if (lines.isEmpty()) return QStringLiteral("(хронология пуста)");
    return lines.join(u'\n');
}

QString BookMemory::full_text(qsizetype max_chars) const { return storage_.all_text(max_chars); }

QString BookMemory::relevant_excerpts(const QString& query, qsizetype max_chars) const {
    const QString none = QStringLiteral("(подходящих фрагментов не найдено)");
    // Exact stems come from the query and the synonyms are derived from them, so a query without
    // usable stems can match nothing and returns before the store is read.
    const auto [exact, synonyms] = expand_stems(stem_set(query));
    if (exact.isEmpty()) return none;

    struct Scored {
        int score = 0;
        qsizetype order = 0;
        QString block;
    };
    QList<Scored> scored;
    // A book repeats its words: each distinct token is stemmed once per call.
    QHash<QString, int> weight_of;
    const auto weight = [&](const QString& token) {
        auto found = weight_of.constFind(token);
        // A miss stores the weight even when it is 0, so common words that match nothing are
        // stemmed once too. A stem found in both sets counts as exact.
        if (found == weight_of.cend()) {
            const QString token_stem = stem(token);
            const int value = exact.contains(token_stem) ? EXACT_SCORE : synonyms.contains(token_stem) ? SYNONYM_SCORE : 0;
            found = weight_of.insert(token, value);
        }
        return *found;
    };
    // The plain texts alone, unordered: the outline gives the book order and the titles, and
    // neither the rich texts nor a sort of the texts along with their ids is paid for.
    QHash<qint64, QString> texts;
    for (const StorageRow& row : storage_.scene_texts()) {
        texts.insert(row.value(0).toLongLong(), row.value(1).toString());
    }
    qsizetype order = 0;
    for (const OutlineChapter& chapter : storage_.outline().chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            // A scene with no entry in the map yields an empty string and is passed over like a
            // blank one.
            const QString content = texts.value(scene.id);
            if (content.trimmed().isEmpty()) continue;
            int score = 0;
            // Repeats add up: two exact hits and one synonym give 10 + 10 + 6 = 26, so a longer
            // scene that repeats the words outranks a brief mention.
            for (const QString& token : tokenize(content)) score += weight(token);
            if (score <= 0) continue;
            scored.append({score, order++, u'[' + chapter.title + QStringLiteral(" / ") + scene.title +
                                               QStringLiteral("]\n") + cut_text(content, EXCERPT_SCENE_CHARS)});
        }
    }
    // The comparison looks at the score alone, so book order among equals rests on the sort being
    // stable and on the scenes having been appended in that order.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QStringList taken;
    qsizetype total = 0;
    for (const Scored& item : std::as_const(scored)) {
        // The label counts towards the limit too. With 20-character labels and full excerpts each
        // block is 1520: three make 4560, and a fourth would reach 6080 and is refused at a limit
        // of 6000.
        const qsizetype length = code_point_count(item.block);
        // The first block that does not fit ends the walk: no shorter later block is tried.
        if (total + length > max_chars) break;
        taken << item.block;
        total += length;
    }
    // Also reached when scenes matched but the best one alone is longer than the limit.
    if (taken.isEmpty()) return none;
    return taken.join(QStringLiteral("\n\n"));
}

// ---- Flags and limit ------------------------------------------------------------------------

ContextFlags ContextFlags::from_json(const config::Json& context) {
    // Starting from the defaults and overwriting only on a real boolean keeps a number or string
    // in the settings from switching a part off.
    ContextFlags flags = DEFAULT_FLAGS;
    const auto read = [&context](const char* key, bool& flag) {
        const config::Json& value = config::json_member(context, key);
        if (value.is_boolean()) flag = value.get<bool>();
    };
    read("structure", flags.structure);
    read("cards", flags.cards);
    read("timeline", flags.timeline);
    read("excerpts", flags.excerpts);
    return flags;
}

config::Json ContextFlags::to_json() const {
    config::Json map = config::Json::object();
    map["structure"] = structure;
    map["cards"] = cards;
    map["timeline"] = timeline;
    map["excerpts"] = excerpts;
    return map;
}

int clamp_context_limit(qint64 max_chars) {
    // Zero means "not set" and is caught before clamping, which would otherwise turn it into 6000.
    // Clamping is done in 64 bits before the cast, so a huge value becomes 60000 and cannot wrap;
    // -5 becomes 6000.
    if (max_chars == 0) return DEFAULT_CONTEXT_LIMIT;
    return int(std::clamp<qint64>(max_chars, MIN_CONTEXT_LIMIT, MAX_CONTEXT_LIMIT));
}

int context_limit_from(const config::Json& ai) {
    return clamp_context_limit(config::json_int(config::json_member(ai, "context_max_chars"), DEFAULT_CONTEXT_LIMIT));
}

// ---- Secretary ------------------------------------------------------------------------------

const QString Secretary::SYSTEM = QStringLiteral(
    "Ты — ИИ-секретарь писателя, «память книги». Ты отвечаешь на вопросы автора СТРОГО по материалам "
    "его рукописи (фрагменты, карточки, хронология даны ниже). Указывай главу и сцену, откуда взят факт, в "
    "формате [Глава / Сцена]. Если в переданных материалах ответа нет — честно скажи об этом и не "
    "выдумывай. Отвечай по-русски, кратко и по делу.");

// The client and the store are kept by pointer and reference and are not owned, so both must
// outlive the secretary.
Secretary::Secretary(const AIClient* client, Storage& storage, ContextFlags flags, qint64 max_chars)
    : client_(client), storage_(storage), memory_(storage), flags_(flags), max_chars_(clamp_context_limit(max_chars)) {}

QString Secretary::context_for(const QString& question) const {
    QStringList parts;
    if (flags_.structure) parts << QStringLiteral("СТРУКТУРА КНИГИ:\n") + memory_.structure_overview();
    if (flags_.cards) parts << QStringLiteral("КАРТОЧКИ ПЕРСОНАЖЕЙ И МИРА:\n") + memory_.cards_summary(CARDS_CHARS);
    if (flags_.timeline) parts << QStringLiteral("ХРОНОЛОГИЯ:\n") + memory_.timeline_summary();
    if (flags_.excerpts) {
        parts << QStringLiteral("РЕЛЕВАНТНЫЕ ФРАГМЕНТЫ РУКОПИСИ:\n") + memory_.relevant_excerpts(question, EXCERPTS_CHARS);
    }
    QString context = parts.isEmpty() ? QStringLiteral("(автор отключил весь контекст книги)")
                                      : parts.join(QStringLiteral("\n\n"));

    // With a limit of 24000 and a question of 83, the frame is 17 + 83 = 100 and the context may
    // take 23900. The floor of 1000 keeps some context when a very long question would use up the
    // limit.
    const qsizetype frame = code_point_count(QUESTION_HEAD) + code_point_count(question);
    const qsizetype cap = std::max<qsizetype>(1000, max_chars_ - frame);
    if (code_point_count(context) > cap) {
        // The 36 characters of the note come out of the cap: for 23900 the text is cut to 23864
        // and the note fills the rest. Trailing spaces go first so that the note follows text
        // directly.
        context = trim_end(cut_text(context, cap - code_point_count(CUT_NOTE))) + CUT_NOTE;
    }
    return context;
}

QString Secretary::prompt_for(const QString& question, const QString& context, int max_chars) {
    return cut_text(context + QUESTION_HEAD + question, max_chars);
}

QString Secretary::user_prompt(const QString& question, const std::optional<QString>& context) const {
    // Presence is tested, not content: an empty string passed in is used as it is, and only a
    // missing context makes this read the store.
    return prompt_for(question, context ? *context : context_for(question), max_chars_);
}

QString Secretary::answer(const QString& question, const std::optional<QString>& context) const {
    // The prompt is built before the client is checked, so without a context the store is read
    // even if the call then throws.
    const QString prompt = user_prompt(question, context);
    if (!client_) throw AIError(QStringLiteral("ИИ-сервис не подключён."));
    return client_->ask(SYSTEM, prompt, REPLY_TOKENS);
}

}  // namespace orvel
