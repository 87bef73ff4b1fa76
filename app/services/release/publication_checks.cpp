/*
 * Gives rough publishing hints about a manuscript from fixed word lists, and a readiness list from
 * the book's stored data. The age label and the legal topics share one scanner, which takes the
 * stems of all their lists and finds in a single pass those that start a word. The callers then
 * look their own lists up in the resulting set. Contact details and long quotations are found by
 * patterns over the original text instead. The readiness list reads from the storage and does not
 * look at the text itself.
 */
#include "app/services/release/publication_checks.h"

#include "app/core/contact_patterns.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/core/text_rules.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace orvel {

// Strictest tier first, because `classify_age` stops at the first one with a match: a text with
// both "труп" and "смерть" gets 16+, not 6+. Stems must be lower case, since they are compared
// with lowered text.
const std::array<AgeRule, 4> AGE_RULES{{
    {"18+",
     {"нецензурная брань", "порнограф", "половой акт", "изнасилован", "героин", "кокаин", "самоубийство", "суицид",
      "расчленил"},
     "натуралистические сексуальные сцены, наркотики, суицид или особо жестокое насилие"},
    {"16+",
     {"убил", "убила", "труп", "кровь", "пытка", "алкоголь", "водка", "сигарет", "секс", "проститу", "катастроф",
      "жесток"},
     "насилие, смерть, вредные привычки или сексуальная тема"},
    {"12+",
     {"драка", "оружие", "пистолет", "война", "болезнь", "умер", "страх", "поцелуй", "беремен", "преступлен"},
     "эпизодическое насилие, страх, болезнь или взрослая тема без подробностей"},
    {"6+", {"злодей", "монстр", "испуг", "опасность", "смерть", "сирота"}, "мягко показанные опасность, страх или утрата"},
}};

namespace {

// Words that begin like a signal but mean something harmless: the heroine of a story, a
// theatre company, moderation.
struct FalseFriends {
    // Must equal a stem of the rule lists exactly; a mere beginning of one has no effect.
    const char* stem;
    std::vector<const char*> word_starts;
};
// "трупп" alone covers the forms of the theatre word. The heroine's forms are listed one by one,
// so that "героина" and "героином" still count as the drug.
const std::array<FalseFriends, 3> FALSE_FRIENDS{{
    {"героин",
     {"героиня", "героини", "героине", "героиню", "героиней", "героинею", "героинь", "героиням", "героинями",
      "героинях"}},
    {"труп", {"трупп"}},
    {"умер", {"умерен"}},
}};

// Judges a single place in the text, not the whole text: "труппа" is passed over, while "трупы"
// elsewhere still counts.
bool false_friend_at(const QString& lower, qsizetype at, const QString& stem) {
    for (const FalseFriends& friends : FALSE_FRIENDS) {
        if (stem != QString::fromUtf8(friends.stem)) continue;
        for (const char* start : friends.word_starts) {
            if (QStringView(lower).mid(at).startsWith(QString::fromUtf8(start))) return true;
        }
    }
    return false;
}

// The stems that start a word somewhere in `lower`, found in one pass over the text: only a
// character that begins some stem is looked at further, and then only with the stems sharing
// it as their first letter.
QSet<QString> stems_at_word_starts(const QString& lower, const std::vector<const char*>& raw_stems) {
    // The table has one slot for each UTF-16 unit below this bound. A stem that begins at or above
    // it is left out when the table is filled, so it would never be found.
    constexpr char16_t kTable = 0x500;  // Latin and Cyrillic: every stem begins below
    std::vector<QString> stems;
    std::array<std::vector<int>, kTable> by_first;
    for (const char* raw : raw_stems) {
        const QString stem = QString::fromUtf8(raw);
        if (stem.isEmpty() || stem.at(0).unicode() >= kTable) continue;
        // The index is the position the stem is about to take in `stems`, so it must be stored
        // before the stem is added.
        by_first[stem.at(0).unicode()].push_back(int(stems.size()));
        stems.push_back(stem);
    }
    std::vector<bool> seen(stems.size(), false);
    const QStringView text(lower);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.data());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = units[at];
        // The bound is tested first, as it protects the table lookup after it.
        if (c >= kTable || by_first[c].empty()) continue;
        // A word character just before means this is the middle of a word, where a stem does not
        // count.
        if (at > 0 && text_rules::is_stem_word_char(units[at - 1])) continue;
        for (const int index : by_first[c]) {
            // The loop goes on after a match, since several stems can start at one place: "убила"
            // marks both "убил" and "убила". A harmless word leaves the flag unset, so a later
            // real occurrence can still set it.
            if (!seen[index] && text.mid(at).startsWith(stems[index]) && !false_friend_at(lower, at, stems[index])) {
                seen[index] = true;
            }
        }
    }
    QSet<QString> found;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        if (seen[i]) found.insert(stems[i]);
    }
    return found;
}

// `_find_terms` over a text already lower-cased: the book is lowered once per check.
QStringList terms_in_lower(const QString& lower, const std::vector<const char*>& stems) {
    const QSet<QString> found = stems_at_word_starts(lower, stems);
    // A set has no fixed order, so sorting is what makes the result the same from run to run.
    QStringList sorted(found.begin(), found.end());
    // The stems are Cyrillic and Latin only, where UTF-16 order is code-point order.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The keyword lists of the legal rules, in rule order (the contact and quotation rules
// use patterns instead).
const std::vector<const char*> ADVERTISING{"купите", "скидка", "промокод", "реклама", "спонсор"};
// A phrase is matched literally from its first word, so "призыв к насилию" needs single spaces and
// these very endings up to its last letter.
const std::vector<const char*> DANGEROUS{"террорист", "экстремист", "нацист", "призыв к насилию"};
const std::vector<const char*> DRUGS{"наркотик", "героин", "кокаин", "метамфетамин", "суицид", "самоубийство"};
const std::vector<const char*> REAL_PEOPLE{"реальный человек", "на самом деле украл", "мошенник", "преступник"};
// `legal_risks` scans for the words gathered here. A new list must be added to this array as well,
// or its rule would find none of the words that belong to it alone.
const std::array<std::vector<const char*>, 4> KEYWORD_RULES{ADVERTISING, DANGEROUS, DRUGS, REAL_PEOPLE};

const QRegularExpression& long_quotation() {
    // Compiled once, at the first call. It wants at least 180 characters between the marks with no
    // closing mark among them; line breaks are allowed, so a quotation may span paragraphs.
    static const QRegularExpression pattern(QStringLiteral(R"([«"][^»"]{180,}[»"])"));
    return pattern;
}

}  // namespace

QStringList _find_terms(const QString& text, const std::vector<const char*>& stems) {
    return text.isEmpty() ? QStringList() : terms_in_lower(text.toLower(), stems);
}

AgeResult classify_age(const QString& text) {
    // The stems of all tiers go into one scan, so the text is lowered and walked once rather than
    // four times.
    std::vector<const char*> every_stem;
    for (const AgeRule& rule : AGE_RULES) every_stem.insert(every_stem.end(), rule.stems.begin(), rule.stems.end());
    const QSet<QString> found = stems_at_word_starts(text.toLower(), every_stem);
    for (const AgeRule& rule : AGE_RULES) {
        QStringList matches;
        for (const char* stem : rule.stems) {
            // `found` covers all tiers, so it is filtered by this tier's stems; weaker signals are
            // not reported beside a stronger label.
            if (found.contains(QString::fromUtf8(stem))) matches.append(QString::fromUtf8(stem));
        }
        if (matches.isEmpty()) continue;
        std::sort(matches.begin(), matches.end());
        // Cut after sorting, so the same text always keeps the same stems. The longest list now
        // has exactly 12, so nothing is dropped until a tier grows.
        if (matches.size() > 12) matches = matches.mid(0, 12);
        return {QString::fromLatin1(rule.label), QStringLiteral("предварительно"), QString::fromUtf8(rule.reason), matches};
    }
    // 0+ has no rule of its own: it is what remains when no tier matched, for an empty text too.
    return {QStringLiteral("0+"), QStringLiteral("предварительно"),
            QStringLiteral("явные признаки ограничиваемой информации не найдены"), {}};
}

// Each rule adds at most one entry, however many matches it has, and the order of the blocks is
// the order of the result.
QList<LegalRisk> legal_risks(const QString& text) {
    QList<LegalRisk> risks;
    std::vector<const char*> every_keyword;
    for (const auto& words : KEYWORD_RULES) every_keyword.insert(every_keyword.end(), words.begin(), words.end());
    const QSet<QString> found = stems_at_word_starts(text.toLower(), every_keyword);
    const auto contains_any = [&found](const std::vector<const char*>& words) {
        return std::any_of(words.begin(), words.end(),
                           [&found](const char* word) { return found.contains(QString::fromUtf8(word)); });
    };
    // One entry covers both kinds of contact, so a text with a phone and an address gets it once.
    if (text.contains(email_pattern()) || text.contains(russian_phone_pattern())) {
        risks.append({QStringLiteral("152-ФЗ — персональные данные"),
                      QStringLiteral("Найдены телефон или электронная почта. Проверьте согласие человека на публикацию.")});
    }
    if (contains_any(ADVERTISING)) {
        risks.append({QStringLiteral("38-ФЗ — реклама"),
                      QStringLiteral("Есть признаки рекламы. Проверьте маркировку, достоверность и сведения о "
                                     "рекламодателе.")});
    }
    if (contains_any(DANGEROUS)) {
        risks.append({QStringLiteral("114-ФЗ и 149-ФЗ"),
                      QStringLiteral("Есть чувствительная общественно опасная тематика. Нужна ручная проверка "
                                     "контекста и запрещённой информации.")});
    }
    // Shares stems such as "героин" with the 18+ tier, but the two checks run separately and
    // neither reads the other's result.
    if (contains_any(DRUGS)) {
        risks.append({QStringLiteral("149-ФЗ и 436-ФЗ"),
                      QStringLiteral("Наркотики или суицидальная тематика требуют особенно осторожного описания и "
                                     "возрастной маркировки.")});
    }
    if (text.contains(long_quotation())) {
        risks.append({QStringLiteral("ГК РФ, часть IV — авторское право"),
                      QStringLiteral("Найдены длинные цитаты. Проверьте право использования, автора и источник.")});
    }
    if (contains_any(REAL_PEOPLE)) {
        risks.append({QStringLiteral("ГК РФ и защита чести/достоинства"),
                      QStringLiteral("Утверждения о реальном человеке нужно подтвердить и проверить с юристом.")});
    }
    // This entry keeps the list from being empty, so a caller cannot take a size of 1 as proof
    // that a topic was found.
    if (risks.isEmpty()) {
        risks.append({QStringLiteral("Явных рисков не найдено"),
                      QStringLiteral("Автоматическая проверка не подтверждает законность. Перед коммерческой "
                                     "публикацией нужна ручная проверка прав на текст, цитаты и изображения.")});
    }
    return risks;
}

QList<ChecklistItem> publication_checklist(Storage& storage) {
    // Tests presence alone: spaces count as empty, but the value is not checked, so a cover path
    // passes whether or not the file exists.
    const auto filled = [&storage](const char* key) {
        return !storage.get_meta(QString::fromLatin1(key)).trimmed().isEmpty();
    };
    // Read once, so that the mark and the number in the label agree. The step is ready from 1000
    // words: 999 is not enough.
    const qint64 words = storage.total_words();
    return {
        {filled("title"), QStringLiteral("Название книги")},
        {filled("author"), QStringLiteral("Имя автора или псевдоним")},
        {words >= 1000, QStringLiteral("Рукопись: %1").arg(plural_count(words, u"слово", u"слова", u"слов"))},
        {filled("cover_path"), QStringLiteral("Обложка")},
        {filled("book_genre"), QStringLiteral("Жанр")},
        {filled("book_annotation"), QStringLiteral("Аннотация")},
        {filled("age_rating"), QStringLiteral("Возрастная маркировка")},
        {filled("rights_confirmed"), QStringLiteral("Подтверждение прав на текст и изображения")},
    };
}

}  // namespace orvel
