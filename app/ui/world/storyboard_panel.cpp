/*
 * Shows the book as a tree of chapters with scene cards and turns a drag on that tree into a new
 * stored order. reload builds the rows from the store and tags each with its kind and id. After a
 * drop the tree itself is the source: _on_dropped reads the structure from it, writes it and then
 * emits structure_changed. When the structure cannot be read or the write is refused, the board is
 * rebuilt from the store.
 */
#include "app/ui/world/storyboard_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/book_drop.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

StoryboardPanel::StoryboardPanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(
        this, QStringLiteral("ДОСКА СЮЖЕТА"),
        QStringLiteral("Перетаскивайте сцены вверх, вниз или в другую главу. Порядок книги изменится сразу."), {});
    // The board has no empty-list hint of its own.
    frame.empty_hint->hide();

    board = new _BookTree(this);
    board->setColumnCount(2);
    board->setHeaderLabels({QStringLiteral("Сцена"), QStringLiteral("Статус")});
    board->setSelectionMode(QAbstractItemView::SingleSelection);
    // The tree moves the row itself, so by the time _on_dropped runs the board already shows the
    // new order.
    board->setDragDropMode(QAbstractItemView::InternalMove);
    board->setDefaultDropAction(Qt::MoveAction);
    board->setDropIndicatorShown(true);
    // The title column takes the room the status leaves; long titles elide.
    fit_columns_to_width(board, 0);
    frame.layout->addWidget(board, 1);

    refresh_button = new CompactButton(icon("arrows-clockwise-light"), QStringLiteral("Обновить доску"), this);
    frame.layout->addWidget(refresh_button);

    connect(refresh_button, &QPushButton::clicked, this, &StoryboardPanel::reload);
    connect(board, &_BookTree::dropped, this, &StoryboardPanel::_on_dropped);
    connect(board, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The tag sits in column 0 whichever column was clicked. A double click on a chapter fails
        // the kind test and opens nothing.
        const QVariantList pair = item->data(0, Qt::UserRole).toList();
        if (pair.size() == 2 && pair.at(0).toString() == kSceneKind) emit scene_requested(pair.at(1).toLongLong());
    });
}

QString StoryboardPanel::card_text(const QString& title, const QString& summary) {
    // Trimmed before the cut, so leading blanks do not use up the 80 characters. A summary of
    // blanks alone gives just the title, without an empty second line.
    const QString shown = summary.trimmed().left(80);
    return shown.isEmpty() ? title : title + u'\n' + shown;
}

void StoryboardPanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

void StoryboardPanel::reload() {
    // While this is set, _on_dropped ignores the board, whose half-built rows must not be written
    // as the book's order.
    rebuilding_ = true;
    board->clear();
    if (storage_) {
        prompter_.guard(this, QStringLiteral("Доска сюжета"), [&] {
            for (const StorageRow& chapter : storage_->chapters()) {
                auto* chapter_row = new QTreeWidgetItem(board);
                chapter_row->setText(0, chapter.text(QStringLiteral("title")));
                QFont bold = chapter_row->font(0);
                bold.setBold(true);
                chapter_row->setFont(0, bold);
                // The kind goes with the id because a chapter and a scene may have the same
                // number.
                chapter_row->setData(0, Qt::UserRole, QVariantList{kChapterKind, chapter.id()});
                // Scenes are dropped into a chapter; the chapter itself stays where it is.
                chapter_row->setFlags((chapter_row->flags() | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled);
                for (const StorageRow& scene : storage_->scene_cards(chapter.id())) {
                    auto* scene_row = new QTreeWidgetItem(chapter_row);
                    scene_row->setText(0, card_text(scene.text(QStringLiteral("title")),
                                                    scene.text(QStringLiteral("summary"))));
                    const QString status = scene.text(QStringLiteral("status"));
                    // The fallback word is for display; the stored status stays empty.
                    scene_row->setText(1, status.isEmpty() ? QStringLiteral("Задумка") : status);
                    scene_row->setData(0, Qt::UserRole, QVariantList{kSceneKind, scene.id()});
                    // Items accept drops by default, so a scene can land on another scene;
                    // _on_dropped answers that with a reload.
                    scene_row->setFlags(scene_row->flags() | Qt::ItemIsDragEnabled);
                }
            }
        });
        board->expandAll();
    }
    board->clearSelection();
    board->setCurrentItem(nullptr);
    rebuilding_ = false;
}

void StoryboardPanel::_on_dropped() {
    if (rebuilding_ || !storage_) return;
    const std::optional<BookStructure> structure = book_structure_of(*board);
    if (!structure) {
        // Dropped beside the chapters or onto a scene: the stored order comes back.
        reload();
        return;
    }
    if (!prompter_.guard(this, QStringLiteral("Доска сюжета"), [&] { storage_->apply_structure(*structure); })) {
        // Nothing was written (one transaction): the board shows the stored order again.
        reload();
        return;
    }
    // Reached only after a successful write. The board needs no rebuild here, since it already
    // shows the order just stored.
    emit structure_changed();
}

}  // namespace orvel
