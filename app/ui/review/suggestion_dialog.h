#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

// Where the author writes a proposed replacement for a selected fragment, with an optional
// note on why it reads better. The field starts with the fragment itself, all selected.
class SuggestionDialog : public QDialog {
    Q_OBJECT

public:
    explicit SuggestionDialog(const QString& quote, QWidget* parent = nullptr);

    struct Values {
        QString replacement;  // exactly as typed; empty proposes deleting the fragment
        QString note;         // trimmed
    };
    Values values() const;

    QPlainTextEdit* replacement_field = nullptr;
    QLineEdit* note_field = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* cancel_button = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace orvel
