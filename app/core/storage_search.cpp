/*
 * Searches the scenes' plain text, previews a book-wide replace, carries it out, and joins the
 * whole book into one text. Search, preview and replace build the same kind of SearchPattern from
 * the query and its two switches, and an empty pattern gives an empty result. Search and preview
 * take the scene ids in book order and load one text at a time. Replace works on the ids the
 * caller passes, and writes the changed scenes and their history entries in a single transaction.
 */
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include "app/core/count_words.h"
#include "app/core/rich_text.h"
#include "app/core/search_pattern.h"

#include <QSet>

namespace orvel {

namespace {

// Bounds the number of hits one search may collect, whatever limit the caller asks for.
constexpr int SEARCH_LIMIT_MAX = 10000;


// Takes up to `lead` UTF-16 units before the match and `tail` after it, clamped to the text. With
// start 100, end 105, lead 65 and tail 105 the cut runs from 35 to 210; the snapping keeps either
// edge from splitting a surrogate pair. simplified() comes last and folds line breaks and runs of
// blanks into single spaces, so the result can be shorter than the range.
QString snippet_of(const QString& text, qsizetype start, qsizetype end, qsizetype lead, qsizetype tail) {
    const qsizetype from = snap_to_code_point(text, qMax<qsizetype>(0, start - lead), false);
    const qsizetype to = snap_to_code_point(text, qMin<qsizetype>(text.size(), end + tail), true);
    QString cut = text.mid(from, to - from);
    if (from > 0) cut.prepend(u'…');
    if (to < text.size()) cut.append(u'…');
    return cut.simplified();
}

// The scenes in book order with their titles, without their texts: sorting the texts along
// would copy the whole book through SQLite's sorter before the first match is looked for.
const QString kScenesInOrder = QStringLiteral(
    "SELECT s.id, c.title, s.title FROM scenes s JOIN chapters c ON c.id = s.chapter_id"
    " ORDER BY c.position, c.id, s.position, s.id");
// Run once per scene, so a loop that stops early never loads the texts of the scenes after it.
const QString kSceneText = QStringLiteral("SELECT content FROM scenes WHERE id = ?");

}  // namespace

QVariantMap SearchHit::to_map() const {
    return {{QStringLiteral("scene_id"), scene_id},
            {QStringLiteral("id"), scene_id},
            {QStringLiteral("chapter_title"), chapter_title},
            {QStringLiteral("scene_title"), scene_title},
            {QStringLiteral("start"), qint64(start)},
            {QStringLiteral("end"), qint64(end)},
            {QStringLiteral("line"), line},
            {QStringLiteral("match"), match},
            {QStringLiteral("snippet"), snippet}};
}

QString ReplacePreview::scope_note() const {
    if (!truncated()) return QString();
    return QStringLiteral("Показаны совпадения только в первых %1 сценах из %2. Остальные сцены "
                          "не просмотрены, и замена их не затронет.")
        .arg(grouped(scenes_scanned), grouped(scenes_total));
}

// A max_chars of 0 or less means no limit. The limit counts code points, not UTF-16 units, and the
// closing mark is added after the cut, on top of the limit. Blank scenes are left out together
// with their heading.
QString Storage::all_text(qsizetype max_chars) {
    QStringList blocks;
    for (const auto& [chapter, scene] : iter_scenes()) {
        const QString content = scene.text(QStringLiteral("content"));
        if (content.trimmed().isEmpty()) continue;
        blocks << QStringLiteral("=== ") + chapter.text(QStringLiteral("title")) + QStringLiteral(" / ") +
                      scene.text(QStringLiteral("title")) + QStringLiteral(" ===\n") + content;
    }
    QString text = blocks.join(QStringLiteral("\n\n"));
    if (max_chars > 0 && code_point_count(text) > max_chars)
        text = cut_text(text, max_chars) + QStringLiteral("\n[…текст усечён…]");
    return text;
}

QList<SearchHit> Storage::search_occurrences(const QString& query, bool case_sensitive, bool whole_words,
                                             int limit) {
    const SearchPattern pattern(query, case_sensitive, whole_words);
    QList<SearchHit> hits;
    if (pattern.is_empty()) return hits;
    // A limit of 0 or below becomes 1, and 50000 becomes 10000.
    limit = qBound(1, limit, SEARCH_LIMIT_MAX);

    const StorageRows scenes = _rows(kScenesInOrder);
    for (const StorageRow& row : scenes) {
        const QString content = _scalar(kSceneText, {row.value(0)}).toString();
        qsizetype counted_to = 0;
        int line = 1;
        pattern.for_each_match(content, [&](TextRange r) {
            line += int(QStringView(content).mid(counted_to, r.start - counted_to).count(u'\n'));
            counted_to = r.start;
            SearchHit hit;
            hit.scene_id = row.value(0).toLongLong();
            hit.chapter_title = row.value(1).toString();
            hit.scene_title = row.value(2).toString();
            hit.start = r.start;
            hit.end = r.end;
            hit.line = line;
            hit.match = content.mid(r.start, r.end - r.start);
            hit.snippet = snippet_of(content, r.start, r.end, 65, 105);
            hits.append(std::move(hit));
            // False ends the walk inside this scene; the check after it ends the loop over the
            // scenes.
            return hits.size() < limit;
        });
        if (hits.size() >= limit) break;
    }
    return hits;
}

ReplacePreview Storage::preview_replace(const QString& query, int limit, const QString& replacement,
                                        bool case_sensitive, bool whole_words) {
    const SearchPattern pattern(query, case_sensitive, whole_words);
    ReplacePreview preview;
    if (pattern.is_empty()) return preview;
    // This limit counts scenes looked at, not matches, and has no upper bound.
    limit = qMax(1, limit);

    // Uses the same join as kScenesInOrder, so the total and the scanned number count the same set
    // of scenes and truncated() can compare them.
    preview.scenes_total =
        int(_scalar(QStringLiteral("SELECT COUNT(*) FROM scenes s JOIN chapters c ON c.id = s.chapter_id"))
                .toLongLong());
    const StorageRows scenes = _rows(kScenesInOrder + QStringLiteral(" LIMIT ?"), {limit});
    preview.scenes_scanned = int(scenes.size());
    for (const StorageRow& row : scenes) {
        const QString content = _scalar(kSceneText, {row.value(0)}).toString();
        int count = 0;
        TextRange first;
        pattern.for_each_match(content, [&](TextRange r) {
            // Each match is counted, but only the first range is kept, for the snippet.
            if (count++ == 0) first = r;
            return true;
        });
        if (count == 0) continue;
        const QString snippet = snippet_of(content, first.start, first.end, 55, 95);
        preview.rows.append({{QStringLiteral("id"), row.value(0)},
                             {QStringLiteral("chapter_title"), row.value(1).toString()},
                             {QStringLiteral("scene_title"), row.value(2).toString()},
                             {QStringLiteral("count"), count},
                             {QStringLiteral("snippet"), snippet},
                             {QStringLiteral("preview"), pattern.replace_all(snippet, replacement)}});
    }
    return preview;
}

ReplaceResult Storage::replace_in_scenes(const QString& query, const QString& replacement,
                                         const QList<qint64>& scene_ids, bool case_sensitive, bool whole_words) {
    const SearchPattern pattern(query, case_sensitive, whole_words);
    QList<qint64> ids;
    QSet<qint64> seen;
    // Drops repeated ids and keeps the order of first appearance: 3, 5, 3 becomes 3, 5. A second
    // pass over a scene would replace inside its own result, so "a" to "aa" would turn one letter
    // into four.
    for (qint64 id : scene_ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    ReplaceResult result;
    if (pattern.is_empty() || ids.isEmpty()) return result;

    // One transaction spans all the scenes: an exception at any of them rolls back those already
    // written and is passed on to the caller.
    auto tx = _transaction();
    try {
        const QString now = _now();
        for (qint64 id : ids) {
            const auto row =
                _row(QStringLiteral("SELECT content, content_html FROM scenes WHERE id = ?"), {id});
            // A scene that no longer exists is skipped and the others still go through.
            if (!row) continue;
            const QString old_plain = row->text(QStringLiteral("content"));
            const QString old_rich = row->text(QStringLiteral("content_html"));
            QString new_plain;
            QString new_rich;
            int count = 0;
            // When rich text is stored, the replace runs on it and the plain text is taken from
            // its result, so the two columns keep describing the same text. Otherwise only the
            // plain text changes and new_rich stays empty, like the stored one.
            if (!old_rich.isEmpty()) {
                const RichTextReplacement r =
                    replace_rich_text(old_rich, pattern.query(), replacement, case_sensitive, whole_words);
                new_plain = r.plain_text;
                new_rich = r.html;
                count = r.count;
            } else {
                new_plain = pattern.replace_all(old_plain, replacement, &count);
            }
            // Replacing a word by itself yields matches but no change; such a scene is neither
            // written nor counted in the result.
            if (count == 0 || (new_plain == old_plain && new_rich == old_rich)) continue;

            // The history keeps the state before the replace, once: not again when the newest
            // entry (a snapshot the window just took, say) already holds exactly it.
            const auto newest = _row(QStringLiteral("SELECT content, content_html FROM scene_history "
                                                    "WHERE scene_id = ? ORDER BY id DESC LIMIT 1"),
                                     {id});
            if (!newest || newest->text(QStringLiteral("content")) != old_plain ||
                newest->text(QStringLiteral("content_html")) != old_rich) {
                // Must come before the UPDATE's effect is lost to the old text: the entry holds
                // the values read above. It has an empty label, so trim_history counts it among
                // the entries it may drop.
                add_history_entry({id, old_plain, old_rich, false, now, QStringLiteral("")});
                trim_history(id);
            }
            _exec(QStringLiteral("UPDATE scenes SET content = ?, content_html = ?, updated_at = ? WHERE id = ?"),
                         {new_plain, new_rich, now, id});
            result.scenes += 1;
            result.replacements += count;
        }
        tx.commit();
    } catch (...) {
        tx.rollback();
        throw;
    }
    return result;
}

}  // namespace orvel
