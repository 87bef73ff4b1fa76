/*
 * Stands in for the dialogs a person would answer. Each question is first appended to `asked` and
 * then takes the front entry of the answer queue for its type, so a test fills the queues before
 * it triggers the command and reads the record afterwards. Text, password, item, file and folder
 * questions share one queue, so their answers must be queued in the order the command asks.
 */
#include "ui/support/scripted_prompter.h"

#include <QDialog>

namespace orvel::test {

void ScriptedPrompter::information(QWidget*, const QString& title, const QString& text) {
    asked.append({QStringLiteral("information"), title, text, {}, {}});
}

void ScriptedPrompter::warning(QWidget*, const QString& title, const QString& text) {
    asked.append({QStringLiteral("warning"), title, text, {}, {}});
}

void ScriptedPrompter::critical(QWidget*, const QString& title, const QString& text) {
    asked.append({QStringLiteral("critical"), title, text, {}, {}});
}

bool ScriptedPrompter::question(QWidget*, const QString& title, const QString& text, bool default_yes) {
    asked.append({QStringLiteral("question"), title, text, {}, {}, default_yes});
    // The proposed default is recorded but does not decide the answer: an unscripted question gets
    // false even when default_yes is true.
    return answers_yes_no.isEmpty() ? false : answers_yes_no.takeFirst();
}

std::optional<QString> ScriptedPrompter::next_text(const QString& kind, const QString& title,
                                                   const QString& label) {
    asked.append({kind, title, label, {}, {}});
    // A queued nullopt is a scripted cancel and uses up its place, while an empty queue cancels
    // without consuming anything, since takeFirst() needs a non-empty list.
    return answers_text.isEmpty() ? std::nullopt : answers_text.takeFirst();
}

std::optional<QString> ScriptedPrompter::text(QWidget*, const QString& title, const QString& label,
                                              const QString&) {
    return next_text(QStringLiteral("text"), title, label);
}

std::optional<QString> ScriptedPrompter::multiline_text(QWidget*, const QString& title, const QString& label,
                                                        const QString&) {
    return next_text(QStringLiteral("multiline_text"), title, label);
}

std::optional<QString> ScriptedPrompter::password(QWidget*, const QString& title, const QString& label) {
    return next_text(QStringLiteral("password"), title, label);
}

std::optional<QString> ScriptedPrompter::item(QWidget*, const QString& title, const QString& label,
                                              const QStringList&, int) {
    // The offered items are neither recorded nor compared with the answer, so a script can return
    // a text that is not among them.
    return next_text(QStringLiteral("item"), title, label);
}

std::optional<QString> ScriptedPrompter::open_file(QWidget*, const QString& caption, const QString& dir,
                                                   const QString& filter) {
    // A file chooser has no label, so the caption fills both the title and the text.
    asked.append({QStringLiteral("open_file"), caption, caption, dir, filter});
    return answers_text.isEmpty() ? std::nullopt : answers_text.takeFirst();
}

std::optional<QString> ScriptedPrompter::save_file(QWidget*, const QString& caption, const QString& dir,
                                                   const QString& filter, QString* selected_filter) {
    asked.append({QStringLiteral("save_file"), caption, caption, dir, filter});
    // The filter is taken before the path, so a save that is then cancelled has still used up one
    // filter answer. A caller that passes no selected_filter leaves the queue untouched.
    if (selected_filter && !answers_filter.isEmpty()) *selected_filter = answers_filter.takeFirst();
    return answers_text.isEmpty() ? std::nullopt : answers_text.takeFirst();
}

std::optional<QString> ScriptedPrompter::folder(QWidget*, const QString& caption, const QString&) {
    return next_text(QStringLiteral("folder"), caption, caption);
}

std::optional<int> ScriptedPrompter::integer(QWidget*, const QString& title, const QString& label, int value,
                                             int minimum, int maximum, int step, const QString& ok_text,
                                             const QString& cancel_text) {
    asked.append({QStringLiteral("integer"), title, label, {}, {}});
    // Value 3, range 1 to 10, step 1 and buttons "Go" and "Stop" give "3 1..10 1 Go/Stop". The two
    // button texts go into one arg() call, so a percent sign followed by a digit in the first is
    // not taken for a placeholder.
    last_integer_range = QStringLiteral("%1 %2..%3 %4 %5/%6").arg(value).arg(minimum).arg(maximum).arg(step).arg(ok_text,
                                                                                                       cancel_text);
    return answers_int.isEmpty() ? std::nullopt : answers_int.takeFirst();
}

void ScriptedPrompter::about(QWidget*, const QString& title, const QString& text) {
    asked.append({QStringLiteral("about"), title, text, {}, {}});
}

bool ScriptedPrompter::open_url(const QUrl& url) {
    // URLs go to their own list and not to `asked`, so kinds() does not show them.
    opened_urls.append(url);
    return url_opens;
}

std::optional<QColor> ScriptedPrompter::color(QWidget*, const QString& title, const QColor& initial) {
    // The initial colour is kept as "#rrggbb", for example "#ff0000" for pure red, without its
    // alpha.
    asked.append({QStringLiteral("color"), title, initial.name(), {}, {}});
    return answers_color.isEmpty() ? std::nullopt : answers_color.takeFirst();
}

int ScriptedPrompter::run_dialog(QDialog& dialog) {
    asked.append({QStringLiteral("dialog"), dialog.windowTitle(), dialog.objectName(), {}, {}});
    // Clears a result left from an earlier run, so a handler that neither accepts nor rejects the
    // dialog yields Rejected.
    dialog.setResult(QDialog::Rejected);
    if (answers_dialog.isEmpty()) {
        dialog.reject();
    } else {
        // The handler leaves the queue before it runs, so a dialog opened from inside it gets the
        // next handler.
        answers_dialog.takeFirst()(dialog);
    }
    return dialog.result();
}

QStringList ScriptedPrompter::kinds() const {
    QStringList result;
    for (const Asked& entry : asked) result.append(entry.kind);
    return result;
}

}  // namespace orvel::test
