// Studio typography, loading a scene and the storage form of its text.
//
// The trap this file exists for: Qt's HTML writer puts the document's default font on
// the body tag and writes every paragraph's line height, text indent and margins inline;
// its reader turns the body font into explicit character formats and lets inline values
// beat the default style sheet. Saving the live document as it is would therefore
// freeze the display settings of the day into the manuscript. The live document carries
// the display typography (put there by `apply_display_format`), and the stored form has
// it taken out again (`strip_display_format`).

#include "app/core/rich_text.h"
#include "app/services/project/appearance_profiles.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_internal.h"
#include "app/ui/editor/scene_document.h"
#include "app/ui/editor/scene_layout.h"
#include "app/ui/editor/stored_html_reader.h"

#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace orvel {

namespace {

const char* const kScenePlaceholder = "Начните писать эту сцену. Текст и оформление сохранятся автоматически…";
const char* const kEmptyPlaceholder = "Выберите или создайте сцену в дереве книги слева…";
// Where the view of a document that left the editor stood, kept on the document itself.
const char* const kViewTopProperty = "orvel_view_top";

bool is_display_heading(int level) { return level == 1 || level == 2; }

QTextCharFormat without_display_heading(QTextCharFormat format) {
    format.clearProperty(QTextFormat::FontPointSize);
    // The reader gives every heading a relative size of its own; the display size
    // replaced it, and a heading read back gets it again from its level.
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    format.clearProperty(QTextFormat::FontWeight);
    format.clearProperty(kDisplayHeadingProperty);
    return format;
}

QList<QTextFragment> fragments_of(const QTextBlock& block) {
    QList<QTextFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid())
            fragments << it.fragment();
    return fragments;
}

// Takes the display heading's size and weight off the block and every run in it.
void clear_display_heading(QTextCursor& cursor, const QTextBlock& block) {
    if (block.charFormat().boolProperty(kDisplayHeadingProperty)) {
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(without_display_heading(block.charFormat()));
    }
    for (const QTextFragment& fragment : fragments_of(block)) {
        if (!fragment.charFormat().boolProperty(kDisplayHeadingProperty))
            continue;
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(without_display_heading(fragment.charFormat()));
    }
}

}  // namespace

void strip_display_format(QTextDocument& doc) {
    storage_block_form(doc);
    QTextCursor cursor(&doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        clear_display_heading(cursor, block);
    }
}

namespace {

int base_point_size_of(const QTextDocument* doc) { return std::max(10, doc->defaultFont().pointSize()); }

}  // namespace

QString SceneDisplay::key() const {
    return QStringLiteral("%1 %2 %3 %4").arg(line_spacing).arg(paragraph_indent).arg(paragraph_spacing).arg(font.toString());
}

QString SceneDisplay::style_sheet() const {
    const int base = std::max(10, font.pointSize());
    return QStringLiteral("p { line-height: %1%; text-indent: %2px; margin-bottom: %3px; } "
                          "li { line-height: %1%; } "
                          "h1 { font-size: %4pt; font-weight: 700; } "
                          "h2 { font-size: %5pt; font-weight: 700; }")
        .arg(line_spacing)
        .arg(paragraph_indent)
        .arg(paragraph_spacing)
        .arg(base + 5)
        .arg(base + 2);
}

void SceneEditor::apply_display_format(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last) const {
    orvel::apply_display_format(cursor, first, last, scene_display());
}

void apply_display_format(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last,
                          const SceneDisplay& display) {
    const int base = base_point_size_of(cursor.document());
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QTextBlockFormat shown = format;
        const int level = format.headingLevel();
        if (level > 0) {
            shown.clearProperty(QTextFormat::LineHeight);
            shown.clearProperty(QTextFormat::LineHeightType);
            shown.clearProperty(QTextFormat::TextIndent);
        } else {
            // Values, not properties, are compared: a margin the reader left unset is 0,
            // and rewriting every paragraph for nothing is what makes a long load slow.
            bool differs = false;
            if (format.lineHeightType() != QTextBlockFormat::ProportionalHeight ||
                format.lineHeight() != qreal(display.line_spacing)) {
                shown.setLineHeight(display.line_spacing, QTextBlockFormat::ProportionalHeight);
                differs = true;
            }
            if (!block.textList()) {
                if (format.textIndent() != qreal(display.paragraph_indent)) {
                    shown.setTextIndent(display.paragraph_indent);
                    differs = true;
                }
                if (recognize_block_style(format) == u"body" && format.bottomMargin() != qreal(display.paragraph_spacing)) {
                    shown.setBottomMargin(display.paragraph_spacing);
                    differs = true;
                }
            }
            if (!differs)
                shown = format;
        }
        if (shown != format) {
            cursor.setPosition(block.position());
            cursor.setBlockFormat(shown);
        }

        if (is_display_heading(level)) {
            const double size = level == 1 ? base + 5 : base + 2;
            QTextCharFormat heading;
            heading.setFontPointSize(size);
            heading.setFontWeight(700);
            heading.setProperty(kDisplayHeadingProperty, true);
            const auto needs_display = [&](const QTextCharFormat& f) {
                const bool qualifies = f.boolProperty(kDisplayHeadingProperty) ||
                                       !f.hasProperty(QTextFormat::FontPointSize) ||
                                       qFuzzyCompare(f.fontPointSize(), size);
                const bool current = f.boolProperty(kDisplayHeadingProperty) && qFuzzyCompare(f.fontPointSize(), size) &&
                                     f.fontWeight() == 700;
                return qualifies && !current;
            };
            if (needs_display(block.charFormat())) {
                cursor.setPosition(block.position());
                cursor.mergeBlockCharFormat(heading);
            }
            for (const QTextFragment& fragment : fragments_of(block)) {
                if (!needs_display(fragment.charFormat()))
                    continue;
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(heading);
            }
        } else {
            clear_display_heading(cursor, block);
        }
        if (block == last)
            break;
    }
}

namespace {

QTextDocument* displayed(QTextDocument* doc, const SceneDisplay& display) {
    // Display formats are not edits: they must not become undo steps the author could
    // walk back into. The pass also runs on a document that no view lays out yet, which
    // is what keeps loading a long scene fast.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    // One edit block: the layout follows once at its end, not after every paragraph's
    // format (which made a scene of many plain paragraphs quadratic to open).
    cursor.beginEditBlock();
    apply_display_format(cursor, doc->firstBlock(), doc->lastBlock(), display);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    return doc;
}

}  // namespace

QTextDocument* SceneEditor::displayed_copy(QTextDocument* doc) const { return displayed(doc, scene_display()); }

std::unique_ptr<QTextDocument> build_scene_document(const QString& text, const QString& rich_html,
                                                    const SceneDisplay& display, bool own_reader_only) {
    // The editor's own stored form is read by hand, anything else by Qt. The hand reader builds
    // the document piece by piece, which a layout would follow piece by piece (four times the
    // reading itself): the document gets its layout from the caller, afterwards.
    auto fresh = std::make_unique<QTextDocument>();
    fresh->setDefaultFont(display.font);
    fresh->setDefaultStyleSheet(display.style_sheet());
    const QString html = rich_html.isEmpty() ? QString() : without_body_font(rich_html);
    if (html.isEmpty()) {
        fresh->setPlainText(text);
    } else if (!read_stored_html(*fresh, html)) {
        if (own_reader_only)
            return nullptr;
        // Held to the editor's shapes before any layout sees it: tables nested deeper than the
        // editor writes take Qt's layout minutes (each level doubles it), and one with a
        // spacing near its fixed-point limit never finishes.
        fresh->setHtml(bounded_stored_html(html));
        bound_table_lengths(*fresh);
    }
    if (!html.isEmpty())
        fresh->setDefaultFont(display.font);
    displayed(fresh.get(), display);
    return fresh;
}

void SceneEditor::install_document(QTextDocument* fresh) {
    const QSignalBlocker blocker(this);
    // The text control deletes the document it made itself; the ones made here are ours.
    // Extra selections hold cursors into the old document; the view compares against them
    // when they are next set, so they must go while that document still exists.
    setExtraSelections({});
    const QPointer<QTextDocument> old = document();
    // Defaults go in before the view takes the document: afterwards every change of the
    // default font or style sheet would lay the whole scene out again. A prepared document
    // shown again has them already, and setting the font anew would lay it out once more.
    if (fresh->defaultFont() != font())
        fresh->setDefaultFont(font());
    const QString sheet = document_style_sheet(fresh);
    if (fresh->defaultStyleSheet() != sheet)
        fresh->setDefaultStyleSheet(sheet);
    fresh->setModified(false);
    // A prepared document shown again at the same width keeps the lines it already has.
    show_keeping_layout(*fresh, [&] { setDocument(fresh); });
    viewport()->update();
    disconnect(serial_connection_);
    serial_connection_ = connect(fresh, &QTextDocument::contentsChange, this, &SceneEditor::note_document_change);
    ++document_serial_;
    if (old && old->parent() == this)
        delete old.data();
    if (fresh->defaultFont() != font())
        fresh->setDefaultFont(font());
}

void SceneEditor::apply_display_format_everywhere() {
    // Keeps the caret, the view and the marks where they were; only the undo history of
    // the old document is lost, and that only when the author changed the paragraph
    // layout in the settings.
    const int anchor = textCursor().anchor();
    const int position = textCursor().position();
    const int scroll = verticalScrollBar()->value();
    const auto positions = [](const QList<PaintedRange>& ranges) {
        QList<QPair<int, int>> result;
        for (const PaintedRange& range : ranges)
            result << qMakePair(range.range.selectionStart(), range.range.selectionEnd());
        return result;
    };
    const auto comments = positions(comment_ranges_);
    const auto suggestions = positions(suggestion_ranges_);
    const auto findings = positions(finding_ranges_);

    QTextDocument* copy = document()->clone(this);
    use_scene_layout(*copy);
    install_document(displayed_copy(copy));

    const auto rebind = [this](QList<PaintedRange>& ranges, const QList<QPair<int, int>>& at) {
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            QTextCursor range(document());
            range.setPosition(at[i].first);
            range.setPosition(at[i].second, QTextCursor::KeepAnchor);
            ranges[i].range = range;
        }
    };
    rebind(comment_ranges_, comments);
    rebind(suggestion_ranges_, suggestions);
    rebind(finding_ranges_, findings);
    paint_review_ranges();
    {
        const QSignalBlocker blocker(this);
        QTextCursor cursor(document());
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    verticalScrollBar()->setValue(scroll);
}

QString SceneEditor::document_style_sheet(const QTextDocument* doc) const {
    SceneDisplay display = scene_display();
    display.font = doc->defaultFont();
    return display.style_sheet();
}

void SceneEditor::apply_document_style_sheet() {
    const QSignalBlocker blocker(this);
    document()->setDefaultStyleSheet(document_style_sheet(document()));
    document()->setModified(false);
}

void SceneEditor::apply_style(const EditorStyle& style) {
    const int line_spacing = std::max(80, style.line_spacing);
    const int indent = std::clamp(style.paragraph_indent, 0, 120);
    const int spacing = std::clamp(style.paragraph_spacing, 0, 48);
    const int padding = std::clamp(style.side_padding, 12, 120);
    const QString background = normalize_color(style.background, QStringLiteral("#111714"));
    const QString foreground = normalize_color(style.foreground, QStringLiteral("#edebe2"));
    const QString selection = normalize_color(style.selection, QStringLiteral("#315c45"));

    QFont font(style.family);
    if (style.size > 0)
        font.setPointSize(style.size);
    font.setStyleStrategy(kSceneFontStrategy);
    // Read before the style sheet below: it already sets the widget's font.
    const bool font_changed = font != document()->defaultFont();
    const bool layout_changed = style_applied_ && (line_spacing != line_spacing_ || indent != paragraph_indent_ ||
                                                   spacing != paragraph_spacing_);
    line_spacing_ = line_spacing;
    paragraph_indent_ = indent;
    paragraph_spacing_ = spacing;

    QString family = style.family;
    family.remove(u'"');
    setStyleSheet(QStringLiteral("QTextEdit#manuscriptEditor { background: %1; color: %2; border: none; "
                                 "border-radius: 0px; font-family: \"%3\"; font-size: %4pt; "
                                 "padding: 22px %5px 34px %5px; selection-background-color: %6; "
                                 "selection-color: %7; }")
                      .arg(background, foreground, family)
                      .arg(style.size)
                      .arg(padding)
                      .arg(selection, contrast_text(selection)));
    setFont(font);
    document()->setDefaultFont(font);

    if (style.max_width > 0) {
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        setLineWrapColumnOrWidth(style.max_width);
    } else {
        setLineWrapMode(QTextEdit::WidgetWidth);
    }
    apply_document_style_sheet();
    style_applied_ = true;

    if (layout_changed && !isReadOnly()) {
        apply_display_format_everywhere();
        emit undoAvailable(document()->isUndoAvailable());
        emit redoAvailable(document()->isRedoAvailable());
    }
    if (font_changed)
        emit display_font_changed();
}

void SceneEditor::forget_shown_scene() {
    hide_completion();
    completion_prefix_.clear();
    comment_ranges_.clear();
    suggestion_ranges_.clear();
    finding_ranges_.clear();
    const QSignalBlocker blocker(this);
    setExtraSelections({});
}

void SceneEditor::set_scene(const std::optional<QString>& text, const QString& rich_html) {
    forget_shown_scene();
    {
        const QSignalBlocker blocker(this);
        scene_shown_ = text.has_value();
        if (!text) {
            clear();
            setPlaceholderText(QString::fromUtf8(kEmptyPlaceholder));
            setReadOnly(true);
        } else {
            // The scene is read into a document of its own and shown once it is complete;
            // typography applied to a document on screen would lay it out again for
            // every paragraph.
            QTextDocument* fresh = build_scene_document(*text, rich_html, scene_display(), false).release();
            fresh->setParent(this);
            use_scene_layout(*fresh);
            install_document(fresh);
            setPlaceholderText(QString::fromUtf8(kScenePlaceholder));
            setReadOnly(false);
            // The save at the next switch needs the storage form even when nothing changed;
            // worked out once the scene is on screen, it is no longer on that switch's path.
            // Typing first makes the work moot, and a document that has left the editor is
            // not worked on at all.
            QTimer::singleShot(0, fresh, [this, fresh, serial = document_serial_] {
                if (document() == fresh && document_serial_ == serial)
                    storage_html();
            });
        }
        release_scroll_bar();
    }
    // The load ran with signals blocked, which also swallowed the document's own undo and
    // redo notifications: the window's buttons would still show the previous scene.
    emit undoAvailable(document()->isUndoAvailable());
    emit redoAvailable(document()->isRedoAvailable());
    emit scene_shown();
}

void SceneEditor::hold_scroll_bar() {
    if (scroll_bar_held_ || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || !verticalScrollBar()->isVisibleTo(this))
        return;
    scroll_bar_held_ = true;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void SceneEditor::release_scroll_bar() {
    if (!std::exchange(scroll_bar_held_, false))
        return;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

std::unique_ptr<QTextDocument> SceneEditor::release_scene_document() {
    QTextDocument* shown = document();
    if (!scene_shown_ || shown->parent() != this)
        return nullptr;
    scene_shown_ = false;
    forget_shown_scene();
    {
        const QSignalBlocker blocker(this);
        hold_scroll_bar();
        // Laid out at the same width when it comes back, the same offset shows the same lines.
        shown->setProperty(kViewTopProperty, verticalScrollBar()->value());
        shown->setParent(nullptr);
        install_document(new QTextDocument(this));
        setPlaceholderText(QString::fromUtf8(kEmptyPlaceholder));
        setReadOnly(true);
    }
    emit undoAvailable(false);
    emit redoAvailable(false);
    emit scene_shown();
    return std::unique_ptr<QTextDocument>(shown);
}

void SceneEditor::show_scene_document(std::unique_ptr<QTextDocument> prepared) {
    if (!prepared)
        return;
    forget_shown_scene();
    {
        const QSignalBlocker blocker(this);
        QTextDocument* shown = prepared.release();
        shown->setParent(this);
        install_document(shown);
        scene_shown_ = true;
        setPlaceholderText(QString::fromUtf8(kScenePlaceholder));
        setReadOnly(false);
        release_scroll_bar();
        verticalScrollBar()->setValue(shown->property(kViewTopProperty).toInt());
    }
    emit undoAvailable(document()->isUndoAvailable());
    emit redoAvailable(document()->isRedoAvailable());
    emit scene_shown();
}

void SceneEditor::restore_caret(qint64 position) {
    // Clamped to the document rather than to the stored plain text: the two differ when the
    // rich text was written by another version of the text (an import, a merge).
    const qint64 end = std::max(0, document()->characterCount() - 1);
    QTextCursor caret = textCursor();
    caret.setPosition(static_cast<int>(std::clamp<qint64>(position, 0, end)));
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    // Scrolls only as far as needed to show the caret.
    setTextCursor(caret);
    ensureCursorVisible();
    if (bar->value() != top)
        bar->setValue(bar->value() + cursorRect().center().y() - viewport()->height() / 2);
}

QString SceneEditor::display_key() const { return scene_display().key(); }

SceneDisplay SceneEditor::scene_display() const {
    return SceneDisplay{font(), line_spacing_, paragraph_indent_, paragraph_spacing_};
}

namespace {

// The storage form of one document as last written; any change of the document drops it.
// A child of the document, so it goes wherever the document goes (into the window's cache
// of recent scenes and back).
class StorageFormMemo : public QObject {
public:
    explicit StorageFormMemo(QTextDocument* doc) : QObject(doc) {
        connect(doc, &QTextDocument::contentsChange, this, [this] {
            valid = false;
            html.clear();
        });
    }
    bool valid = false;
    QString html;
};

StorageFormMemo* memo_of(const QTextDocument* doc) {
    for (QObject* child : doc->children())
        if (auto* memo = dynamic_cast<StorageFormMemo*>(child))
            return memo;
    return nullptr;
}

// What a copy for the storage form is made from, read from the live document on its thread.
struct StorageCopySource {
    bool empty = false;
    QTextBlockFormat block;
    QTextCharFormat chars;
    QTextDocumentFragment fragment;
    QTextFrameFormat frame;
    QString title;
    QString url;
};

// The copy is made the way QTextDocument::clone makes one except for the selection: clone
// moves a cursor to the end outside an edit block, and a cursor moved that way asks the
// layout where it stands, which lays out every paragraph of the scene first.
StorageCopySource copy_source(QTextDocument& doc) {
    StorageCopySource source;
    source.empty = doc.isEmpty();
    if (source.empty) {
        const QTextCursor at(&doc);
        source.block = at.blockFormat();
        source.chars = at.blockCharFormat();
    } else {
        // Closing even an empty edit block announces a change; nothing changed here, and the
        // window must not take the save for an edit.
        const QSignalBlocker quiet(&doc);
        QTextCursor all(&doc);
        all.beginEditBlock();
        all.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        source.fragment = QTextDocumentFragment(all);
        all.endEditBlock();
    }
    source.frame = doc.rootFrame()->frameFormat();
    source.title = doc.metaInformation(QTextDocument::DocumentTitle);
    source.url = doc.metaInformation(QTextDocument::DocumentUrl);
    return source;
}

// The copy of the storage form, display typography taken out: everything but the writing of
// the HTML. Made on the document's thread (reading a fragment lays it out and gives its
// document children, which only that thread may do).
std::shared_ptr<QTextDocument> storage_copy(const StorageCopySource& source) {
    auto copy = std::make_shared<QTextDocument>();
    copy->setUndoRedoEnabled(false);
    if (source.empty) {
        if (source.block.isValid() && !source.block.isEmpty()) QTextCursor(copy.get()).setBlockFormat(source.block);
        if (source.chars.isValid() && !source.chars.isEmpty()) QTextCursor(copy.get()).setBlockCharFormat(source.chars);
    } else {
        QTextCursor(copy.get()).insertFragment(source.fragment);
    }
    copy->rootFrame()->setFrameFormat(source.frame);
    copy->setMetaInformation(QTextDocument::DocumentTitle, source.title);
    copy->setMetaInformation(QTextDocument::DocumentUrl, source.url);
    copy->setDefaultStyleSheet(QString());
    copy->setDefaultFont(QFont(QStringLiteral("Georgia"), 12));
    strip_display_format(*copy);
    return copy;
}

}  // namespace

QString SceneEditor::storage_html() const { return scene_storage_form(*document()); }

QString scene_storage_form(QTextDocument& shown) {
    StorageFormMemo* memo = memo_of(&shown);
    if (memo && memo->valid)
        return memo->html;
    const QString html = storage_copy(copy_source(shown))->toHtml();
    if (!memo)
        memo = new StorageFormMemo(&shown);
    memo->html = html;
    memo->valid = true;
    return html;
}

std::function<QString()> SceneEditor::storage_html_later() const {
    QTextDocument* shown = document();
    if (const StorageFormMemo* memo = memo_of(shown); memo && memo->valid)
        return [html = memo->html] { return html; };
    // Writing the HTML only reads the finished copy, which nobody else holds: that part may
    // run on another thread. The copy goes back to this thread with the function.
    return [copy = storage_copy(copy_source(*shown))] { return copy->toHtml(); };
}

}  // namespace orvel
