#pragma once

// The drop path shared by the two places where the author reorders the book by dragging:
// the book tree and the storyboard. Both show chapters at the top level with their scenes
// under them, each row carrying (kind, id) as a two-element list in column 0 under
// Qt::UserRole, kind "chapter" or "scene".

#include "app/core/capture_payload.h"

#include <QTreeWidget>

#include <optional>

namespace orvel {

// A tree widget whose `dropped` follows a drop once the base class has moved the dragged
// row, so the receiver sees the shape the drop left behind. The shape is checked only
// then: rowsInserted and rowsRemoved fire while the move is half done.
class _BookTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit _BookTree(QWidget* parent = nullptr);

signals:
    void dropped();

protected:
    void dropEvent(QDropEvent* event) override;
};

inline const QString kChapterKind = QStringLiteral("chapter");
inline const QString kSceneKind = QStringLiteral("scene");

// The book order the tree shows, or nothing when the drop broke the two-level rule: a row
// at the top that is not a chapter, or under a chapter one that is not a scene or that has
// rows under it.
std::optional<BookStructure> book_structure_of(const QTreeWidget& tree);

}  // namespace orvel
