#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace orvel {

// The book cover as the author designs it: a background (a gradient, or a picture that can be
// zoomed and moved), freehand strokes, the title, the author's line and an age badge.
//
// The cover keeps the proportions of the printed file: its area is the largest rectangle of
// COVER_SIZE's proportions inside the widget (4 pixels of margin), centred, and the saved PNG
// is exactly that area painted again at COVER_SIZE, every size scaled by one factor. Strokes
// are kept in the widget's pixel coordinates.
class CoverCanvas : public QWidget {
    Q_OBJECT

public:
    // The printed cover in pixels.
    static constexpr QSize COVER_SIZE{2400, 3405};

    // Font and badge sizes for a cover drawn `width` pixels wide (the cover area plus 8).
    struct Metrics {
        int title_points = 0;
        int author_points = 0;
        int badge_side = 0;
        int badge_points = 0;
    };
    static Metrics metrics(int width, int title_size);
    // The cover area inside a widget rectangle.
    static QRect cover_rect(const QRect& widget_rect);

    explicit CoverCanvas(QWidget* parent = nullptr);

    QImage background;
    QString title = QStringLiteral("Название книги");
    QString author = QStringLiteral("Имя автора");
    QList<QList<QPoint>> strokes;
    int background_zoom = 100;  // 100..250
    int background_x = 0;       // -100 (left edge) .. 100 (right edge)
    int background_y = 0;       // -100 (top edge) .. 100 (bottom edge)
    int title_size = 44;        // 24..80
    QString age_rating;         // empty: no badge

    // True when the file reads as a picture, which then replaces the background.
    bool set_background(const QString& path);
    // Same for a picture already in memory (a screenshot); a null image is refused.
    bool set_background_image(const QImage& image);
    void clear_drawing();
    // The cover at COVER_SIZE as it is drawn now.
    QImage render_cover() const;
    // Writes render_cover() as a PNG file through the atomic write. False, with the reason in
    // `error` when given, when nothing was written.
    bool save_png(const QString& path, QString* error = nullptr) const;

    // The stroke being drawn, an index into `strokes`.
    std::optional<qsizetype> active_stroke;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Draws the cover whose area is `area` in the painter's coordinates (widget pixels);
    // `for_file` paints the background from the full picture instead of the screen's copy.
    void paint_cover(QPainter& painter, const QRectF& area, bool for_file) const;
    // The background scaled to cover the zoomed area, and the area-sized window of that
    // scaled picture that the position controls choose.
    QSize background_scaled_size(const QSizeF& area) const;
    QRectF background_window(const QSizeF& area) const;

    // The scaled background of the last paint, with what it was scaled for: repainting while
    // the author draws must not scale a large picture again.
    mutable QImage scaled_cache_;
    mutable QSize scaled_for_;
    mutable qint64 scaled_key_ = 0;
};

}  // namespace orvel
