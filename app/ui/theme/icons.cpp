/*
 * Draws icons as glyphs of an embedded font through a QIconEngine. icon() and accent_icon() wrap a
 * GlyphEngine in a QIcon; the engine loads the font at the first paint and chooses its colour at
 * each paint, from its own colours or from the two variables set by set_base and set_on_accent.
 * Those variables have no locking, so the setters belong on the thread that paints.
 */
#include "app/ui/theme/icons.h"

#include <QFontDatabase>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>

#include <utility>

Q_LOGGING_CATEGORY(lcIcons, "app.ui.icons")

// The resource compiled from the generated phosphor.qrc; a static library drops it
// unless something references its initialiser.
static void init_phosphor_resource() {
    // The macro declares an external function, so it has to be used outside any namespace; that is
    // why this function stands at global scope.
    Q_INIT_RESOURCE(phosphor);
}

namespace orvel::icons {

namespace {

bool light_base = false;
QColor on_accent_color(Qt::black);

QString phosphor_family() {
    // The static runs the lambda once, at the first call. A failure is kept as well: the empty
    // name is returned from then on, and the error is logged a single time.
    static const QString family = [] {
        init_phosphor_resource();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/orvel/icons/Phosphor-Light.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCCritical(lcIcons) << "The embedded Phosphor icon font could not be loaded; icons stay empty";
            return QString();
        }
        return families.front();
    }();
    return family;
}

class GlyphEngine final : public QIconEngine {
public:
    GlyphEngine(IconName name, QColor color, QColor active_color, bool on_accent = false)
        : name_(name), color_(std::move(color)), active_color_(std::move(active_color)), on_accent_(on_accent) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QString family = phosphor_family();
        if (family.isEmpty() || rect.isEmpty())
            return;
        QFont font(family);
        // The shorter side sets the glyph size, so a 24 by 16 rectangle gets a 16 pixel glyph,
        // centred.
        font.setPixelSize(qMax(1, qMin(rect.width(), rect.height())));
        // Another font's glyph at this code point would be a wrong picture, not an icon.
        font.setStyleStrategy(QFont::NoFontMerging);
        const char32_t code = name_.code_point();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(color_for(mode));
        painter->drawText(rect, Qt::AlignCenter, QString::fromUcs4(&code, 1));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The pixmap is allocated in device pixels but painted in logical ones: size 20 by 20 at
        // scale 2 gives 40 by 40 pixels, while paint() still receives a 20 by 20 rectangle. The
        // ratio must be set before the painter is opened.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphEngine(*this); }
    QString key() const override { return QStringLiteral("orvel.phosphor"); }
    QString iconName() override { return QString::fromLatin1(name_.name().data(), qsizetype(name_.name().size())); }
    bool isNull() override { return false; }

private:
    QColor color_for(QIcon::Mode mode) const {
        // Disabled is excluded so that an accent button still greys its glyph; it falls through to
        // the switch.
        if (on_accent_ && mode != QIcon::Disabled)
            return on_accent_color;
        switch (mode) {
        case QIcon::Disabled:
            return QColor(DISABLED);
        case QIcon::Active:
        case QIcon::Selected:
            return active_color_.isValid() ? active_color_ : active();
        case QIcon::Normal:
            break;
        }
        return color_.isValid() ? color_ : foreground();
    }

    IconName name_;
    QColor color_;
    QColor active_color_;
    bool on_accent_ = false;
};

}  // namespace

void set_base(QStringView base) {
    // Any name other than "light" counts as dark.
    light_base = base == u"light";
}

QColor foreground() {
    return QColor(light_base ? LIGHT_FOREGROUND : FOREGROUND);
}

void set_on_accent(const QColor& color) {
    on_accent_color = color;
}

QColor active() {
    return QColor(light_base ? LIGHT_ACCENT : ACCENT);
}

}  // namespace orvel::icons

namespace orvel {

QIcon icon(icons::IconName name, const QColor& color, const QColor& active_color) {
    // QIcon takes ownership of the engine.
    return QIcon(new icons::GlyphEngine(name, color, active_color));
}

QIcon accent_icon(icons::IconName name) {
    // The two invalid colours are never read, because the flag decides every state except
    // disabled.
    return QIcon(new icons::GlyphEngine(name, QColor(), QColor(), true));
}

}  // namespace orvel
