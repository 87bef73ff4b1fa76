#pragma once

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QDialog;
class QWidget;

namespace orvel {

// Every question the window asks the author goes through a Prompter: message boxes,
// yes/no questions, input lines and file dialogs. The window holds one (QtPrompter in the
// studio), so tests can answer the questions without a person.
class Prompter {
public:
    virtual ~Prompter() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;

    // True for "Да". `default_yes` chooses the button that Enter presses.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          bool default_yes = false) = 0;

    // Nothing when the author cancels; an empty text is an answer.
    virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                        const QString& initial = {}) = 0;
    // Like `text`, in a box of several lines: line breaks are part of the answer.
    virtual std::optional<QString> multiline_text(QWidget* parent, const QString& title, const QString& label,
                                                  const QString& initial = {}) = 0;
    // Like `text`, with the characters hidden while typed.
    virtual std::optional<QString> password(QWidget* parent, const QString& title,
                                            const QString& label) = 0;
    // One of `items`; nothing when cancelled.
    virtual std::optional<QString> item(QWidget* parent, const QString& title, const QString& label,
                                        const QStringList& items, int current = 0) = 0;

    // File and folder choosers: the chosen path, or nothing when cancelled.
    virtual std::optional<QString> open_file(QWidget* parent, const QString& caption,
                                             const QString& dir = {}, const QString& filter = {}) = 0;
    // `selected_filter`, when given, names the filter shown first and receives the one the
    // author left chosen.
    virtual std::optional<QString> save_file(QWidget* parent, const QString& caption,
                                             const QString& dir = {}, const QString& filter = {},
                                             QString* selected_filter = nullptr) = 0;
    virtual std::optional<QString> folder(QWidget* parent, const QString& caption,
                                          const QString& dir = {}) = 0;

    // A whole number from `minimum` to `maximum` in steps of `step`, starting at `value`;
    // nothing when cancelled. Empty button texts keep the standard ones.
    virtual std::optional<int> integer(QWidget* parent, const QString& title, const QString& label, int value,
                                       int minimum, int maximum, int step = 1, const QString& ok_text = {},
                                       const QString& cancel_text = {}) = 0;
    // The program's About box; `text` is the program's own rich text (links allowed), never
    // text from a book or a file.
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;
    // Hands `url` (a web page, a folder) to the desktop; false when nothing could open it.
    virtual bool open_url(const QUrl& url) = 0;
    // A colour picker at `initial`; nothing when cancelled or no valid colour was chosen.
    virtual std::optional<QColor> color(QWidget* parent, const QString& title, const QColor& initial) = 0;
    // Runs a modal dialog the window built and returns its result (QDialog::Accepted or
    // QDialog::Rejected). Every dialog of the window runs through here, so tests answer it.
    virtual int run_dialog(QDialog& dialog) = 0;
};

// Where the studio's file dialogs start when the caller names no folder: the folder last
// chosen for that kind of file (a dialog's filter; folder choosers share one kind), else the
// home folder, never the process's working folder. A bare file name (a suggested name to
// save under) is placed in that folder.
class StartFolders {
public:
    QString start_for(const QString& kind, const QString& dir) const;
    // Keeps the folder that holds `chosen` (a picked file, or a picked folder: the next
    // choice is often its neighbour).
    void remember(const QString& kind, const QString& chosen);

private:
    QHash<QString, QString> last_;
};

// The narrowest input dialog, and the width an input dialog takes so that its whole window
// title shows beside the frame's buttons (never less than the narrowest).
inline constexpr int MIN_INPUT_DIALOG_WIDTH = 360;
int input_dialog_width(const QWidget& dialog);

// The studio's own prompter: Qt's standard boxes and dialogs. Texts are shown as plain
// text, never as markup, because they often carry titles and paths from the book.
class QtPrompter : public Prompter {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text,
                  bool default_yes = false) override;
    std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial = {}) override;
    std::optional<QString> multiline_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& initial = {}) override;
    std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) override;
    std::optional<QString> item(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current = 0) override;
    std::optional<QString> open_file(QWidget* parent, const QString& caption, const QString& dir = {},
                                     const QString& filter = {}) override;
    std::optional<QString> save_file(QWidget* parent, const QString& caption, const QString& dir = {},
                                     const QString& filter = {}, QString* selected_filter = nullptr) override;
    std::optional<QString> folder(QWidget* parent, const QString& caption, const QString& dir = {}) override;
    std::optional<int> integer(QWidget* parent, const QString& title, const QString& label, int value, int minimum,
                               int maximum, int step = 1, const QString& ok_text = {},
                               const QString& cancel_text = {}) override;
    void about(QWidget* parent, const QString& title, const QString& text) override;
    bool open_url(const QUrl& url) override;
    std::optional<QColor> color(QWidget* parent, const QString& title, const QColor& initial) override;
    int run_dialog(QDialog& dialog) override;

private:
    StartFolders start_folders_;
};

}  // namespace orvel
