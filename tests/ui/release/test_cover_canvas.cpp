/*
 * Drives the cover canvas through its public fields and checks the cover it produces. Layout is
 * tested in widget pixels, the result in pixels of the 2400 × 3405 cover, and much of the work
 * here is converting between the two. Background framing is judged on the rendered image by
 * sampling coloured quarters. Saved files are read back by a separate decoder, which reports the
 * box that a given colour occupies, so the file itself is tested and not the canvas's own view of
 * it. Mouse input, refused backgrounds and failed saves complete the cases.
 */
#include "app/ui/release/cover_canvas.h"
#include "ui/support/image_peer.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using orvel::CoverCanvas;
using orvel::test::read_with_pillow;

namespace {

// A picture of the cover's proportions in four coloured quarters.
QImage quarters(QSize size = QSize(480, 681)) {
    // A new QImage has undefined pixels, so the four rectangles must cover all of it. With an odd
    // height the lower ones take the spare row: 681 splits into 340 and 341.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int half_w = size.width() / 2;
    const int half_h = size.height() / 2;
    painter.fillRect(0, 0, half_w, half_h, Qt::red);
    painter.fillRect(half_w, 0, size.width() - half_w, half_h, Qt::green);
    painter.fillRect(0, half_h, half_w, size.height() - half_h, Qt::blue);
    painter.fillRect(half_w, half_h, size.width() - half_w, size.height() - half_h, Qt::yellow);
    return image;
}

// The dominant channel of a pixel: "r", "g", "b" or "y" (red and green together).
QString hue(QRgb pixel) {
    // The limits are loose because the canvas darkens its background: a full channel of 255 comes
    // out near 190. Channels between 60 and 100 match no colour, so a blended pixel gives "?" and
    // fails the comparison.
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (r > 100 && g > 100 && b < 60) return QStringLiteral("y");
    if (r > 100 && g < 60 && b < 60) return QStringLiteral("r");
    if (g > 100 && r < 60 && b < 60) return QStringLiteral("g");
    if (b > 100 && r < 60 && g < 60) return QStringLiteral("b");
    return QStringLiteral("?");
}

}  // namespace

class TestCoverCanvas : public QObject {
    Q_OBJECT

private slots:
    void sizes_follow_the_width_data();
    void sizes_follow_the_width();
    void cover_area_keeps_the_print_proportions();
    void zoom_and_position_choose_the_window();
    void saved_cover_is_undistorted_data();
    void saved_cover_is_undistorted();
    void badge_is_round_and_the_cover_stays_framed();
    void mouse_draws_strokes_and_clearing_keeps_the_background();
    void unreadable_backgrounds_are_refused();
    void failed_save_says_why();
};

void TestCoverCanvas::sizes_follow_the_width_data() {
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<int>("title_size");
    QTest::addColumn<QList<int>>("expected");  // title, author, badge side, badge text
    QTest::newRow("400 wide") << QSize(400, 600) << 44 << QList<int>{44, 14, 44, 11};
    // The height limits this one: 352 * 2400 / 3405 gives a cover 248 wide, so w is 256. The title
    // shrinks in step, 44 * 256 / 400 being about 28, while the other three sizes rest on their
    // lower limits.
    QTest::newRow("narrowest") << QSize(260, 360) << 44 << QList<int>{28, 10, 34, 9};
    QTest::newRow("narrowest, small title") << QSize(260, 360) << 24 << QList<int>{15, 10, 34, 9};
    QTest::newRow("large title") << QSize(400, 600) << 80 << QList<int>{80, 14, 44, 11};
    // Here w is 100, and 24 * 100 / 400 would be 6 points; the title stops at 12.
    QTest::newRow("title floor") << QSize(100, 140) << 24 << QList<int>{12, 10, 34, 9};
}

void TestCoverCanvas::sizes_follow_the_width() {
    QFETCH(QSize, canvas);
    QFETCH(int, title_size);
    QFETCH(QList<int>, expected);
    // cover_rect leaves 4 pixels free on each side, and metrics counts its width with them: a
    // cover of 392 gives w = 400.
    const int w = CoverCanvas::cover_rect(QRect(QPoint(0, 0), canvas)).width() + 8;
    const CoverCanvas::Metrics m = CoverCanvas::metrics(w, title_size);
    QCOMPARE((QList<int>{m.title_points, m.author_points, m.badge_side, m.badge_points}), expected);
}

void TestCoverCanvas::cover_area_keeps_the_print_proportions() {
    // Width is the limit here: 400 less the margins is 392, and the height follows as 556. The
    // spare height is shared above and below.
    const QRect tall = CoverCanvas::cover_rect(QRect(0, 0, 400, 800));
    QCOMPARE(tall.width(), 392);
    QCOMPARE(tall.height(), qRound(392 * 3405 / 2400.0));
    QVERIFY(qAbs(tall.center().y() - 400) <= 1);
    // Now the height is the limit, and the width follows as about 276.3. The check allows either
    // rounding of it.
    const QRect wide = CoverCanvas::cover_rect(QRect(0, 0, 1200, 400));
    QCOMPARE(wide.height(), 392);
    QVERIFY(qAbs(wide.width() - 392 * 2400 / 3405.0) < 1);
    QVERIFY(qAbs(wide.center().x() - 600) <= 1);
}

void TestCoverCanvas::zoom_and_position_choose_the_window() {
    CoverCanvas canvas;
    canvas.resize(400, 600);
    QVERIFY(canvas.set_background_image(quarters()));
    // The picture has the cover's proportions: at 100 % the controls move nothing.
    const QImage centred = canvas.render_cover();
    canvas.background_x = 100;
    canvas.background_y = -100;
    // The whole images are compared, so a shift of even one pixel would fail. The picture is 480 ×
    // 681, exactly a fifth of the cover each way, which leaves no surplus to move.
    QCOMPARE(canvas.render_cover(), centred);
    QCOMPARE(hue(centred.pixel(600, 850)), QStringLiteral("r"));
    QCOMPARE(hue(centred.pixel(1800, 2550)), QStringLiteral("y"));

    // At 250 % the cover shows 1 / 2.5 of the picture each way, 192 × 272.4 of its 480 × 681
    // pixels. At -100 that window starts at the top left corner and ends inside the red quarter;
    // at 100 it starts at x = 288, past the middle, and shows yellow alone.
    canvas.background_zoom = 250;
    canvas.background_x = -100;
    canvas.background_y = -100;
    QImage cover = canvas.render_cover();
    QCOMPARE(hue(cover.pixel(300, 400)), QStringLiteral("r"));
    QCOMPARE(hue(cover.pixel(2100, 3000)), QStringLiteral("r"));
    canvas.background_x = 100;
    canvas.background_y = 100;
    cover = canvas.render_cover();
    QCOMPARE(hue(cover.pixel(300, 400)), QStringLiteral("y"));
    QCOMPARE(hue(cover.pixel(2100, 3000)), QStringLiteral("y"));
    canvas.background_x = 0;
    canvas.background_y = 0;
    cover = canvas.render_cover();
    // Centred, the window starts at (144, 204.3) and one picture pixel covers 12.5 cover pixels.
    // Cover point (1100, 1600) falls on picture point (232, 332.3), just inside red, and (1300,
    // 1800) on (248, 348.3), just inside yellow.
    QCOMPARE(hue(cover.pixel(1100, 1600)), QStringLiteral("r"));
    QCOMPARE(hue(cover.pixel(1300, 1800)), QStringLiteral("y"));
}

// Widget shapes far from the cover's proportions: none of them may change the size or the shape of
// what is saved.
void TestCoverCanvas::saved_cover_is_undistorted_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("tall") << QSize(300, 900);
    QTest::newRow("much wider than tall") << QSize(1400, 380);
    QTest::newRow("narrowest") << QSize(260, 360);
}

void TestCoverCanvas::saved_cover_is_undistorted() {
    QFETCH(QSize, size);
    QTemporaryDir dir;
    CoverCanvas canvas;
    canvas.resize(size);
    // A white disc on black: any stretch makes it an ellipse, any margin moves it.
    QImage disc(600, 851, QImage::Format_RGB32);
    disc.fill(Qt::black);
    {
        // The inner scope ends the painter before the image is handed to the canvas.
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(300, 425.5), 200, 200);
    }
    QVERIFY(canvas.set_background_image(disc));
    canvas.title = QString();
    canvas.author = QString();
    const QString path = dir.filePath(QStringLiteral("cover.png"));
    QVERIFY(canvas.save_png(path));
    // Darkened white is (190, 190, 190).
    const orvel::test::PeerImage peer = read_with_pillow(path, QStringLiteral("#bebebe"));
    QVERIFY2(peer.ok, qPrintable(peer.error));
    QCOMPARE(peer.format, QStringLiteral("PNG"));
    QCOMPARE(QSize(peer.width, peer.height), QSize(2400, 3405));
    // 200 of 600 pixels: a disc 1600 pixels across in the middle of the cover.
    QVERIFY2(qAbs(peer.colour_box.width() - 1600) <= 12, qPrintable(QString::number(peer.colour_box.width())));
    // Width against height has a tighter tolerance than the size itself, because a difference
    // between them is what a stretch would cause.
    QVERIFY2(qAbs(peer.colour_box.height() - peer.colour_box.width()) <= 6,
             qPrintable(QStringLiteral("%1 × %2").arg(peer.colour_box.width()).arg(peer.colour_box.height())));
    QVERIFY(qAbs(peer.colour_box.center().x() - 1200) <= 6);
    QVERIFY(qAbs(peer.colour_box.center().y() - 1702) <= 6);
}

void TestCoverCanvas::badge_is_round_and_the_cover_stays_framed() {
    QTemporaryDir dir;
    CoverCanvas canvas;
    canvas.resize(400, 600);
    canvas.age_rating = QStringLiteral("16+");
    // Stroke points are in widget pixels, like those the mouse gives; saving has to scale them up
    // to the cover.
    canvas.strokes = {{QPoint(60, 300), QPoint(340, 300)}};
    const QString path = dir.filePath(QStringLiteral("cover.png"));
    QVERIFY(canvas.save_png(path));
    // The region is the lower right corner, reaching exactly to 2400 and 3405. The returned box is
    // in coordinates of the whole cover, as the distance to the right edge below relies on.
    const orvel::test::PeerImage badge = read_with_pillow(path, QStringLiteral("#f3efe5"), QRect(1800, 2800, 600, 605));
    QVERIFY2(badge.ok, qPrintable(badge.error));
    // The badge: 44 of the 392 pixels of the cover's width (its dark outline takes one of
    // them on each side), 12 pixels inside its corner.
    const double scale = 2400.0 / 392;
    // 42 * 2400 / 392 is about 257 pixels.
    QVERIFY2(qAbs(badge.colour_box.width() - 42 * scale) <= 12, qPrintable(QString::number(badge.colour_box.width())));
    QVERIFY(qAbs(badge.colour_box.width() - badge.colour_box.height()) <= 3);
    QVERIFY(qAbs(2400 - badge.colour_box.right() - 12 * scale) <= 10);
    // The stroke, the title and the author are on the cover too.
    QVERIFY(!read_with_pillow(path, QStringLiteral("#d5b97a")).colour_box.isEmpty());
    // The title, the author and the badge share one colour, so they are told apart by region: the
    // top for the title, and for the author a strip at the bottom that ends left of the badge.
    const QRect title = read_with_pillow(path, QStringLiteral("#f3efe5"), QRect(0, 0, 2400, 1200)).colour_box;
    QVERIFY(!title.isEmpty());
    QVERIFY(qAbs(title.center().x() - 1200) <= 20);
    QVERIFY(!read_with_pillow(path, QStringLiteral("#f3efe5"), QRect(600, 3000, 1000, 405)).colour_box.isEmpty());

    // Without an age there is no badge.
    canvas.age_rating.clear();
    // Saving again replaces the same file, so the badge found above cannot linger in it.
    QVERIFY(canvas.save_png(path));
    QVERIFY(read_with_pillow(path, QStringLiteral("#f3efe5"), QRect(1800, 2800, 600, 605)).colour_box.isEmpty());
}

void TestCoverCanvas::mouse_draws_strokes_and_clearing_keeps_the_background() {
    CoverCanvas canvas;
    canvas.resize(300, 420);
    canvas.show();
    QVERIFY(canvas.set_background_image(quarters()));
    // The right button must not start a stroke.
    QTest::mousePress(&canvas, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&canvas, Qt::RightButton, {}, QPoint(10, 10));
    QVERIFY(canvas.strokes.isEmpty());
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseMove(&canvas, QPoint(40, 50));
    QTest::mouseMove(&canvas, QPoint(60, 55));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(60, 55));
    // This move comes after the release and must not lengthen the finished stroke.
    QTest::mouseMove(&canvas, QPoint(80, 90));
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(canvas.strokes.size(), 2);
    QCOMPARE(canvas.strokes[0].first(), QPoint(20, 30));
    QCOMPARE(canvas.strokes[0].last(), QPoint(60, 55));
    QVERIFY(!canvas.strokes[0].contains(QPoint(80, 90)));
    // A click without movement is kept as a stroke of a single point.
    QCOMPARE(canvas.strokes[1], QList<QPoint>{QPoint(100, 100)});
    canvas.clear_drawing();
    QVERIFY(canvas.strokes.isEmpty());
    QVERIFY(!canvas.background.isNull());
}

void TestCoverCanvas::unreadable_backgrounds_are_refused() {
    QTemporaryDir dir;
    CoverCanvas canvas;
    QVERIFY(canvas.set_background_image(quarters()));
    // The key changes when the image is replaced or altered, so an equal key later proves that a
    // refused file left the old background in place.
    const qint64 key = canvas.background.cacheKey();
    // The name promises a PNG but the content is plain text.
    const QString text = dir.filePath(QStringLiteral("note.png"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("не картинка");
    file.close();
    // Past the toolkit's decoding limit of 128 MB: 6100 × 6100 pixels of 4 bytes.
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QImage large(6100, 6100, QImage::Format_RGB32);
        large.fill(Qt::darkGreen);
        QVERIFY(large.save(huge, "PNG"));
    }
    // Four ways to fail: not an image, too large to decode, absent, and an empty path.
    for (const QString& path : {text, huge, dir.filePath(QStringLiteral("missing.jpg")), QString()}) {
        QVERIFY2(!canvas.set_background(path), qPrintable(path));
        QCOMPARE(canvas.background.cacheKey(), key);
    }
}

void TestCoverCanvas::failed_save_says_why() {
    QTemporaryDir dir;
    CoverCanvas canvas;
    canvas.resize(300, 420);
    QString reason;
    // Missing folders are not created on the way, so the save fails. The reason argument is
    // optional; the other cases leave it out.
    QVERIFY(!canvas.save_png(dir.filePath(QStringLiteral("no/such/folder/cover.png")), &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no/such/folder/cover.png"))));
}

QTEST_MAIN(TestCoverCanvas)
#include "test_cover_canvas.moc"
