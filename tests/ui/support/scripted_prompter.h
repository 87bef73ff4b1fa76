#pragma once

#include "app/ui/page/prompter.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvel::test {

// A prompter that answers from a script and records every question, so a test can run
// a window command without a person and check what the author would have been asked.
// Questions without a scripted answer are answered "No" or "cancel".
class ScriptedPrompter : public Prompter {
public:
    struct Asked {
        // information, warning, critical, question, text, multiline_text, password, item, open_file, save_file,
        // folder, integer, about, color, dialog (the title is the dialog's window title)
        QString kind;
        QString title;
        QString text;  // the message, or the label or caption of an input
        QString dir;     // the file choosers' proposed folder or file
        QString filter;  // the file choosers' filters, joined by ";;"
        bool default_yes = false;  // a question's default button
    };

    QList<Asked> asked;
    QList<bool> answers_yes_no;
    // text, multiline_text, password, item and the file choosers, in the order asked
    QList<std::optional<QString>> answers_text;
    QList<std::optional<QColor>> answers_color;
    QList<std::optional<int>> answers_int;
    // The range and step of the last whole-number question: "value min..max step ok/cancel".
    QString last_integer_range;
    // The filter a save dialog leaves chosen, for a caller that asks for it; without an
    // answer the filter it proposed stays chosen.
    QList<QString> answers_filter;
    // Each dialog run through `run_dialog` goes to the next handler, which fills it in and
    // presses its buttons (or calls accept/reject); the dialog's result is what it then holds.
    // A dialog without a handler is rejected, as if the author pressed Esc.
    using DialogAnswer = std::function<void(QDialog&)>;
    QList<DialogAnswer> answers_dialog;
    // Every URL handed to the desktop, in order; `open_url` answers `url_opens`.
    QList<QUrl> opened_urls;
    bool url_opens = true;

    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes = false) override;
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

    // The kinds asked, in order ("warning", "question", ...).
    QStringList kinds() const;

private:
    std::optional<QString> next_text(const QString& kind, const QString& title, const QString& label);
};

}  // namespace orvel::test
