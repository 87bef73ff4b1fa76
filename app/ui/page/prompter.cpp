/*
 * Asks the user through modal Qt dialogs and hands the answers back as plain values. Message boxes
 * go through show_box(), apart from the about box, and input dialogs are set up by
 * prepare_input(). File and folder dialogs take their starting place from StartFolders and report
 * the choice back to it, so the next dialog of the same kind opens nearby. A cancelled input,
 * file, folder or colour dialog gives nullopt, which keeps it apart from an accepted empty text.
 */
#include "app/ui/page/prompter.h"

#include "app/ui/theme/studio_style.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>

#include <algorithm>

namespace orvel {

namespace {

// Shows the text literally, so markup in a title or file name is not rendered, and returns the
// button that closed the box.
int show_box(QWidget* parent, QMessageBox::Icon kind, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    QMessageBox box(kind, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    finish_message_box(box);
    return box.exec();
}

// An input dialog in the studio's finish: wide enough for its whole title, buttons without
// pictures.
void prepare_input(QInputDialog& dialog, const QString& title, const QString& label) {
    // The title must be set before the width is computed, because input_dialog_width() reads it
    // from the dialog.
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // The dialog's layout fixes its size to what its widgets need, so the width goes to the
    // label, which spans the whole dialog.
    const int width = input_dialog_width(dialog);
    // A dialog width of 500 with side margins of 12 gives the label 476. While the dialog has no
    // layout the margins count as zero.
    const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
    if (auto* text = dialog.findChild<QLabel*>()) text->setMinimumWidth(width - margins.left() - margins.right());
}

// Qt's file dialogs return an empty path when cancelled.
std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Folder choices share the hash with file filters, which serve as keys there. The leading control
// character keeps this key apart from an ordinary filter.
const QString FOLDER_KIND = QStringLiteral("\x1f folder");

}  // namespace

// An absolute dir is used as it stands. Anything else starts from the folder remembered for this
// kind: with /home/books remembered, "novel.txt" gives /home/books/novel.txt, and an empty dir
// gives /home/books itself.
QString StartFolders::start_for(const QString& kind, const QString& dir) const {
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir)) return dir;
    QString base = last_.value(kind);
    // The remembered folder may have been deleted or unmounted since, so it is checked at each
    // use.
    if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::homePath();
    return dir.isEmpty() ? base : QDir(base).filePath(dir);
}

void StartFolders::remember(const QString& kind, const QString& chosen) {
    // A cancelled dialog leaves the remembered folder as it was.
    if (chosen.isEmpty()) return;
    // Keeps the parent of the choice: /a/b/c.txt leaves /a/b, and the folder /a/b leaves /a, where
    // b can be picked again. cleanPath() drops a trailing slash, with which /a/b/ would count as
    // its own parent.
    last_.insert(kind, QFileInfo(QDir::cleanPath(chosen)).absolutePath());
}

void QtPrompter::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompter::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompter::critical(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtPrompter::question(QWidget* parent, const QString& title, const QString& text, bool default_yes) {
    // Only Yes gives true; default_yes merely decides which button Enter presses at first.
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    default_yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

int input_dialog_width(const QWidget& dialog) {
    // Window managers draw the title in a bold face of about the dialog's size, beside the
    // window's icon and its close, maximise and minimise buttons.
    QFont title_font = dialog.font();
    title_font.setBold(true);
    const int title = QFontMetrics(title_font).horizontalAdvance(dialog.windowTitle());
    // Four places, for the icon and three buttons, each at least 24 wide. A title of 200 with a
    // title bar of 30 gives 200 + 120 + 32 = 352, which counts only when it exceeds the minimum
    // width.
    const int frame_buttons = 4 * std::max(24, dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog));
    return std::max(MIN_INPUT_DIALOG_WIDTH, title + frame_buttons + 32);
}

std::optional<QString> QtPrompter::text(QWidget* parent, const QString& title, const QString& label,
                                        const QString& initial) {
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    prepare_input(dialog, title, label);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPrompter::multiline_text(QWidget* parent, const QString& title, const QString& label,
                                                  const QString& initial) {
    QInputDialog dialog(parent);
    // Swaps the one-line field for a plain text editor, so the initial text keeps its line breaks.
    dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    prepare_input(dialog, title, label);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPrompter::password(QWidget* parent, const QString& title, const QString& label) {
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    prepare_input(dialog, title, label);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPrompter::item(QWidget* parent, const QString& title, const QString& label,
                                        const QStringList& items, int current) {
    QInputDialog dialog(parent);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    // An index out of range, such as -1, leaves the box at its own default. The entry is selected
    // by its text and returned as text, so equal entries cannot be told apart.
    if (current >= 0 && current < items.size()) dialog.setTextValue(items.at(current));
    prepare_input(dialog, title, label);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

std::optional<QString> QtPrompter::open_file(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter) {
    // The filter string is the key for the remembered folder, so opening and saving with the same
    // filter share one.
    const QString path = QFileDialog::getOpenFileName(parent, caption, start_folders_.start_for(filter, dir), filter);
    start_folders_.remember(filter, path);
    return chosen(path);
}

std::optional<QString> QtPrompter::save_file(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter, QString* selected_filter) {
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, start_folders_.start_for(filter, dir), filter, selected_filter);
    start_folders_.remember(filter, path);
    return chosen(path);
}

std::optional<QString> QtPrompter::folder(QWidget* parent, const QString& caption, const QString& dir) {
    const QString path = QFileDialog::getExistingDirectory(parent, caption, start_folders_.start_for(FOLDER_KIND, dir));
    start_folders_.remember(FOLDER_KIND, path);
    return chosen(path);
}

std::optional<int> QtPrompter::integer(QWidget* parent, const QString& title, const QString& label, int value,
                                       int minimum, int maximum, int step, const QString& ok_text,
                                       const QString& cancel_text) {
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::IntInput);
    prepare_input(dialog, title, label);
    // The range has to come before the value, which is clamped to the range in force. Against Qt's
    // default maximum of 99, a value of 250 would be cut to 99 even if maximum is 1000.
    dialog.setIntRange(minimum, maximum);
    dialog.setIntStep(step);
    dialog.setIntValue(value);
    if (!ok_text.isEmpty()) dialog.setOkButtonText(ok_text);
    if (!cancel_text.isEmpty()) dialog.setCancelButtonText(cancel_text);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.intValue();
}

void QtPrompter::about(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    finish_message_box(box);
    // Unlike show_box(), this renders the text as markup, so callers must escape any part that is
    // to appear literally.
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    if (parent) box.setIconPixmap(parent->windowIcon().pixmap(64, 64));
    box.exec();
}

// True means the desktop accepted the request, not that the page was opened.
bool QtPrompter::open_url(const QUrl& url) { return QDesktopServices::openUrl(url); }

std::optional<QColor> QtPrompter::color(QWidget* parent, const QString& title, const QColor& initial) {
    const QColor chosen_color = QColorDialog::getColor(initial, parent, title);
    // QColorDialog reports a cancel as an invalid colour.
    if (!chosen_color.isValid()) return std::nullopt;
    return chosen_color;
}

int QtPrompter::run_dialog(QDialog& dialog) { return dialog.exec(); }

}  // namespace orvel
