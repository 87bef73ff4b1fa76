#include "app/ui/page/narrow_fit.h"

#include "app/ui/page/labels.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QListView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>

namespace orvel {

namespace {

// Rows as wide as the view at most; a cut text shows whole in the tool tip.
class FittingDelegate : public QStyledItemDelegate {
public:
    FittingDelegate(QObject* parent, bool narrow_rows) : QStyledItemDelegate(parent), narrow_rows_(narrow_rows) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!narrow_rows_) return QStyledItemDelegate::sizeHint(option, index);
        // A list lays its rows out at the view's width when no row asks for more; a row that
        // wraps is as tall as its text at that width.
        QStyleOptionViewItem item = option;
        const auto* view = qobject_cast<const QListView*>(parent());
        // Narrower by the padding a theme may give a row, so that no wrapped line is cut.
        if (view && view->wordWrap()) item.rect = QRect(0, 0, std::max(40, view->viewport()->width() - 24), 1);
        QSize size = QStyledItemDelegate::sizeHint(item, index);
        size.setWidth(1);
        return size;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            QStyleOptionViewItem item = option;
            initStyleOption(&item, index);
            const QSize needed = QStyledItemDelegate::sizeHint(item, index);
            if (!text.isEmpty() && needed.width() > view->visualRect(index).width()) {
                QToolTip::showText(event->globalPos(), plain_tool_tip(text), view->viewport(), view->visualRect(index));
                return true;
            }
            QToolTip::hideText();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    bool narrow_rows_;
};

void fit_header(QAbstractItemView* view, QHeaderView* header, int stretch) {
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextElideMode(Qt::ElideRight);
    view->setItemDelegate(new FittingDelegate(view, false));
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    for (int column = 0; column < header->count(); ++column) {
        header->setSectionResizeMode(column, column == stretch ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    // Columns added later follow the same rule.
    QObject::connect(header->model(), &QAbstractItemModel::columnsInserted, header, [header, stretch] {
        for (int column = 0; column < header->count(); ++column) {
            header->setSectionResizeMode(column, column == stretch ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        }
    });
}

// Paints a drop-down box with its chosen entry cut by an ellipsis at the field's edge,
// where the box alone would clip it mid-letter.
// A box without a tool tip of its own shows its whole choice in the tool tip, also after
// its entries were changed with its signals blocked.
class ElidedChoice : public QObject {
public:
    ElidedChoice(QComboBox* combo, bool tip_follows) : QObject(combo), tip_follows_(tip_follows) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* combo = qobject_cast<QComboBox*>(watched);
        if (!combo || (event->type() != QEvent::Paint && event->type() != QEvent::ToolTip)) return false;
        if (tip_follows_) combo->setToolTip(plain_tool_tip(combo->currentText()));
        if (event->type() != QEvent::Paint || combo->isEditable()) return false;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        if (combo->view() && combo->view()->isVisible()) option.state |= QStyle::State_On;
        if (option.state & QStyle::State_MouseOver) option.activeSubControls = QStyle::SC_ComboBoxArrow;
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        if (!option.currentIcon.isNull()) field.setLeft(field.left() + option.iconSize.width() + 4);
        option.currentText = combo->fontMetrics().elidedText(combo->currentText(), Qt::ElideRight, field.width());
        QStylePainter painter(combo);
        painter.setPen(combo->palette().color(QPalette::Text));
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return true;
    }

private:
    bool tip_follows_;
};

}  // namespace

void fit_list_to_width(QAbstractItemView* view) {
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = qobject_cast<QListView*>(view);
    if (!list || !list->wordWrap()) view->setTextElideMode(Qt::ElideRight);
    view->setItemDelegate(new FittingDelegate(view, true));
    // Rows are measured again at a new width.
    if (list) list->setResizeMode(QListView::Adjust);
}

void fit_columns_to_width(QTreeView* view, int stretch) {
    view->setWordWrap(false);
    fit_header(view, view->header(), stretch);
}

void fit_columns_to_width(QTableView* view, int stretch) {
    view->setWordWrap(false);
    fit_header(view, view->horizontalHeader(), stretch);
}

void fit_combo_to_width(QComboBox* combo) {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(6);
    combo->installEventFilter(new ElidedChoice(combo, combo->toolTip().isEmpty()));
    if (!combo->toolTip().isEmpty()) return;
    const auto follow = [combo] { combo->setToolTip(plain_tool_tip(combo->currentText())); };
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, follow);
    // Entries refilled with the box's signals blocked still reach the tool tip.
    QAbstractItemModel* entries = combo->model();
    QObject::connect(entries, &QAbstractItemModel::rowsInserted, combo, follow);
    QObject::connect(entries, &QAbstractItemModel::rowsRemoved, combo, follow);
    QObject::connect(entries, &QAbstractItemModel::modelReset, combo, follow);
    QObject::connect(entries, &QAbstractItemModel::dataChanged, combo, follow);
    follow();
}

void keep_placeholder_readable(QLineEdit* field) {
    if (field->toolTip().isEmpty()) field->setToolTip(plain_tool_tip(field->placeholderText()));
}

void fit_tabs_to_width(QTabWidget* tabs) {
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideRight);
    tabs->tabBar()->setExpanding(true);
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabToolTip(index).isEmpty()) tabs->setTabToolTip(index, tabs->tabText(index));
    }
}

}  // namespace orvel
