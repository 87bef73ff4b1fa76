#include "app/ui/editor/scene_layout.h"

#include <QFont>
#include <QTextDocument>
#include <QTextOption>

#include <QtGui/private/qtextdocumentlayout_p.h>

#include <optional>

namespace orvel {

namespace {

// Everything outside the text that a laid-out line depends on.
struct LayoutBasis {
    QSizeF page_size;
    QFont font;
    Qt::Alignment alignment;
    QTextOption::WrapMode wrap_mode = QTextOption::WordWrap;
    QTextOption::Flags flags;
    qreal tab_stop = 0;
    QList<QTextOption::Tab> tabs;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qreal margin = 0;
    qreal indent_width = 0;
    bool design_metrics = false;
    const QPaintDevice* device = nullptr;

    bool operator==(const LayoutBasis&) const = default;
};

class SceneDocumentLayout : public QTextDocumentLayout {
public:
    explicit SceneDocumentLayout(QTextDocument* document) : QTextDocumentLayout(document) {}

    void show_keeping(const std::function<void()>& show) {
        // Only a document some view has laid out before has lines worth keeping.
        if (document()->pageSize().width() <= 0) {
            show();
            return;
        }
        kept_ = basis();
        // Reset whatever `show` throws, so a later real relayout is never skipped.
        struct Reset {
            std::optional<LayoutBasis>& kept;
            ~Reset() { kept.reset(); }
        } reset{kept_};
        show();
    }

protected:
    void documentChanged(int from, int old_length, int length) override {
        // A whole-document call with unchanged basis is the view's page size set again:
        // the lines on hand are exactly what a new layout would make.
        if (kept_ && from == 0 && old_length == 0 && length == document()->characterCount() && basis() == *kept_) return;
        // Once anything is laid out anew the kept lines are gone, also for a call made from
        // inside this one (a scroll bar that appears narrows the page while it is laid out).
        kept_.reset();
        QTextDocumentLayout::documentChanged(from, old_length, length);
    }

private:
    LayoutBasis basis() const {
        const QTextDocument* doc = document();
        const QTextOption option = doc->defaultTextOption();
        return LayoutBasis{doc->pageSize(),
                           doc->defaultFont(),
                           option.alignment(),
                           option.wrapMode(),
                           option.flags(),
                           option.tabStopDistance(),
                           option.tabs(),
                           option.textDirection(),
                           doc->documentMargin(),
                           doc->indentWidth(),
                           doc->useDesignMetrics(),
                           paintDevice()};
    }

    std::optional<LayoutBasis> kept_;
};

}  // namespace

void use_scene_layout(QTextDocument& document) { document.setDocumentLayout(new SceneDocumentLayout(&document)); }

void show_keeping_layout(QTextDocument& document, const std::function<void()>& show) {
    if (auto* layout = dynamic_cast<SceneDocumentLayout*>(document.documentLayout()))
        layout->show_keeping(show);
    else
        show();
}

void lay_out_ahead(QTextDocument& document, const QTextDocument& shown) {
    if (shown.pageSize().width() <= 0 || !dynamic_cast<SceneDocumentLayout*>(document.documentLayout())) return;
    document.setDefaultTextOption(shown.defaultTextOption());
    document.setDocumentMargin(shown.documentMargin());
    document.setIndentWidth(shown.indentWidth());
    document.setUseDesignMetrics(shown.useDesignMetrics());
    if (const QAbstractTextDocumentLayout* view_layout = shown.documentLayout())
        document.documentLayout()->setPaintDevice(view_layout->paintDevice());
    document.setPageSize(shown.pageSize());
}

}  // namespace orvel
