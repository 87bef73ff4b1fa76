/*
 * Builds a table of name counts, one row per character and one column per chapter. Chapter texts
 * are prepared first, then each name is searched through all of them, and the rows are sorted
 * last.
 */
#include "app/services/analysis/appearance_map.h"

#include "app/core/count_words.h"
#include "app/core/storage.h"

#include <QStringMatcher>

#include <algorithm>

namespace orvel {

namespace {

// Non-overlapping occurrences, left to right.
qint64 count_occurrences(const QStringMatcher& matcher, qsizetype length, const QString& text) {
    qint64 count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = matcher.indexIn(text, from);
        if (at < 0) return count;
        ++count;
        // Resumes after the whole match, so "ана" counts once in "анана". The length must be above
        // zero, or the search would find the same place forever.
        from = at + length;
    }
}

}  // namespace

AppearanceMap build_appearance_map(Storage& storage) {
    AppearanceMap map;
    QStringList chapter_texts;
    for (const StorageRow& chapter : storage.chapters()) {
        map.chapter_titles << chapter.text(QStringLiteral("title"));
        QStringList texts;
        for (const StorageRow& scene : storage.scenes(chapter.id())) texts << scene.text(QStringLiteral("content"));
        // The space keeps the last word of one scene from fusing with the first word of the next.
        chapter_texts << texts.join(QLatin1Char(' ')).toLower();
    }
    for (const StorageRow& character : storage.characters()) {
        const QString name = character.text(QStringLiteral("name")).trimmed();
        if (code_point_count(name) < 2) continue;
        const QString needle = name.toLower();
        const QStringMatcher matcher(needle);
        AppearanceRow row;
        row.name = name;
        for (const QString& text : std::as_const(chapter_texts)) {
            // Uses the needle's size, not the name's, because lower-casing can change a string's
            // length.
            const qint64 count = count_occurrences(matcher, needle.size(), text);
            row.counts << count;
            row.total += count;
        }
        map.rows << row;
    }
    std::stable_sort(map.rows.begin(), map.rows.end(),
                     [](const AppearanceRow& a, const AppearanceRow& b) { return a.total > b.total; });
    return map;
}

}  // namespace orvel
