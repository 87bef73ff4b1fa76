/*
 * Collects a proposed replacement for a quoted fragment and an optional note. The constructor
 * shows the quote twice, once as a fixed label and once as editable text, and the buttons merely
 * close the dialog with a result. The caller checks that result and then reads `values()`, which
 * takes the fields as they stand and gives the same answer after a cancel.
 */
#include "app/ui/review/suggestion_dialog.h"

#include "app/ui/page/labels.h"
#include "app/ui/theme/object_names.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace orvel {

SuggestionDialog::SuggestionDialog(const QString& quote, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Предложить замену"));
    resize(520, 390);
    auto* layout = new QVBoxLayout(this);

    // `wrapped_label` is called without a parent, so the label is handed to the dialog, which then
    // deletes it.
    const auto caption = [this](const QString& text) {
        QLabel* label = wrapped_label(text, object_names::panelEyebrow);
        label->setParent(this);
        return label;
    };
    layout->addWidget(caption(QStringLiteral("БЫЛО")));
    QLabel* original = wrapped_label(quote, object_names::suggestionOriginal);
    original->setParent(this);
    layout->addWidget(original);

    layout->addWidget(caption(QStringLiteral("ПРЕДЛАГАЕТСЯ")));
    replacement_field = new QPlainTextEdit(this);
    replacement_field->setPlainText(quote);
    replacement_field->setPlaceholderText(
        QStringLiteral("Введите новый вариант. Оставьте пустым, чтобы предложить удаление."));
    replacement_field->setMinimumHeight(120);
    layout->addWidget(replacement_field, 1);

    layout->addWidget(caption(QStringLiteral("ПОЯСНЕНИЕ")));
    note_field = new QLineEdit(this);
    note_field->setPlaceholderText(QStringLiteral("Почему эта формулировка точнее? Необязательно"));
    layout->addWidget(note_field);

    auto* buttons = new QDialogButtonBox(this);
    add_button = buttons->addButton(QStringLiteral("Добавить"), QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    add_button->setDefault(false);
    add_button->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // With the whole fragment selected, the first key typed replaces it, while an arrow key keeps
    // it for small edits.
    replacement_field->selectAll();
    replacement_field->setFocus();
}

// Selects and focuses again at each showing, after the base class has done its own work. Nothing
// resets the text, so a dialog shown a second time selects whatever was typed before.
void SuggestionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    replacement_field->selectAll();
    replacement_field->setFocus();
}

// Blanks around the replacement are kept since they may belong to the fragment: "ночь " comes back
// with its blank, while a note "  ритм " becomes "ритм".
SuggestionDialog::Values SuggestionDialog::values() const {
    return {replacement_field->toPlainText(), note_field->text().trimmed()};
}

}  // namespace orvel
