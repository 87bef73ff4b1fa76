#pragma once

// The book card: title, author and genre, the identity the workspace and the exported books
// use. It reads them from the store when it is built and writes nothing itself.

#include "app/ui/page/page_prompter.h"

#include <QDialog>
#include <QMap>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace orvel {

class Storage;

class BookInfoDialog : public QDialog {
    Q_OBJECT

public:
    static const QStringList GENRES;

    BookInfoDialog(Storage& storage, QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    // After acceptance: "title" and "author" trimmed, "genre" trimmed or "Другое" when empty.
    QMap<QString, QString> values() const;

    QLineEdit* title_field() const { return title_; }
    QLineEdit* author_field() const { return author_; }
    QComboBox* genre_box() const { return genre_; }
    QPushButton* save_button() const { return save_button_; }

private:
    void validate();

    PagePrompter prompter_;
    QLineEdit* title_ = nullptr;
    QLineEdit* author_ = nullptr;
    QComboBox* genre_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

}  // namespace orvel
