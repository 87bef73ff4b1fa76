/*
 * Lists saved fragments and lets the user add, copy and delete them. Each list item carries the
 * fragment's id and full text, so the visible row can be shortened without losing anything.
 * Additions and deletions run as guarded store calls and, on success, reread the whole list.
 * Without a store the page is empty and ignores both.
 */
#include "app/ui/world/favorites_panel.h"

#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Заметки");
// The full content of a row, for «Копировать», which needs no store.
constexpr int CONTENT_ROLE = Qt::UserRole + 1;

}  // namespace

FavoritesPanel::FavoritesPanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(
        this, QStringLiteral("ЗАМЕТКИ И ЦИТАТЫ"),
        QStringLiteral("Сохраняйте идеи и любимые фрагменты отдельно от текста книги. Выделенный текст можно "
                       "добавить через правую кнопку мыши."),
        QStringLiteral("Здесь пока пусто. Нажмите «+ Заметка» или выделите фрагмент рукописи."));
    empty_hint = frame.empty_hint;
    list = new QListWidget(this);
    list->setWordWrap(true);
    // The same list wraps its rows, so a long preview takes more lines in a narrow dock.
    fit_list_to_width(list);
    frame.layout->addWidget(list, 1);
    // In a narrow dock the buttons go onto a second line and keep their labels.
    auto* row = new FlowLayout();
    add_button = new CompactButton(icon("plus-light"), QStringLiteral("+ Заметка"), this);
    copy_button = new CompactButton(icon("copy-light"), QStringLiteral("Копировать"), this);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), this);
    for (QPushButton* button : {add_button, copy_button, delete_button}) row->addWidget(button);
    frame.layout->addLayout(row);

    connect(add_button, &QPushButton::clicked, this, &FavoritesPanel::_add_note);
    connect(copy_button, &QPushButton::clicked, this, &FavoritesPanel::_copy);
    connect(delete_button, &QPushButton::clicked, this, &FavoritesPanel::_delete);
    // No store is set yet, so this leaves the list empty and hides the hint.
    reload();
}

QString FavoritesPanel::row_text(const QString& content) {
    // White space is collapsed before the cut, so line breaks and runs of blanks do not use up the
    // limit.
    return cut_preview(content.simplified(), ROW_LIMIT, ROW_LIMIT);
}

// The pointer is not owned. Passing null empties the page and hides the hint.
void FavoritesPanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

// False means that the call did not go through; the callers then leave the list as it is.
bool FavoritesPanel::_call(const std::function<void()>& call) { return prompter_.guard(this, kTitle, call); }

void FavoritesPanel::reload() {
    StorageRows fragments;
    // Reads into a local before touching the list, so a refused read leaves the old rows in place.
    if (storage_ && !_call([&] { fragments = storage_->favorites(); })) return;
    list->clear();
    // Without a book nothing can be added, so the invitation to add is not shown either.
    empty_hint->setVisible(storage_ != nullptr);
    if (!storage_) return;
    for (const StorageRow& fragment : std::as_const(fragments)) {
        const QString content = fragment.text(QStringLiteral("content"));
        auto* item = new QListWidgetItem(row_text(content), list);
        // Shows the whole fragment, which the row may have cut.
        item->setToolTip(plain_tool_tip(content));
        // Deletion finds the fragment by this id, not by its text, so two equal notes remain
        // distinct.
        item->setData(Qt::UserRole, fragment.id());
        item->setData(CONTENT_ROLE, content);
    }
    // Decided again now that the rows are in: the hint stays only if there are none.
    empty_hint->setVisible(list->count() == 0);
}

void FavoritesPanel::_add_note() {
    if (!storage_) return;
    const std::optional<QString> text =
        prompter_->multiline_text(this, QStringLiteral("Новая заметка"), QStringLiteral("Текст:"));
    // A cancelled dialog and a text of nothing but blanks both end here without a message.
    if (!text || text->trimmed().isEmpty()) return;
    if (_call([&] { storage_->add_favorite(text->trimmed(), QStringLiteral("заметка")); })) reload();
}

void FavoritesPanel::_copy() {
    const QListWidgetItem* item = list->currentItem();
    // Without a current row the clipboard keeps what it had.
    if (!item) return;
    QGuiApplication::clipboard()->setText(item->data(CONTENT_ROLE).toString());
}

void FavoritesPanel::_delete() {
    const QListWidgetItem* item = list->currentItem();
    if (!storage_ || !item) return;
    // Taken before the question is asked. Only the id is used afterwards, so the item need not
    // survive the dialog.
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (!prompter_->question(this, QStringLiteral("Удаление"), QStringLiteral("Удалить запись?"))) return;
    if (_call([&] { storage_->delete_favorite(id); })) reload();
}

}  // namespace orvel
