/*
 * Breaks a row of widgets into lines when the width runs out, and lets check boxes and buttons
 * wrap their own labels. The layout first fills lines by size hints, then widens the widgets, and
 * only then asks for the height at the final width, which is where the wrapping widgets answer
 * with more lines. Those widgets measure their text with the same flags and side widths that their
 * painting uses. Measuring and painting have to change together, or wrapped lines are cut or
 * misplaced.
 */
#include "app/ui/page/wrapping_widgets.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

#include <algorithm>

namespace orvel {

// ---- FlowLayout ------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setSpacing(spacing);
    // Without a parent the layout is meant to sit inside another one, whose margins already apply.
    if (!parent) setContentsMargins(0, 0, 0, 0);
}

// The items belong to the layout and QLayout does not delete them; deleting an item leaves its
// widget alone.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
    // QLayout's contract: nullptr past the end, which is also what stops the destructor's loop.
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    // The widest single widget: anything narrower cuts it.
    QSize size;
    // Width and height grow separately: 80x20 and 50x30 together give 80x30.
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        // The gap is added before each shown item but the first: three of 50 with a spacing of 6
        // make 162. Hidden items take neither width nor gap.
        width += item->sizeHint().width() + (shown++ ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

// Returns the height the items need at the width of `rect`, margins included. With `apply` false
// nothing moves, so the same pass serves for measuring and for placing.
int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    // Lines of widgets at their preferred widths; each line then shares what it has left
    // among its widgets, so that a row of buttons fills the width as a box layout would.
    QList<QList<Placed>> lines(1);
    int used = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        QSize size = item->sizeHint().boundedTo(item->maximumSize());
        // An item wider than the area is narrowed to it and so ends up on a line of its own.
        size.setWidth(std::min(size.width(), area.width()));
        // A line that is still empty takes its item in any case, so no blank line arises. At width
        // 200 and spacing 6, items of 90, 90 and 50 break before the third: 90 + 6 + 90 = 186
        // fits, 186 + 6 + 50 = 242 does not.
        if (!lines.last().isEmpty() && used + spacing() + size.width() > area.width()) {
            lines.append(QList<Placed>());
            used = 0;
        }
        used += (lines.last().isEmpty() ? 0 : spacing()) + size.width();
        lines.last().append({item, size});
    }
    int y = area.y();
    for (QList<Placed>& line : lines) {
        if (line.isEmpty()) continue;
        int width = spacing() * int(line.size() - 1);
        for (const Placed& placed : std::as_const(line)) width += placed.size.width();
        const int spare = std::max(0, area.width() - width);
        int x = area.x();
        int line_height = 0;
        for (int k = 0; k < line.size(); ++k) {
            Placed& placed = line[k];
            // The pixels left by the division go one each to the first items, so the line fills
            // exactly: 14 spare among three gives 5, 5 and 4.
            const int share = spare / int(line.size()) + (k < spare % int(line.size()) ? 1 : 0);
            // What a maximum width cuts off is not handed to the neighbours; such a line ends
            // short of the edge.
            placed.size.setWidth(std::min(placed.size.width() + share, placed.item->maximumSize().width()));
            // Asked only after the widening, since a wider widget may need fewer text lines.
            if (placed.item->hasHeightForWidth()) placed.size.setHeight(placed.item->heightForWidth(placed.size.width()));
            line_height = std::max(line_height, placed.size.height());
        }
        for (const Placed& placed : std::as_const(line)) {
            // The whole line shares the height of its tallest item, so buttons side by side match.
            if (apply) placed.item->setGeometry(QRect(QPoint(x, y), QSize(placed.size.width(), line_height)));
            x += placed.size.width() + spacing();
        }
        y += line_height + spacing();
    }
    const QMargins margins = contentsMargins();
    // The loop adds a gap after the last line too, taken back here. The top margin is already in
    // `y`: without margins, two lines of 30 and a spacing of 6 leave y 72 below the top, and 66 is
    // returned.
    return y - spacing() - rect.y() + margins.bottom();
}

// ---- WrappingCheckBox ------------------------------------------------------------------------

namespace {
constexpr int TEXT_FLAGS = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
}

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts call heightForWidth only when the policy says so; without the flag the box would
    // keep its one-line height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::_indicator_room() const {
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::_text_rect(int width) const {
    // At least 20 pixels remain for the text even when the box is narrower than its indicator. The
    // height of 10000 is just ample room for the lines to be counted in.
    const int room = std::max(20, width - _indicator_room());
    return fontMetrics().boundingRect(QRect(0, 0, room, 10000), TEXT_FLAGS, text());
}

QSize WrappingCheckBox::sizeHint() const {
    const QSize one_line = QCheckBox::sizeHint();
    return {one_line.width(), heightForWidth(one_line.width())};
}

QSize WrappingCheckBox::minimumSizeHint() const {
    // The longest word on a line of its own.
    int widest = 0;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    }
    // The height is that of one line; the wrapped height depends on the width and comes from
    // heightForWidth.
    return {_indicator_room() + widest + 2, QCheckBox::minimumSizeHint().height()};
}

int WrappingCheckBox::heightForWidth(int width) const {
    // The 4 are the 2 pixels that painting leaves above and below the text: three lines measuring
    // 48 need 52. A short label never makes the box lower than a standard one.
    return std::max(QCheckBox::sizeHint().height(), _text_rect(width).height() + 4);
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The indicator drawn alone, level with the first line; the text wrapped beside it.
    const QString label = option.text;
    // Cleared so that the style draws no label of its own under the wrapped one.
    option.text.clear();
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // The style centres the indicator in the rectangle it is given, so the full height would put
    // it beside the middle of a long text. One-line height keeps it at the top.
    option.rect = QRect(indicator.x(), 0, indicator.width() + indicator.x(), QCheckBox::sizeHint().height());
    painter.drawControl(QStyle::CE_CheckBox, option);
    const QRect text_rect(_indicator_room(), 2, width() - _indicator_room(), height() - 4);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Measured with vertical centring but drawn from the top; the vertical alignment does not
    // change where lines break.
    painter.drawText(text_rect, (TEXT_FLAGS & ~Qt::AlignVCenter) | Qt::AlignTop, label);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = text_rect.adjusted(-2, -1, 2, 1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// The full rectangle reacts to clicks, wrapped lines included, instead of the click area the style
// reports.
bool WrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

// ---- WrappingButton --------------------------------------------------------------------------

WrappingButton::WrappingButton(const QIcon& icon, const QString& text, QWidget* parent) : QPushButton(icon, text, parent) {
    // Not fixed in height: a fixed policy caps the height at the one-line size hint, and the
    // layout would cut the wrapped lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingButton::_chrome() const {
    // The style's measure of an empty button, whatever the present size: the wrapped height a
    // layout asks for before the first showing is the height the painting then needs.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // Asked for a content of zero width, the style answers with what it adds at the sides.
    const int frame =
        style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, fontMetrics().height()), this).width();
    // Icon width plus 4 is the same advance paintEvent makes between icon and text; the last 2 are
    // slack against an early wrap.
    return frame + (icon().isNull() ? 0 : iconSize().width() + 4) + 2;
}

int WrappingButton::_longest_word(const QString& text) const {
    int widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(word));
    }
    return widest;
}

QSize WrappingButton::sizeHint() const {
    const QSize one_line = QPushButton::sizeHint();
    return {one_line.width(), heightForWidth(one_line.width())};
}

QSize WrappingButton::minimumSizeHint() const {
    // Capped by the one-line hint, so the minimum width never exceeds the preferred one.
    return {std::min(QPushButton::sizeHint().width(), _longest_word(text()) + _chrome()),
            QPushButton::minimumSizeHint().height()};
}

int WrappingButton::heightForWidth(int width) const {
    const int one_line = QPushButton::sizeHint().height();
    const int room = std::max(20, width - _chrome());
    const int lines_height = fontMetrics().boundingRect(QRect(0, 0, room, 10000), TEXT_FLAGS, text()).height();
    // The one-line height already holds the frame and the first line, so only further lines are
    // added: 28 for one line, a font height of 16 and text measuring 48 give 28 + 32 = 60.
    return one_line + std::max(0, lines_height - fontMetrics().height());
}

void WrappingButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString label = option.text;
    // The bevel is the button without its label; icon and text follow by hand, since the style
    // would draw them on one line.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Wrapped at the width the height was measured for.
    const QRect text_room =
        fontMetrics().boundingRect(QRect(0, 0, std::max(20, width() - _chrome()), 10000), TEXT_FLAGS, label);
    // Icon and text centred together, as the style centres a one-line button.
    const int block = text_room.width() + (icon().isNull() ? 0 : iconSize().width() + 4);
    // A block of 120 in contents 200 wide starts 40 in; one that is too wide starts at the left
    // edge rather than before it.
    int x = contents.x() + std::max(0, (contents.width() - block) / 2);
    if (!icon().isNull()) {
        const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (underMouse() ? QIcon::Active : QIcon::Normal);
        const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatio(), mode, isChecked() ? QIcon::On : QIcon::Off);
        painter.drawPixmap(x, contents.center().y() - iconSize().height() / 2, pixmap);
        x += iconSize().width() + 4;
    }
    // QRect::right() is the last pixel inside, hence the + 1: contents from 10, 100 wide, end at
    // 109, and from x = 30 that leaves 80.
    const QRect text_rect(x, contents.y(), std::min(text_room.width(), contents.right() - x + 1), contents.height());
    // The lines are centred against each other within the block, and the block vertically within
    // the contents.
    style()->drawItemText(&painter, text_rect, (TEXT_FLAGS & ~Qt::AlignLeft) | Qt::AlignHCenter, option.palette,
                          isEnabled(), label, QPalette::ButtonText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace orvel
