#include "app/ui/window/studio_tabs.h"

#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace orvel {

namespace {

// Holds one page in the stack: a page taller than a short dock scrolls instead of being cut
// at the dock's bottom; its width is the page's own least width, never a sideways scroll.
class PageHolder : public QScrollArea {
public:
    PageHolder(QWidget* page, QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(page);
    }

    QSize minimumSizeHint() const override {
        const QWidget* page = widget();
        const int least = page ? page->minimumSizeHint().expandedTo(page->minimumSize()).width() : 0;
        return {least + verticalScrollBar()->sizeHint().width(), 80};
    }
};

}  // namespace

StudioTabs::StudioTabs(QWidget* parent) : QWidget(parent) {
    group_select = new QComboBox(this);
    group_select->setObjectName(object_names::studioGroupSelect);
    group_select->setAccessibleName(QStringLiteral("Направление работы"));
    for (const Group& group : GROUPS) {
        const QString name = QString::fromUtf8(group.name);
        group_select->addItem(name, name);
        group_select->setItemData(group_select->count() - 1, QString::fromUtf8(group.description),
                                  Qt::ToolTipRole);
    }
    group_select->setCurrentIndex(0);

    group_hint = new QLabel(_description(currentGroup()), this);
    group_hint->setObjectName(object_names::studioGroupHint);
    group_hint->setWordWrap(true);

    nav = new QListWidget(this);
    nav->setObjectName(object_names::studioNav);
    nav->setFixedWidth(FULL_NAV);
    nav->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nav->setIconSize(QSize(22, 22));
    nav->setSpacing(2);
    nav->setFocusPolicy(Qt::StrongFocus);
    nav->setAccessibleName(QStringLiteral("Разделы студии"));

    stack = new QStackedWidget(this);
    stack->setObjectName(object_names::studioStack);

    auto* group_row = new QHBoxLayout();
    group_row->setContentsMargins(12, 10, 12, 4);
    group_row->addWidget(new QLabel(QStringLiteral("Сейчас:"), this));
    group_row->addWidget(group_select, 1);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(nav);
    body->addWidget(stack, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(group_row);
    layout->addWidget(group_hint);
    layout->addLayout(body, 1);

    connect(group_select, &QComboBox::currentIndexChanged, this, &StudioTabs::_group_changed);
    connect(nav, &QListWidget::currentRowChanged, this, &StudioTabs::_nav_row_changed);
    connect(stack, &QStackedWidget::currentChanged, this, &StudioTabs::_changed);
}

int StudioTabs::addTab(QWidget* page, const QString& label, const QIcon& icon, const QString& group) {
    if (!page) throw std::invalid_argument("StudioTabs::addTab needs a page");
    if (group_select->findData(group) < 0) {
        throw std::invalid_argument("StudioTabs::addTab: unknown group " + group.toStdString());
    }
    // The entry goes in first: adding the first page to the stack makes it current at once,
    // and the page-change step reads the entry.
    _entries.append({page, label, icon, group});
    const int index = stack->addWidget(new PageHolder(page, stack));
    // A page of a group out of sight leaves the list as it is.
    if (group == currentGroup() || !_visible_indices.contains(stack->currentIndex())) _rebuild_nav();
    return index;
}

void StudioTabs::setCurrentWidget(QWidget* widget) {
    const int index = indexOf(widget);
    if (index < 0) return;
    stack->setCurrentIndex(index);
}

QWidget* StudioTabs::currentWidget() const { return widget(stack->currentIndex()); }

int StudioTabs::currentIndex() const { return stack->currentIndex(); }

QWidget* StudioTabs::widget(int index) const {
    return index >= 0 && index < _entries.size() ? _entries[index].page : nullptr;
}

int StudioTabs::indexOf(QWidget* widget) const {
    if (!widget) return -1;
    for (int index = 0; index < _entries.size(); ++index) {
        if (_entries[index].page == widget) return index;
    }
    return -1;
}

QString StudioTabs::tabText(int index) const {
    return index >= 0 && index < _entries.size() ? _entries[index].label : QString();
}

QString StudioTabs::tabGroup(int index) const {
    return index >= 0 && index < _entries.size() ? _entries[index].group : QString();
}

QString StudioTabs::currentGroup() const { return group_select->currentData().toString(); }

QStringList StudioTabs::visibleLabels() const {
    QStringList labels;
    for (int index : _visible_indices) labels.append(_entries[index].label);
    return labels;
}

QString StudioTabs::_description(const QString& group) const {
    for (const Group& entry : GROUPS) {
        if (QString::fromUtf8(entry.name) == group) return QString::fromUtf8(entry.description);
    }
    return QString();
}

void StudioTabs::_rebuild_nav() {
    const QString group = currentGroup();
    const int shown = stack->currentIndex();
    {
        // Filling the list must not change the page by itself.
        const QSignalBlocker blocker(nav);
        nav->clear();
        _visible_indices.clear();
        _nav_buttons.clear();
        for (int i = 0; i < _entries.size(); ++i) {
            if (_entries[i].group != group) continue;
            _visible_indices.append(i);
            _add_nav_item(i);
        }
        _size_nav();
    }
    group_hint->setText(_description(group));
    if (!_visible_indices.contains(shown)) {
        if (!_visible_indices.isEmpty()) stack->setCurrentIndex(_visible_indices.first());
        return;
    }
    {
        const QSignalBlocker blocker(nav);
        nav->setCurrentRow(int(_visible_indices.indexOf(shown)));
    }
    _sync_nav_buttons();
}

void StudioTabs::_add_nav_item(int index) {
    const Entry& entry = _entries[index];
    auto* item = new QListWidgetItem(nav);
    item->setSizeHint(_narrow_nav ? NARROW_ITEM : FULL_ITEM);
    item->setToolTip(entry.label);
    item->setData(Qt::AccessibleTextRole, entry.label);
    item->setData(Qt::UserRole, index);

    auto* button = new QToolButton(nav);
    button->setObjectName(object_names::studioNavButton);
    button->setText(entry.label);
    button->setAccessibleName(entry.label);
    button->setIcon(entry.icon);
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(_narrow_nav ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    if (_narrow_nav) button->setToolTip(entry.label);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // The list is the keyboard's way through the pages (arrow keys). A button that took focus
    // would make its row current: focus leaving a control that hides or turns disabled
    // (a page's tab switched, a list emptied) would then open the group's first page.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, index] {
        if (stack->currentIndex() == index) {
            // A click on the shown page's button would uncheck it; nothing else changes.
            _sync_nav_buttons();
            return;
        }
        stack->setCurrentIndex(index);
    });
    nav->setItemWidget(item, button);
    _nav_buttons.append(button);
}

void StudioTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The full column only while the page keeps the room its texts need beside it.
    const bool narrow = event->size().width() < _full_width + PAGE_ROOM;
    if (narrow != _narrow_nav) {
        _set_narrow_nav(narrow);
    } else {
        // The first showing gives the column its polished measures.
        _size_nav();
    }
}

void StudioTabs::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) _size_nav();
}

QSize StudioTabs::minimumSizeHint() const {
    // Measured with the narrow column whatever the column is now: the dock keeps the largest
    // least width its content ever reported, so this one never counts the full column.
    QSize size = QWidget::minimumSizeHint();
    const QMargins margins = contentsMargins();
    size.setWidth(std::max(group_select->minimumSizeHint().width() + 80,
                           NARROW_NAV + stack->minimumSizeHint().width()) + margins.left() + margins.right());
    return size;
}

void StudioTabs::_set_narrow_nav(bool narrow) {
    if (narrow == _narrow_nav) return;
    _narrow_nav = narrow;
    // In a narrow dock the column shows the icons alone (the label in the tool tip and the
    // accessible name), so that the page keeps the room its texts need.
    for (QToolButton* button : std::as_const(_nav_buttons)) {
        button->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
        button->setToolTip(narrow ? button->text() : QString());
    }
    _size_nav();
}

int StudioTabs::_widest_label() const {
    // Every page's label, whichever group is shown, so that the column keeps one width;
    // measured as the style sizes a polished button of the column (the theme gives them their
    // own font and padding).
    if (_nav_buttons.isEmpty()) return FULL_ITEM.width();
    QToolButton* sample = _nav_buttons.first();
    sample->ensurePolished();
    QStyleOptionToolButton option;
    option.initFrom(sample);
    option.toolButtonStyle = Qt::ToolButtonTextUnderIcon;
    option.iconSize = sample->iconSize();
    option.icon = sample->icon();
    int widest = 0;
    for (const Entry& entry : _entries) {
        option.text = entry.label;
        const QSize text = sample->fontMetrics().size(Qt::TextShowMnemonic, entry.label);
        const QSize contents(std::max(text.width(), option.iconSize.width()), text.height() + option.iconSize.height());
        widest = std::max(widest, sample->style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, sample).width());
    }
    // The row's own padding around the button.
    widest += 12;
    return std::max(int(FULL_ITEM.width()), widest);
}

void StudioTabs::_size_nav() {
    // The list's frame and padding, and the rows' spacing on both sides.
    // Before the first showing nothing is polished: the column keeps its plain measures.
    const bool measured = isVisible();
    const int chrome = measured ? (nav->width() - nav->viewport()->width()) + 2 * nav->spacing() : FULL_NAV - FULL_ITEM.width();
    const int widest = measured ? _widest_label() : int(FULL_ITEM.width());
    if (measured && !_narrow_nav) _full_width = std::max(int(FULL_NAV), widest + chrome);
    const int width = _narrow_nav ? NARROW_NAV : std::max(int(FULL_NAV), widest + chrome);
    nav->setFixedWidth(width);
    const QSize item = _narrow_nav ? QSize(std::min(int(NARROW_ITEM.width()), width - chrome), NARROW_ITEM.height())
                                   : QSize(std::min(width - chrome, widest), FULL_ITEM.height());
    for (int row = 0; row < nav->count(); ++row) nav->item(row)->setSizeHint(item);
    updateGeometry();
}

void StudioTabs::_sync_nav_buttons() {
    const int shown = stack->currentIndex();
    for (int row = 0; row < _nav_buttons.size(); ++row) {
        _nav_buttons[row]->setChecked(_visible_indices[row] == shown);
    }
}

void StudioTabs::_nav_row_changed(int row) {
    if (row < 0 || row >= _visible_indices.size()) return;
    stack->setCurrentIndex(_visible_indices[row]);
}

void StudioTabs::_group_changed(int) { _rebuild_nav(); }

void StudioTabs::_changed(int index) {
    if (index < 0 || index >= _entries.size()) return;
    const QString group = _entries[index].group;
    if (group != currentGroup()) {
        // The chooser's change rebuilds the list for the page's group, which selects its row.
        group_select->setCurrentIndex(group_select->findData(group));
    } else {
        const int row = int(_visible_indices.indexOf(index));
        if (row >= 0 && nav->currentRow() != row) {
            const QSignalBlocker blocker(nav);
            nav->setCurrentRow(row);
        }
    }
    _sync_nav_buttons();
    emit currentChanged(index);
}

}  // namespace orvel
