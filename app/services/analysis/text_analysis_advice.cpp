// The chapter, consistency and manuscript checks: plain-language remarks for the analyser
// and the overview.

#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/analysis/text_analysis.h"
#include "app/services/analysis/text_analysis_internal.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <optional>

namespace orvel {

namespace {

using text_rules::Span;

// Builds lists of remarks, each with a level, a title and a detail, from three independent entry
// points. The chapter check splits a text into word spans once and runs nine threshold tests over
// them and over the raw text. The consistency check walks the scenes in story order and carries
// state from scene to scene, so its result depends on that order. The manuscript check joins
// scenes to chapters by id and puts the totals in front once they are known. The file-local
// helpers for counting and splitting keep no state except regular expressions compiled once.
AdviceItem advice(const char* level, const QString& title, const QString& detail) {
    return {QString::fromLatin1(level), title, detail};
}

// The `limit` most frequent keys, most first, ties in order of first appearance.
template <typename Key>
QList<QPair<Key, int>> most_frequent(const QList<Key>& keys, int limit) {
    // Maps each key to its place in `counted`, so a repeat is counted without a search. The places
    // hold only until the sort below, after which the map is no longer read.
    QHash<Key, int> index;
    QList<QPair<Key, int>> counted;
    for (const Key& key : keys) {
        const auto found = index.constFind(key);
        if (found == index.constEnd()) {
            index.insert(key, int(counted.size()));
            counted.append({key, 1});
        } else {
            ++counted[*found].second;
        }
    }
    // The sort must be stable: `counted` is in order of first appearance, and that order settles
    // ties. Keys a, b, b, a, c with limit 2 give a:2, b:2.
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (counted.size() > limit) counted.resize(limit);
    return counted;
}

// Occurrences of `needle` in `haystack` (both lower case) with no word character right
// before or after, counted left to right without overlaps.
int count_whole(const QString& haystack, const QString& needle) {
    int count = 0;
    const QStringMatcher matcher(needle);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = matcher.indexIn(haystack, from);
        if (at < 0) break;
        const qsizetype end = at + needle.size();
        if (!text_rules::is_boundary_word_char_before(haystack, at) &&
            !text_rules::is_boundary_word_char_at(haystack, end)) {
            ++count;
            from = end;
        } else {
            // A rejected match moves the search by one character only, so a whole-word match that
            // overlaps it is still found.
            from = at + 1;
        }
    }
    return count;
}

// `\s*` also takes in further line feeds, so several blank lines in a row make one break. A
// carriage return counts as white space too, so blank lines with Windows line ends are recognised.
const QRegularExpression& paragraph_break() {
    static const QRegularExpression pattern(QStringLiteral(R"(\n\s*\n)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The CR LF pair is tried before the single characters; otherwise it would count as two breaks
// with an empty line between them.
const QRegularExpression& line_break() {
    static const QRegularExpression pattern(QStringLiteral("\r\n|[\n\r\u2028\u2029\u0085\u000B\u000C]"));
    return pattern;
}

// The Unicode option makes `\b` treat Cyrillic letters as word characters; without it the word
// edges around these verbs would not be recognised. Only the listed past-tense forms count as
// naming a speaker.
const QRegularExpression& speech_verb() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(\b(?:сказал|сказала|ответил|ответила|спросил|спросила|произнёс|произнесла)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

qsizetype local_word_count(const QString& text) { return text_rules::words_in(text, 0, text.size()); }

}  // namespace

// ---- Chapter check --------------------------------------------------------------------------

AdviceItems analyze_text(const QString& text, const QString& chapter_title) {
    const QList<Span> word_spans = text_rules::word_spans(text);
    if (word_spans.isEmpty()) {
        return {advice("info", QStringLiteral("Текста пока нет"), QStringLiteral("Сначала напишите главу."))};
    }
    // Lower-cased copies, index for index with `word_spans`: the checks compare words through this
    // list and take positions from the spans.
    QStringList words;
    words.reserve(word_spans.size());
    for (const Span& span : word_spans) words.append(text.mid(span.start, span.end - span.start).toLower());
    const qsizetype word_count = words.size();

    AdviceItems items;

    // 1. Long sentences; the first words of sentences are collected for check 6 on the way.
    QStringList first_words;
    // Spans and sentences are both in text order, so one index moves forward through the words and
    // never goes back. A word belongs to the sentence if it starts before the sentence's exclusive
    // end.
    qsizetype word_index = 0;
    for (const Span& sentence : text_rules::sentence_spans(text)) {
        const qsizetype first = word_index;
        while (word_index < word_spans.size() && word_spans[word_index].start < sentence.end) ++word_index;
        const qsizetype count = word_index - first;
        // A sentence without words has no opening and must be skipped here, since `words[first]`
        // could then lie past the end of the list.
        if (count > 0) first_words.append(words[first]);
        // 31 words pass, 32 are reported. The opening word was stored before this test, so short
        // sentences count for check 6 as well.
        if (count < 32) continue;
        // `simplified()` turns line breaks and runs of spaces into single spaces, so the quoted
        // excerpt stays on one line.
        const QString excerpt = cut_text(text.mid(sentence.start, sentence.end - sentence.start).simplified(), 150);
        items.append(advice("warning",
                            QStringLiteral("Длинное предложение — ") + plural_count(count, u"слово", u"слова", u"слов"),
                            QStringLiteral("%1: «%2…» Разделите его на два или три.").arg(chapter_title, excerpt)));
    }

    // 2. Doubled words: among the most frequent adjacent pairs, those of one word twice.
    {
        QStringList pairs;
        pairs.reserve(word_count);
        // The unit separator character joins the two words so that the pair can be split again at
        // one known place. With a single word the loop does not run. Pairs also span sentence
        // ends, because the word list knows nothing of sentences.
        for (qsizetype i = 0; i + 1 < word_count; ++i) pairs.append(words[i] + QChar(0x1F) + words[i + 1]);
        for (const auto& [pair, count] : most_frequent(pairs, 8)) {
            const qsizetype cut = pair.indexOf(QChar(0x1F));
            const QString first = pair.left(cut);
            // Only the eight most frequent pairs get this far, and those of two different words
            // are dropped. A word written three times in a row forms two such pairs, so the count
            // reported is 2.
            if (first != pair.mid(cut + 1)) continue;
            items.append(advice("error", QStringLiteral("Слово «%1» повторено подряд").arg(first),
                                QStringLiteral("Найдено повторений: %1. Возможно, это опечатка.").arg(count)));
        }
    }

    // 3, 4. Spaces before marks, runs of emotional marks.
    if (const qsizetype spaces = text_rules::space_before_mark_spans(text).size()) {
        items.append(advice("error", QStringLiteral("Пробелы перед знаками препинания — %1").arg(spaces),
                            QStringLiteral("%1: перед запятой, точкой или другим знаком пробел не ставится.")
                                .arg(chapter_title)));
    }
    if (const qsizetype marks = text_rules::emotional_mark_spans(text).size()) {
        items.append(advice("tip", QStringLiteral("Слишком сильные знаки эмоций — %1").arg(marks),
                            QStringLiteral("%1: сочетания вроде «!!» и «?!» лучше использовать редко.")
                                .arg(chapter_title)));
    }

    // 5. Large paragraphs: parts between blank lines.
    for (const QString& part : text.split(paragraph_break())) {
        const qsizetype count = local_word_count(part.trimmed());
        if (count <= 170) continue;
        items.append(advice(
            "warning", QStringLiteral("Очень большой абзац — ") + plural_count(count, u"слово", u"слова", u"слов"),
            QStringLiteral("%1: разделите абзац в месте смены мысли, действия или говорящего.").arg(chapter_title)));
    }

    // 6. Monotonous openings.
    {
        // A quarter of the sentences that have words, but at least 5, so that short texts are not
        // flagged for a few repeats. 12 openings give max(5, 3) = 5; 60 give 15.
        const qsizetype threshold = std::max<qsizetype>(5, first_words.size() / 4);
        for (const auto& [word, count] : most_frequent(first_words, 3)) {
            if (count < threshold) continue;
            items.append(advice("tip", QStringLiteral("Много предложений начинается со слова «%1»").arg(word),
                                QStringLiteral("%1: найдено %2. Измените начало части предложений, чтобы ритм не был "
                                               "однообразным.")
                                    .arg(chapter_title, QString::number(count))));
        }
    }

    // 7. Fillers.
    {
        // Fillers are searched in the whole lower-cased text rather than in the word list, so an
        // entry may contain characters that the word rule would split on.
        const QString lowered = text.toLower();
        // One filler per 120 words is tolerated, with a floor of 4. Integer division keeps the
        // threshold at 4 up to 599 words; 1200 words raise it to 10.
        const qsizetype threshold = std::max<qsizetype>(4, word_count / 120);
        for (const char* entry : FILLERS) {
            const QString filler = QString::fromUtf8(entry);
            const int count = count_whole(lowered, filler);
            if (count < threshold) continue;
            items.append(advice(
                "tip",
                QStringLiteral("Часто встречается «%1» — %2").arg(filler, plural_count(count, u"раз", u"раза", u"раз")),
                QStringLiteral("Проверьте, нужны ли все эти слова. Часть можно убрать без потери "
                               "смысла.")));
        }
    }

    // 8. Repeated long words.
    {
        // The limit grows by one for every 80 words from a floor of 6: 480 words give 6, 800 give
        // 10.
        const qsizetype threshold = std::max<qsizetype>(6, word_count / 80);
        int reported = 0;
        // Words of up to five characters are skipped only after the cut to 20, so frequent short
        // words take up places in that list. They do not use up the four remarks allowed.
        for (const auto& [word, count] : most_frequent(words, 20)) {
            if (reported == 4) break;
            if (word.size() <= 5 || count < threshold) continue;
            items.append(advice("tip",
                                QStringLiteral("Заметный повтор слова «%1» — %2")
                                    .arg(word, plural_count(count, u"раз", u"раза", u"раз")),
                                QStringLiteral("Это не всегда ошибка, но соседние повторы лучше перечитать.")));
            ++reported;
        }
    }

    // 9. Unattributed dialogue.
    {
        int dialogue_lines = 0;
        bool attributed = false;
        for (const QString& line : text.split(line_break())) {
            qsizetype i = 0;
            while (i < line.size() && line[i].isSpace()) ++i;
            // Only an em dash or an en dash as the first visible character marks a line of
            // dialogue; a plain hyphen does not. Blank lines end here too, before `line[i]` is
            // read out of range.
            if (i >= line.size() || (line[i] != QChar(0x2014) && line[i] != QChar(0x2013))) continue;
            ++dialogue_lines;
            // One speech verb in any dialogue line settles the question for the whole text, so the
            // pattern is not run again after the first hit. The lines are still counted.
            if (!attributed && speech_verb().match(line).hasMatch()) attributed = true;
        }
        if (dialogue_lines >= 4 && !attributed) {
            items.append(advice("tip", QStringLiteral("В диалоге трудно определить говорящих"),
                                QStringLiteral("Есть несколько реплик подряд без действий или указания, кто "
                                               "говорит.")));
        }
    }

    // The "ok" item appears only when no check spoke up, so callers never get an empty list.
    if (items.isEmpty()) {
        items.append(advice("ok", QStringLiteral("Явных проблем не найдено"),
                            QStringLiteral("Локальная проверка главы пройдена.")));
    }
    return items;
}

// ---- Consistency check ----------------------------------------------------------------------

namespace {

// A character card prepared for searching before the scene loop: `matcher` is a cheap test for the
// name, and `death` is the costlier pattern run only on scenes where the name occurs.
struct NamedCharacter {
    QString name;  // as stored
    QString lowered;
    QStringMatcher matcher;
    QRegularExpression death;
};

// Where a viewpoint character was at a given moment. `location` keeps its original letter case for
// the message, and `place` is the "chapter → scene" text naming the source.
struct Reference {
    QString location;
    QString place;
};

// The latest scene where a death was found: `position` is its index in story order, `place` its
// label for the message.
struct DeathRecord {
    qsizetype position = 0;
    QString place;
};

}  // namespace

// One pass over the scenes makes all the checks. The maps and lists below live for one call, so
// each run starts from nothing.
AdviceItems consistency_issues(Storage& storage) {
    QList<NamedCharacter> characters;
    for (const StorageRow& row : storage.characters()) {
        const QString name = row.text(QStringLiteral("name"));
        // A blank name would be found in practically every scene, so such a card is left out of
        // the search.
        if (name.trimmed().isEmpty()) continue;
        // The name is lowered here and the scene text in the loop, which is why the pattern needs
        // no case option. It asks for the name, then at most 45 characters on the same line, then
        // one of the verbs.
        const QString lowered = name.toLower();
        // The card name is literal text in the pattern, never pattern syntax.
        QRegularExpression death(
            QStringLiteral(R"(\b%1\b[^\n]{0,45}\b(?:умер|умерла|погиб|погибла)\b)")
                .arg(QRegularExpression::escape(lowered)),
            QRegularExpression::UseUnicodePropertiesOption);
        characters.append({name, lowered, QStringMatcher(lowered), std::move(death)});
    }

    AdviceItems items;
    QHash<QString, Reference> references;  // (pov, time) folded -> first location seen
    // Runs parallel to `characters` by index; an empty entry means no death is currently on
    // record.
    QList<std::optional<DeathRecord>> deaths(characters.size());
    qsizetype position = 0;
    for (const ChapterScene& step : storage.iter_scenes()) {
        const StorageRow& scene = step.scene;
        const QString title = scene.text(QStringLiteral("title"));
        const QString place = QStringLiteral("%1 → %2").arg(step.chapter.text(QStringLiteral("title")), title);

        if (scene.text(QStringLiteral("goal")).trimmed().isEmpty()) {
            items.append(advice("tip", QStringLiteral("Не указана цель: %1").arg(title),
                                QStringLiteral("%1. Заполните поле «Цель» в карточке сцены.").arg(place)));
        }
        if (scene.text(QStringLiteral("conflict")).trimmed().isEmpty()) {
            items.append(advice("tip", QStringLiteral("Не указан конфликт: %1").arg(title),
                                QStringLiteral("%1. Без препятствия сцена может ощущаться пустой.").arg(place)));
        }

        const QString pov = scene.text(QStringLiteral("pov")).trimmed();
        const QString moment = scene.text(QStringLiteral("time_label")).trimmed();
        const QString location = scene.text(QStringLiteral("location")).trimmed();
        if (!pov.isEmpty() && !moment.isEmpty() && !location.isEmpty()) {
            // The separator keeps the two parts apart, so "ab" with "c" and "a" with "bc" give
            // different keys. Both parts are folded, so a difference in case does not hide a
            // clash.
            const QString key = pov.toLower() + QChar(0x1F) + moment.toLower();
            const auto found = references.constFind(key);
            // On a clash the stored reference stays, so later scenes are still compared with the
            // first location. When the locations agree, the entry is written again and `place`
            // becomes the newer scene. With forest, forest, house, the third scene is reported
            // against the second.
            if (found != references.constEnd() && found->location.toLower() != location.toLower()) {
                items.append(advice("error", QStringLiteral("%1 находится в двух местах одновременно").arg(pov),
                                    QStringLiteral("В момент «%1»: сначала «%2» (%3), затем «%4» (%5).")
                                        .arg(moment, found->location, found->place, location, place)));
            } else {
                references.insert(key, {location, place});
            }
        }

        if (!characters.isEmpty()) {
            const QString text = scene.text(QStringLiteral("content")).toLower();
            for (qsizetype c = 0; c < characters.size(); ++c) {
                const NamedCharacter& character = characters[c];
                // A plain substring test without word edges, so "иван" is also found inside
                // "ивана". Scenes without the name skip the regular expression.
                if (character.matcher.indexIn(text) < 0) continue;
                // Death is tested before appearance, so other mentions in the same scene raise no
                // warning. A later scene that tells of the death again moves the record forward to
                // itself.
                if (character.death.match(text).hasMatch()) {
                    deaths[c] = DeathRecord{position, place};
                } else if (deaths[c] && deaths[c]->position < position) {
                    items.append(advice("warning", QStringLiteral("%1 появляется после смерти").arg(character.name),
                                        QStringLiteral("Смерть отмечена в «%1», но имя снова встречается в «%2». "
                                                       "Проверьте, не воспоминание ли это.")
                                            .arg(deaths[c]->place, place)));
                    // Clearing the record gives one warning per recorded death. With a death in
                    // scene 0 and the name in scenes 2 and 3, only scene 2 is reported, unless a
                    // new death is found in between.
                    deaths[c].reset();
                }
            }
        }
        // Counts every scene, whichever checks applied to it, so positions follow the story order.
        ++position;
    }

    if (items.isEmpty()) {
        items.append(advice("ok", QStringLiteral("Противоречий не найдено"),
                            QStringLiteral("Карточки и порядок сцен согласованы.")));
    }
    return items;
}

// ---- Manuscript check -----------------------------------------------------------------------

AdviceItems manuscript_issues(Storage& storage) { return manuscript_issues(storage, storage.iter_scenes_without_html()); }

// Takes scenes already read by the caller, which must carry the title, content, summary and pov
// fields. Chapters come from storage instead, so that those without scenes are seen as well.
AdviceItems manuscript_issues(Storage& storage, const QList<ChapterScene>& book) {
    // Each chapter's scenes in their order; chapters without scenes are read on their own.
    QHash<qint64, StorageRows> by_chapter;
    for (const ChapterScene& step : book) by_chapter[step.chapter.id()].append(step.scene);
    AdviceItems items;
    qsizetype chapter_count = 0;
    qsizetype scene_count = 0;
    qsizetype book_words = 0;
    for (const StorageRow& chapter : storage.chapters()) {
        ++chapter_count;
        const QString chapter_title = chapter.text(QStringLiteral("title"));
        // A chapter that is absent from the map yields an empty list here, which leads to the
        // "empty chapter" remark below.
        const StorageRows scenes = by_chapter.value(chapter.id());
        // Scene remarks are held back so that remarks on the chapter as a whole, known only after
        // its scenes are counted, can come first.
        AdviceItems scene_items;
        qsizetype chapter_words = 0;
        for (const StorageRow& scene : scenes) {
            ++scene_count;
            const QString title = scene.text(QStringLiteral("title"));
            const qsizetype words = local_word_count(scene.text(QStringLiteral("content")));
            chapter_words += words;
            // 0 words is an error, 1 to 119 a tip, and 120 or more passes. The summary and pov
            // tests below are independent, so one scene can collect three remarks.
            if (words == 0) {
                scene_items.append(advice("error", QStringLiteral("Пустая сцена: %1").arg(title),
                                          QStringLiteral("%1 → %2: текста пока нет.").arg(chapter_title, title)));
            } else if (words < 120) {
                scene_items.append(advice(
                    "tip", QStringLiteral("Очень короткая сцена — ") + plural_count(words, u"слово", u"слова", u"слов"),
                    QStringLiteral("%1 → %2: проверьте, закончена ли сцена.").arg(chapter_title, title)));
            }
            if (scene.text(QStringLiteral("summary")).trimmed().isEmpty()) {
                scene_items.append(advice("tip", QStringLiteral("Нет краткого итога: %1").arg(title),
                                          QStringLiteral("Заполните краткое содержание — оно помогает видеть книгу "
                                                         "целиком.")));
            }
            if (scene.text(QStringLiteral("pov")).trimmed().isEmpty()) {
                scene_items.append(advice("tip", QStringLiteral("Не указан герой-наблюдатель: %1").arg(title),
                                          QStringLiteral("Укажите, чьими глазами читатель видит эту сцену.")));
            }
        }
        book_words += chapter_words;
        if (chapter_words > 8000) {
            items.append(advice(
                "warning",
                QStringLiteral("Очень большая глава — ") + plural_count(chapter_words, u"слово", u"слова", u"слов"),
                QStringLiteral("%1: проверьте, не станет ли чтение легче после разделения главы.").arg(chapter_title)));
        }
        if (scenes.isEmpty()) {
            items.append(advice("error", QStringLiteral("Пустая глава: %1").arg(chapter_title),
                                QStringLiteral("В главе нет ни одной сцены.")));
        }
        // Appended after the chapter's own remarks, which keeps the remarks of each chapter
        // together and in chapter order.
        items.append(scene_items);
    }

    for (const StorageRow& plotline : storage.plotlines()) {
        const QString name = plotline.text(QStringLiteral("name"));
        // Only the number of linked scenes matters: none gives a warning, one gives a tip, and two
        // or more pass silently.
        const qsizetype linked = storage.plotline_scenes(plotline.id()).size();
        if (linked == 0) {
            items.append(advice("warning", QStringLiteral("Линия «%1» не используется").arg(name),
                                QStringLiteral("Привяжите к ней сцены или удалите линию, если она больше не нужна.")));
        } else if (linked == 1) {
            items.append(advice("tip", QStringLiteral("Линия «%1» есть только в одной сцене").arg(name),
                                QStringLiteral("Проверьте, получила ли эта линия развитие и завершение.")));
        }
    }

    // The summary needs the final totals, so it is made last and put in front. It is present even
    // for an empty book, so this check needs no "ok" item.
    items.prepend(advice("info",
                         QStringLiteral("Карта рукописи: %1, %2")
                             .arg(plural_count(chapter_count, u"глава", u"главы", u"глав"),
                                  plural_count(scene_count, u"сцена", u"сцены", u"сцен")),
                         QStringLiteral("Общий объём: %1. Ниже перечислены места, которые стоит проверить.")
                             .arg(plural_count(book_words, u"слово", u"слова", u"слов"))));
    return items;
}

}  // namespace orvel
