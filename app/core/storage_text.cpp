/*
 * Saves scene texts with their history and named versions, walks the book in chapter order, and
 * keeps each scene's tags. A text is held as plain `content` and as rich `content_html`, and a
 * save must not leave rich text that belongs to an older plain text. Snapshots and named versions
 * share the scene_history table and differ only by label: trim_history thins out the unlabelled
 * rows and leaves the labelled ones. New history rows go through add_history_entry, and the
 * multi-step writes here take effect together at commit().
 */
#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include <QHash>
#include <QSet>

namespace orvel {

namespace {

bool is_blank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace

// --- Scene text ---------------------------------------------------------------------------------

void Storage::save_scene_content(qint64 scene_id, const QString& content, bool snapshot,
                                 const std::optional<QString>& content_html) {
    // The texts are compared inside SQLite: a long scene is never read back and decoded just to
    // learn that it did not change (the quick save runs after every pause in typing).
    const QVariant text = Utf8Text::of(content);
    // Missing rich text is bound as an empty text, which clears the column when the plain text has
    // changed.
    const QVariant html = Utf8Text::of(content_html ? *content_html : QString());
    // IS gives 1 or 0 even when a side is NULL, so a NULL column compares as different and not as
    // unknown.
    const auto stored = content_html
        ? _row(QStringLiteral("SELECT content IS ? AS same_text, content_html IS ? AS same_html "
                              "FROM scenes WHERE id = ?"),
               {text, html, scene_id})
        : _row(QStringLiteral("SELECT content IS ? AS same_text, content_html = '' AS same_html "
                              "FROM scenes WHERE id = ?"),
               {text, scene_id});
    // An unknown scene id ends the save quietly, with nothing written.
    if (!stored) return;
    const bool text_changed = stored->integer(QStringLiteral("same_text")) == 0;
    // Without rich text from the caller the stored one stays while the plain text does, and is
    // dropped with it: the editor would otherwise reopen old formatted text over new plain text.
    const bool keep_stored_html = !content_html && !text_changed;
    const bool html_changed = keep_stored_html ? false : stored->integer(QStringLiteral("same_html")) == 0;
    // A snapshot request goes on even when the text is unchanged, because the newest history entry
    // may hold another state.
    if (!text_changed && !html_changed && !snapshot) return;

    auto tx = _transaction();
    if (snapshot && !is_blank(content)) {
        // The fragment carries its own placeholder for the scene id, so that id must come first
        // among the bound values in both checks. For a scene with no history max(id) is NULL, no
        // row matches, and the entry is added.
        const QString newest = QStringLiteral(
            "(SELECT max(id) FROM scene_history WHERE scene_id = ?)");
        if (keep_stored_html) {
            // Plain text equal to the stored one: the entry takes the stored rich text as it is.
            const bool same = _scalar(QStringLiteral("SELECT 1 FROM scene_history h JOIN scenes s ON s.id = h.scene_id "
                                                     "WHERE h.id = ") + newest +
                                          QStringLiteral(" AND h.content IS s.content AND h.content_html IS s.content_html"),
                                      {scene_id})
                                  .isValid();
            if (!same) {
                add_history_entry({scene_id, {}, {}, true, _now(), QStringLiteral("")});
                trim_history(scene_id);
            }
        } else {
            // Compares with the text being saved, not with the row in scenes, which is updated
            // only further down.
            const bool same = _scalar(QStringLiteral("SELECT 1 FROM scene_history WHERE id = ") + newest +
                                          QStringLiteral(" AND content IS ? AND content_html IS ?"),
                                      {scene_id, text, html})
                                  .isValid();
            if (!same) {
                add_history_entry({scene_id, text, html, false, _now(), QStringLiteral("")});
                trim_history(scene_id);
            }
        }
    }
    // When the stored rich text is to be kept, both flags are false and this UPDATE is skipped;
    // otherwise the empty `html` would wipe it.
    if (text_changed || html_changed) {
        _exec(QStringLiteral("UPDATE scenes SET content = ?, content_html = ?, updated_at = ? WHERE id = ?"),
              {text, html, _now(), scene_id});
    }
    tx.commit();
    // Called after the commit, and for a change of the plain text only: a save that alters just
    // the formatting does not reach it.
    if (text_changed) _scene_text_saved(scene_id, content);
}

// Keeps the newest HISTORY_LIMIT unlabelled entries of the scene, newest by id. Labelled entries
// are neither deleted nor counted, and a NULL label counts as unlabelled. If the limit were 2,
// unlabelled ids 4, 7, 9 and a labelled 5 would lose only 4.
void Storage::trim_history(qint64 scene_id) {
    _exec(QStringLiteral("DELETE FROM scene_history WHERE scene_id = ? AND COALESCE(label, '') = '' AND id NOT IN ("
                         "SELECT id FROM scene_history WHERE scene_id = ? AND COALESCE(label, '') = '' "
                         "ORDER BY id DESC LIMIT ?)"),
          {scene_id, scene_id, HISTORY_LIMIT});
}

// --- History and named versions -----------------------------------------------------------------

StorageRows Storage::scene_history(qint64 scene_id) {
    // Leaves the texts out, so listing a long history stays cheap; history_document reads those of
    // one entry.
    return _rows(QStringLiteral("SELECT id, COALESCE(label, '') AS label, saved_at FROM scene_history "
                                "WHERE scene_id = ? ORDER BY id DESC"),
                 {scene_id});
}

qint64 Storage::add_history_entry(const HistoryEntry& entry) {
    // The copy happens inside SQLite, without bringing the text into memory here; the entry's own
    // content and content_html are ignored.
    if (entry.copy_scene_text) {
        const int added = _exec(QStringLiteral("INSERT INTO scene_history (scene_id, content, content_html, saved_at, "
                                               "label) SELECT id, content, content_html, ?, ? FROM scenes WHERE id = ?"),
                                {entry.saved_at, entry.label, entry.scene_id});
        // If the scene is gone nothing is inserted, and last_insert_id would still report some
        // earlier insert, so 0 is returned instead.
        return added > 0 ? con_->last_insert_id() : 0;
    }
    return _insert(QStringLiteral("INSERT INTO scene_history (scene_id, content, content_html, saved_at, label) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {entry.scene_id, entry.content, entry.content_html, entry.saved_at, entry.label});
}

// An unknown id gives a default HistoryDocument, not an error.
HistoryDocument Storage::history_document(qint64 history_id) {
    const auto row = _row(QStringLiteral("SELECT content, content_html FROM scene_history WHERE id = ?"), {history_id});
    if (!row) return {};
    return {row->text(QStringLiteral("content")), row->text(QStringLiteral("content_html"))};
}

// Trims and folds inner blanks before the cut, so " Draft   two " becomes "Draft two" and a label
// of blanks alone becomes empty, which the callers here refuse.
QString Storage::normalize_version_label(const QString& label) {
    return cut_text(label.simplified(), VERSION_LABEL_MAX);
}

qint64 Storage::create_scene_version(qint64 scene_id, const QString& label) {
    const QString name = normalize_version_label(label);
    const auto scene = _row(QStringLiteral("SELECT content, content_html FROM scenes WHERE id = ?"), {scene_id});
    if (!scene || name.isEmpty()) throw UserError(QStringLiteral("Укажите название контрольной точки."));
    const QString content = scene->text(QStringLiteral("content"));
    if (is_blank(content)) throw UserError(QStringLiteral("Пустую сцену нельзя сохранить как контрольную точку."));
    const QString html = scene->text(QStringLiteral("content_html"));

    auto tx = _transaction();
    // A label already used in this scene is overwritten, not added twice. NOCASE folds ASCII
    // letters only: "Draft" and "draft" meet, while Cyrillic labels differing in case stay
    // separate versions. The reused row keeps its id, so its place in scene_history's order does
    // not move although saved_at is new.
    const QVariant existing = _scalar(QStringLiteral("SELECT id FROM scene_history WHERE scene_id = ? "
                                                     "AND label = ? COLLATE NOCASE ORDER BY id DESC LIMIT 1"),
                                      {scene_id, name});
    qint64 id = 0;
    if (existing.isValid()) {
        id = existing.toLongLong();
        _exec(QStringLiteral("UPDATE scene_history SET content = ?, content_html = ?, saved_at = ?, label = ? "
                             "WHERE id = ?"),
              {content, html, _now(), name, id});
    } else {
        id = add_history_entry({scene_id, content, html, false, _now(), name});
    }
    tx.commit();
    return id;
}

// Giving a label to a plain snapshot turns it into a named version that trim_history no longer
// removes. An empty label would do the reverse, which is why it is refused.
void Storage::rename_scene_version(qint64 history_id, const QString& label) {
    const QString name = normalize_version_label(label);
    if (name.isEmpty()) throw UserError(QStringLiteral("Название контрольной точки не может быть пустым."));
    _exec(QStringLiteral("UPDATE scene_history SET label = ? WHERE id = ?"), {name, history_id});
}

// Works by id alone, so it removes an unlabelled snapshot just as well; an unknown id deletes
// nothing.
void Storage::delete_scene_version(qint64 history_id) {
    _exec(QStringLiteral("DELETE FROM scene_history WHERE id = ?"), {history_id});
}

// --- The whole book -----------------------------------------------------------------------------

QList<ChapterScene> Storage::iter_scenes() { return _walk_scenes(QStringLiteral("*")); }

QList<ChapterScene> Storage::iter_scenes_without_html() { return _walk_scenes(_scene_columns_without_html()); }

// `columns` goes into the SQL as it stands and must include chapter_id: without it each scene
// would read as chapter 0 and fall out of its group.
QList<ChapterScene> Storage::_walk_scenes(const QString& columns) {
    const StorageRows chapter_rows = chapters();
    // Two reads instead of one per chapter; the scenes come in their order and are grouped.
    const StorageRows scene_rows = _rows(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM scenes ORDER BY position, id"));
    QHash<qint64, QList<qsizetype>> by_chapter;
    // Groups positions in scene_rows, not copies of rows. If the scenes read are A1, B1, A2,
    // chapter A gets 0 and 2 and chapter B gets 1; with B first among the chapters, the book comes
    // out as B1, A1, A2.
    for (qsizetype i = 0; i < scene_rows.size(); ++i) {
        by_chapter[scene_rows.at(i).integer(QStringLiteral("chapter_id"))].append(i);
    }
    QList<ChapterScene> book;
    book.reserve(scene_rows.size());
    for (const StorageRow& chapter : chapter_rows) {
        const auto it = by_chapter.constFind(chapter.id());
        // A chapter without scenes adds nothing to the walk.
        if (it == by_chapter.constEnd()) continue;
        for (qsizetype index : *it) book.append({chapter, scene_rows.at(index)});
    }
    return book;
}

// --- Tags ---------------------------------------------------------------------------------------

QStringList Storage::tag_names() {
    QStringList names;
    for (const StorageRow& row : _rows(QStringLiteral("SELECT name FROM tags ORDER BY name COLLATE NOCASE, id"))) {
        names << row.text(QStringLiteral("name"));
    }
    return names;
}

// One query serves the whole book; a scene without tags has no key in the result.
QHash<qint64, QStringList> Storage::tags_by_scene() {
    QHash<qint64, QStringList> tags_of;
    for (const StorageRow& link : _rows(QStringLiteral("SELECT st.scene_id AS scene_id, t.name AS name FROM scene_tags st "
                                                       "JOIN tags t ON t.id = st.tag_id ORDER BY t.name COLLATE NOCASE, t.id")))
        tags_of[link.integer(QStringLiteral("scene_id"))].append(link.text(QStringLiteral("name")));
    return tags_of;
}

QStringList Storage::scene_tags(qint64 scene_id) {
    QStringList names;
    for (const StorageRow& row : _rows(QStringLiteral("SELECT t.name AS name FROM tags t "
                                                      "JOIN scene_tags st ON st.tag_id = t.id "
                                                      "WHERE st.scene_id = ? ORDER BY t.name COLLATE NOCASE, t.id"),
                                       {scene_id})) {
        names << row.text(QStringLiteral("name"));
    }
    return names;
}

// Replaces the scene's whole set of tags, so an empty list removes them all. Names are cleaned
// first: "##Forest" becomes "Forest", and "##" becomes empty and is skipped.
void Storage::set_scene_tags(qint64 scene_id, const QStringList& names) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& raw : names) {
        QString name = raw.trimmed();
        qsizetype hashes = 0;
        while (hashes < name.size() && name.at(hashes) == QLatin1Char('#')) ++hashes;
        name = cut_text(name.mid(hashes), TAG_NAME_MAX);
        if (name.isEmpty()) continue;
        // Within one list the full case folding also joins Cyrillic spellings, and the first one
        // given wins.
        const QString key = full_case_fold(name);
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept << name;
    }

    // Checked before any write, so an unknown scene leaves no new tags behind.
    if (!_scalar(QStringLiteral("SELECT 1 FROM scenes WHERE id = ?"), {scene_id}).isValid()) return;
    auto tx = _transaction();
    _exec(QStringLiteral("DELETE FROM scene_tags WHERE scene_id = ?"), {scene_id});
    for (const QString& name : kept) {
        // The column's NOCASE collation decides whether the tag exists: "Forest" and "forest"
        // meet, two Cyrillic spellings that differ in case stay two tags.
        _exec(QStringLiteral("INSERT OR IGNORE INTO tags (name) VALUES (?)"), {name});
        // Looked up by name because an ignored insert yields no new id. If "Forest" is stored and
        // "forest" is given, the scene is linked to "Forest" and that spelling stays.
        const QVariant tag_id = _scalar(QStringLiteral("SELECT id FROM tags WHERE name = ?"), {name});
        _exec(QStringLiteral("INSERT OR IGNORE INTO scene_tags (scene_id, tag_id) VALUES (?, ?)"), {scene_id, tag_id});
    }
    // Removes tags that no scene uses any more. It must follow the new links, or the tags just
    // inserted would be deleted too.
    _exec(QStringLiteral("DELETE FROM tags WHERE id NOT IN (SELECT tag_id FROM scene_tags)"));
    tx.commit();
}

}  // namespace orvel
