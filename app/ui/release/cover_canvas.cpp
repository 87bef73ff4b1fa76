/*
 * Draws a book cover in a widget, lets the author sketch on it with the left mouse button, and
 * turns the same drawing into a large image or a PNG file. Both paintEvent and render_cover go
 * through paint_cover, which works in widget pixels; for the image the painter carries the scale.
 * The public fields are read afresh at each paint, so code that sets one directly has to call
 * update() itself. Between paints the canvas keeps just one derived thing, the background scaled
 * for the screen.
 */
#include "app/ui/release/cover_canvas.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvel {

namespace {

constexpr int kMargin = 4;
const QColor kInk(QStringLiteral("#f3efe5"));
const QColor kDark(QStringLiteral("#111714"));

// Logical dots per inch as dots per metre, for an image that must draw point sizes as the
// widget does.
int dots_per_metre(int dpi) { return qRound(dpi / 0.0254); }

}  // namespace

// Integer arithmetic with a floor for each size. Width 400 and title size 44 give 44, 14, 44 and
// 11. At width 160 the divisions give 17, 5 and 17, so the last two rise to 10 and 34; the badge
// text is taken from the raised side, 34 / 4 = 8, and rises to 9.
CoverCanvas::Metrics CoverCanvas::metrics(int width, int title_size) {
    Metrics m;
    m.title_points = std::max(12, title_size * width / 400);
    m.author_points = std::max(10, width / 28);
    m.badge_side = std::max(34, width / 9);
    m.badge_points = std::max(9, m.badge_side / 4);
    return m;
}

// A widget of 160 by 230 leaves room for 152 by 222. The width is the tighter side, so the cover
// is 152 by 215 and sits at (4, 7).
QRect CoverCanvas::cover_rect(const QRect& widget_rect) {
    const QRect room = widget_rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // A widget no larger than its margins gives an empty rectangle. Both callers that paint test
    // for it, and render_cover would otherwise divide by a zero width.
    if (room.width() <= 0 || room.height() <= 0) return QRect(room.topLeft(), QSize(0, 0));
    const QSize size = COVER_SIZE.scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.x() + (room.width() - size.width()) / 2, room.y() + (room.height() - size.height()) / 2,
                 size.width(), size.height());
}

CoverCanvas::CoverCanvas(QWidget* parent) : QWidget(parent) {
    // Narrow enough for the studio dock at its narrowest: the cover scales with its width.
    setMinimumSize(160, 230);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Painting fills the cover area alone, so Qt has to erase the rest of the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool CoverCanvas::set_background(const QString& path) {
    if (path.isEmpty()) return false;
    QImageReader reader(path);
    // Turns the picture as its orientation tag says; it has to be set before read(). A failed read
    // gives a null image, which set_background_image refuses, so the old background stays.
    reader.setAutoTransform(true);
    return set_background_image(reader.read());
}

bool CoverCanvas::set_background_image(const QImage& image) {
    if (image.isNull()) return false;
    background = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled_cache_ = QImage();
    update();
    return true;
}

void CoverCanvas::clear_drawing() {
    strokes.clear();
    // The index would point past the emptied list; a drag still in progress adds nothing until the
    // next press.
    active_stroke.reset();
    update();
}

// Expanding makes both sides reach the zoomed box, so the picture leaves no bare strip. For an
// area of 300 by 425, a square picture becomes 425 by 425 at zoom 100 and 850 by 850 at zoom 200.
QSize CoverCanvas::background_scaled_size(const QSizeF& area) const {
    const QSize box(int(area.width() * background_zoom / 100.0), int(area.height() * background_zoom / 100.0));
    return background.size().scaled(box, Qt::KeepAspectRatioByExpanding);
}

// Maps -100..100 onto the part of the scaled picture that overhangs the area. With 425 by 425 over
// 300 by 425, 125 pixels are spare across: background_x of -100, 0 and 100 gives x = 0, 62 and
// 125, while background_y changes nothing. The lower bound of 0 matters for the file, whose
// fractional height can exceed the truncated size.
QRectF CoverCanvas::background_window(const QSizeF& area) const {
    const QSize scaled = background_scaled_size(area);
    const double spare_x = std::max(0.0, scaled.width() - area.width());
    const double spare_y = std::max(0.0, scaled.height() - area.height());
    const int x = int(spare_x * (background_x + 100) / 200.0);
    const int y = int(spare_y * (background_y + 100) / 200.0);
    return QRectF(x, y, area.width(), area.height());
}

void CoverCanvas::paint_cover(QPainter& painter, const QRectF& t, bool for_file) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // metrics() expects the margins included. This stays the widget's width for the file too, so
    // the text keeps its proportion to the cover.
    const int w = int(t.width()) + 2 * kMargin;

    if (background.isNull()) {
        QLinearGradient gradient(t.topLeft(), t.bottomRight());
        gradient.setColorAt(0, QColor(QStringLiteral("#101813")));
        gradient.setColorAt(0.55, QColor(QStringLiteral("#254b37")));
        gradient.setColorAt(1, QColor(QStringLiteral("#080b0a")));
        painter.fillRect(t, gradient);
    } else {
        const QSize scaled = background_scaled_size(t.size());
        const QRectF window = background_window(t.size());
        if (for_file) {
            // From the full picture: the file is far larger than the widget.
            const double kx = double(background.width()) / scaled.width();
            // The factors lead from the scaled picture back to the full one: 1000 pixels shown as
            // 425 give about 2.35, so a window 300 wide reads about 706 source pixels.
            const double ky = double(background.height()) / scaled.height();
            painter.drawImage(t, background,
                              QRectF(window.x() * kx, window.y() * ky, window.width() * kx, window.height() * ky));
        } else {
            // The key changes with the picture, the size with the zoom or the widget. Moving the
            // background changes neither, so it reuses the copy and just shifts the window.
            const qint64 key = background.cacheKey();
            if (scaled_cache_.isNull() || scaled_for_ != scaled || scaled_key_ != key) {
                scaled_cache_ = background.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                scaled_for_ = scaled;
                scaled_key_ = key;
            }
            painter.drawImage(t.topLeft(), scaled_cache_, window.toRect());
        }
        painter.fillRect(t, QColor(0, 0, 0, 65));
    }

    QPen stroke_pen(QColor(QStringLiteral("#d5b97a")), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(stroke_pen);
    for (const QList<QPoint>& stroke : strokes) {
        // A segment needs two points, so a stroke of one point draws nothing.
        for (qsizetype i = 1; i < stroke.size(); ++i) painter.drawLine(stroke.at(i - 1), stroke.at(i));
    }

    const Metrics m = metrics(w, title_size);
    painter.setPen(kInk);
    QFont title_font(QStringLiteral("Georgia"));
    title_font.setBold(true);
    title_font.setPointSize(m.title_points);
    painter.setFont(title_font);
    painter.drawText(t.adjusted(22, 36, -22, -90), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);

    QFont author_font(QStringLiteral("Segoe UI"));
    author_font.setPointSize(m.author_points);
    painter.setFont(author_font);
    painter.drawText(t.adjusted(20, 0, -20, -30), Qt::AlignHCenter | Qt::AlignBottom, author);

    if (!age_rating.isEmpty()) {
        const double b = m.badge_side;
        const QRectF badge(t.right() - 12 - b, t.bottom() - 12 - b, b, b);
        painter.setPen(QPen(kDark, 2));
        painter.setBrush(kInk);
        painter.drawEllipse(badge);
        QFont badge_font(QStringLiteral("Segoe UI"));
        badge_font.setBold(true);
        badge_font.setPointSize(m.badge_points);
        painter.setFont(badge_font);
        painter.setPen(kDark);
        painter.drawText(badge, Qt::AlignCenter, age_rating);
    }

    // The badge leaves a light brush behind, with which drawRect would fill the whole cover.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(QStringLiteral("#59665f")), 1));
    painter.drawRect(t.adjusted(0.5, 0.5, -0.5, -0.5));
}

void CoverCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = cover_rect(rect());
    if (area.isEmpty()) return;
    paint_cover(painter, QRectF(area), false);
}

QImage CoverCanvas::render_cover() const {
    QImage image(COVER_SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(QStringLiteral("#080b0a")));
    // Point sizes must come out as on screen, so the image takes the widget's resolution.
    image.setDotsPerMeterX(dots_per_metre(logicalDpiX()));
    image.setDotsPerMeterY(dots_per_metre(logicalDpiY()));
    const QRect area = cover_rect(rect());
    if (!area.isEmpty()) {
        QPainter painter(&image);
        // One factor for both directions; the area painted is the widget's cover area with
        // the file's exact proportions (it differs from the widget's by under a pixel).
        const double scale = double(COVER_SIZE.width()) / area.width();
        // Scale first, then translate, so that the shift is in widget pixels. An area 152 wide
        // gives a factor of about 15.79 and a painted height of about 215.65 instead of 215, which
        // fills the image to its last row.
        painter.scale(scale, scale);
        painter.translate(-area.topLeft());
        paint_cover(painter, QRectF(area.topLeft(), QSizeF(area.width(), COVER_SIZE.height() / scale)), true);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

bool CoverCanvas::save_png(const QString& path, QString* error) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Encoding goes to memory first, so a failure here leaves the file at `path` untouched.
    if (!writer.write(render_cover())) {
        if (error) *error = QStringLiteral("изображение не удалось закодировать в PNG.");
        return false;
    }
    try {
        write_file_atomically(path, bytes);
    } catch (const UserError& failure) {
        if (error) *error = failure.message();
        return false;
    }
    return true;
}

void CoverCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    strokes.append({event->position().toPoint()});
    active_stroke = strokes.size() - 1;
    update();
}

void CoverCanvas::mouseMoveEvent(QMouseEvent* event) {
    // `strokes` is public and may have shrunk since the press, hence the range check.
    if (!active_stroke || *active_stroke >= strokes.size()) return;
    strokes[*active_stroke].append(event->position().toPoint());
    update();
}

void CoverCanvas::mouseReleaseEvent(QMouseEvent*) { active_stroke.reset(); }

}  // namespace orvel
