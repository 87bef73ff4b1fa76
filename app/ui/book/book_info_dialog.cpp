/*
 * Builds a modal form for the book's title, author and genre, fills it once from the store's meta
 * values and hands the edits back as a map. Save leads to validate, which accepts the dialog only
 * when there is a title. The widgets are the only state, so values() gives whatever they hold at
 * the moment of the call, and writing the result is left to the caller.
 */
#include "app/ui/book/book_info_dialog.h"

#include "app/core/storage.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

const QStringList BookInfoDialog::GENRES = {
    QStringLiteral("Роман"),     QStringLiteral("Фэнтези"),        QStringLiteral("Фантастика"),
    QStringLiteral("Детектив"),  QStringLiteral("Мистика"),        QStringLiteral("Любовный роман"),
    QStringLiteral("Повесть"),   QStringLiteral("Рассказы"),       QStringLiteral("Нон-фикшн"),
    QStringLiteral("Другое")};

BookInfoDialog::BookInfoDialog(Storage& storage, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Карточка книги"));
    setModal(true);
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 24, 26, 22);
    layout->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Основные данные книги"), this);
    heading->setObjectName(object_names::welcomeTitle);
    auto* subtitle = new QLabel(QStringLiteral("Они используются в рабочем пространстве, DOCX, EPUB и FB2."), this);
    subtitle->setObjectName(object_names::welcomeSubtitle);
    subtitle->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(subtitle);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(12);
    title_ = new QLineEdit(storage.get_meta(QStringLiteral("title")), this);
    author_ = new QLineEdit(storage.get_meta(QStringLiteral("author")), this);
    author_->setPlaceholderText(QStringLiteral("Имя или псевдоним"));
    genre_ = new QComboBox(this);
    genre_->setEditable(true);
    // Without NoInsert, pressing Enter on a typed genre would add it to the list.
    genre_->setInsertPolicy(QComboBox::NoInsert);
    genre_->addItems(GENRES);
    // Set after addItems, because filling an empty box selects its first entry and would overwrite
    // the text. A stored genre outside GENRES still shows as typed. The key read here is
    // book_genre, while values() returns the text under genre.
    genre_->setEditText(storage.get_meta(QStringLiteral("book_genre"), QStringLiteral("Роман")));
    form->addRow(QStringLiteral("Название"), title_);
    form->addRow(QStringLiteral("Автор"), author_);
    form->addRow(QStringLiteral("Жанр"), genre_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    save_button_ = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    save_button_->setObjectName(object_names::primaryAction);
    save_button_->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // The save button checks first; only a valid card is accepted.
    disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
    connect(buttons, &QDialogButtonBox::accepted, this, &BookInfoDialog::validate);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void BookInfoDialog::validate() {
    // A title of spaces only counts as empty. The early return leaves the dialog open with the
    // other fields as they were; author and genre may be blank.
    if (title_->text().trimmed().isEmpty()) {
        prompter_->warning(this, QStringLiteral("Нужное поле"), QStringLiteral("Укажите название книги."));
        title_->setFocus();
        return;
    }
    accept();
}

QMap<QString, QString> BookInfoDialog::values() const {
    // currentText is the edited text, not the selected list entry, so a genre of the author's own
    // is returned too.
    const QString genre = genre_->currentText().trimmed();
    return {{QStringLiteral("title"), title_->text().trimmed()},
            {QStringLiteral("author"), author_->text().trimmed()},
            {QStringLiteral("genre"), genre.isEmpty() ? QStringLiteral("Другое") : genre}};
}

}  // namespace orvel
