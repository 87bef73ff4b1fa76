#include "app/ui/page/book_drop.h"

#include <QSignalBlocker>

namespace orvel {

namespace {

std::optional<std::pair<QString, qint64>> row_ref(const QTreeWidgetItem* item) {
    const QVariantList pair = item->data(0, Qt::UserRole).toList();
    if (pair.size() != 2) return std::nullopt;
    return std::make_pair(pair.at(0).toString(), pair.at(1).toLongLong());
}

}  // namespace

_BookTree::_BookTree(QWidget* parent) : QTreeWidget(parent) {}

void _BookTree::dropEvent(QDropEvent* event) {
    // Moving an item takes it out of the tree first, which makes its neighbour current for
    // a moment: announced, that would open another scene. The item the author dragged (or
    // had open) stays current, and the drop alone is announced.
    QTreeWidgetItem* current = currentItem();
    {
        const QSignalBlocker quiet(this);
        QTreeWidget::dropEvent(event);
        if (current && current->treeWidget() == this) setCurrentItem(current);
    }
    emit dropped();
}

std::optional<BookStructure> book_structure_of(const QTreeWidget& tree) {
    BookStructure structure;
    for (int c = 0; c < tree.topLevelItemCount(); ++c) {
        const QTreeWidgetItem* chapter = tree.topLevelItem(c);
        const auto ref = row_ref(chapter);
        if (!ref || ref->first != kChapterKind) return std::nullopt;
        StructureEntry entry{ref->second, {}};
        for (int s = 0; s < chapter->childCount(); ++s) {
            const QTreeWidgetItem* scene = chapter->child(s);
            const auto scene_ref = row_ref(scene);
            if (!scene_ref || scene_ref->first != kSceneKind || scene->childCount() > 0) return std::nullopt;
            entry.scene_ids << scene_ref->second;
        }
        structure << entry;
    }
    return structure;
}

}  // namespace orvel
