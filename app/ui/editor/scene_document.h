#pragma once

// The document of one stored scene as the editor shows it, made without the editor, so that a
// scene can be made ready on a worker thread before the author opens it.
//
// Thread rule: everything here works on a document that no view shows and that has no layout
// yet; such a document may be built on any thread and then moved to the GUI thread (the
// document and its children together). Once a view has shown it, it belongs to the GUI thread.

#include <QFont>
#include <QString>

#include <memory>

class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace orvel {

// What the display formats of a scene document are made of: the editor's font and paragraph
// layout, as plain values a worker thread can hold a copy of.
struct SceneDisplay {
    QFont font;
    int line_spacing = 130;
    int paragraph_indent = 0;
    int paragraph_spacing = 0;

    // Equal keys mean equal display formats; a document prepared under one key shows under it only.
    QString key() const;
    // The default style sheet of a scene document.
    QString style_sheet() const;
};

// The display typography pass over the paragraphs from `first` to `last` (inclusive); `cursor`
// carries the edit, so it joins whatever edit block the caller opened.
void apply_display_format(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last,
                          const SceneDisplay& display);

// The scene with the stored `text` and `rich_html` (the rich text wins when it is not empty),
// display formats applied, undo history empty, no layout. With `own_reader_only`, a rich text
// outside the editor's own stored form gives nullptr instead of going through Qt's HTML importer
// (which reads local files a document names, and is only used on the GUI thread here).
std::unique_ptr<QTextDocument> build_scene_document(const QString& text, const QString& rich_html,
                                                    const SceneDisplay& display, bool own_reader_only);

// The scene's stored form of `doc`: the display typography taken out. Remembered on the
// document until it next changes (the memo moves with the document), and it never lays the
// document out.
QString scene_storage_form(QTextDocument& doc);

}  // namespace orvel
