/*
 * Builds the common layout of a page, its scrolling body, and a button that trades its text for
 * its icon when space runs out. The button keeps its full text in text_, apart from what it shows
 * at the moment. _measure() derives the needed widths from it, and _fit() compares them with the
 * width from each resize, style change or new text.
 */
#include "app/ui/page/page_frame.h"

#include "app/ui/page/labels.h"
#include "app/ui/theme/object_names.h"

#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

PageFrame make_page_frame(QWidget* page, const QString& caption, const QString& hint,
                          const QString& empty_text) {
    PageFrame frame;
    frame.layout = new QVBoxLayout(page);
    frame.layout->setContentsMargins(14, 14, 14, 12);
    frame.layout->setSpacing(9);
    frame.caption = new QLabel(caption, page);
    frame.caption->setObjectName(object_names::panelEyebrow);
    frame.caption->setTextFormat(Qt::PlainText);
    frame.layout->addWidget(frame.caption);
    if (!hint.isEmpty()) {
        frame.hint = wrapped_label(hint, object_names::contextHint);
        frame.layout->addWidget(frame.hint);
    }
    frame.empty_hint = wrapped_label(empty_text, object_names::emptyStateHint);
    frame.layout->addWidget(frame.empty_hint);
    return frame;
}

QWidget* make_scrolling_body(QWidget* page, QLatin1StringView scroll_name) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    if (!scroll_name.isEmpty()) scroll->setObjectName(scroll_name);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the scroll area's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    return body;
}

CompactButton::CompactButton(const QIcon& icon, const QString& text, QWidget* parent)
    : WrappingButton(icon, text, parent), text_(text) {
    _measure();
    setMinimumWidth(icon.isNull() ? 24 : 36);
    setAccessibleName(text);
}

// The base size hint measures the text on show, which is empty while the icon stands alone. The
// full text is therefore put in for the measurement and the shown one restored after it.
void CompactButton::_measure() {
    const QString shown = text();
    setText(text_);
    full_width_ = QPushButton::sizeHint().width();
    wrapped_width_ = _longest_word(text_) + _chrome();
    setText(shown);
}

void CompactButton::_fit(int width) {
    // The style's padding at the present size decides what the longest word needs.
    wrapped_width_ = _longest_word(text_) + _chrome();
    // A button without an icon counts as fitting at any width, since hiding its text would leave
    // it blank. With an icon and a wrapped width of 90, a width of 80 hides the text and 90 brings
    // it back.
    const bool fits = width >= wrapped_width_ || icon().isNull();
    if (fits && text() != text_) {
        setText(text_);
        setToolTip(QString());
    } else if (!fits && !text().isEmpty()) {
        setText(QString());
        setToolTip(text_);
    }
}

void CompactButton::set_full_text(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    // Shown before measuring, because _measure() puts back whatever text it found. _fit() may then
    // hide it again.
    setText(text_);
    setToolTip(QString());
    _measure();
    if (width() > 0 && isVisible()) _fit(width());
    updateGeometry();
}

QSize CompactButton::sizeHint() const {
    const QSize own = QPushButton::sizeHint();
    // With the icon alone the base hint may be 36 while the text needs 140; answering 140 lets the
    // layout offer enough room to show it again.
    const int width = std::max(own.width(), full_width_);
    return {width, heightForWidth(width)};
}

void CompactButton::changeEvent(QEvent* event) {
    WrappingButton::changeEvent(event);
    if (event->type() != QEvent::StyleChange && event->type() != QEvent::FontChange) return;
    // The theme's padding and font decide what the text needs.
    _measure();
    updateGeometry();
    if (width() > 0) _fit(width());
}

void CompactButton::resizeEvent(QResizeEvent* event) {
    WrappingButton::resizeEvent(event);
    _fit(event->size().width());
}

}  // namespace orvel
