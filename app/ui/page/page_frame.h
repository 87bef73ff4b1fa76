#pragma once

#include "app/ui/page/wrapping_widgets.h"

#include <QIcon>
#include <QLatin1StringView>
#include <QPushButton>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace orvel {

// The frame every story-world page shares: margins 14, 14, 14 and 12 px with 9 px spacing,
// a caption in capitals (`panelEyebrow`), an optional word-wrapped hint (`contextHint`) and
// the empty-list hint (`emptyStateHint`). The page adds its own widgets to `layout` below.
// Every text is plain: none of it is read as markup.
struct PageFrame {
    QVBoxLayout* layout = nullptr;
    QLabel* caption = nullptr;
    QLabel* hint = nullptr;  // nullptr when the page has none
    QLabel* empty_hint = nullptr;
};

PageFrame make_page_frame(QWidget* page, const QString& caption, const QString& hint,
                          const QString& empty_text);

// The body of a page that scrolls, so that it fits the narrow studio dock: a frameless,
// resizing scroll area (named `scroll_name` when given) fills `page` and holds the returned
// widget, which the page lays out.
QWidget* make_scrolling_body(QWidget* page, QLatin1StringView scroll_name = {});

// A page's button that fits a narrow dock: it may shrink below its text, which then wraps
// onto further lines; while it is too narrow even for its longest word it shows its icon
// only, the text moving to its tool tip and accessible name (a cut word would say nothing).
class CompactButton : public WrappingButton {
    Q_OBJECT

public:
    CompactButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    const QString& full_text() const { return text_; }
    // Changes the text the button shows whenever it fits (a busy label, for example).
    void set_full_text(const QString& text);
    // The width its text needs on one line, also while the icon stands alone: a layout with
    // room to spare gives the text back.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Measures what the whole text needs, on one line and wrapped at its longest word.
    void _measure();
    void _fit(int width);

    QString text_;
    int full_width_ = 0;
    int wrapped_width_ = 0;
};

}  // namespace orvel
