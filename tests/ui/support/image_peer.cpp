/*
 * Reads a picture's format and size, and optionally where a colour lies in it, by running a Python
 * script in a separate process. The colour and region travel as comma-separated arguments, and the
 * script answers on one or two lines of standard output that are parsed back into a PeerImage.
 */
#include "ui/support/image_peer.h"

#include <QColor>
#include <QProcess>
#include <QStringList>

namespace orvel::test {

namespace {

// Each band becomes 255 where it is close enough to the wanted value and 0 elsewhere, so
// multiplying the three keeps only pixels that match on every channel. The box is found inside the
// crop, hence the region's corner is added back.
const char* const kScript = R"PY(
import sys
from PIL import Image, ImageChops
image = Image.open(sys.argv[1])
print(image.format, image.width, image.height)
if len(sys.argv) > 2:
    r, g, b = (int(v) for v in sys.argv[2].split(','))
    x0, y0, x1, y1 = (int(v) for v in sys.argv[3].split(','))
    if x1 <= x0 or y1 <= y0:
        x0, y0, x1, y1 = 0, 0, image.width, image.height
    rgb = image.convert('RGB').crop((x0, y0, x1, y1))
    bands = [band.point(lambda v, want=want: 255 if abs(v - want) <= 24 else 0)
             for band, want in zip(rgb.split(), (r, g, b))]
    mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    box = mask.getbbox()
    print(' '.join(str(v) for v in (box[0] + x0, box[1] + y0, box[2] + x0, box[3] + y0)) if box else 'none')
)PY";

}  // namespace

PeerImage read_with_pillow(const QString& path, const QString& colour, const QRect& region) {
    QStringList args{QStringLiteral("-c"), QString::fromLatin1(kScript), path};
    if (!colour.isEmpty()) {
        const QColor c(colour);
        // QRect's right() and bottom() are inclusive while Pillow's crop ends are exclusive, hence
        // the + 1: a 5x5 region at (10, 20) is sent as "10,20,15,25".
        args << QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue())
             << QStringLiteral("%1,%2,%3,%4")
                    .arg(region.left())
                    .arg(region.top())
                    .arg(region.isEmpty() ? 0 : region.right() + 1)
                    .arg(region.isEmpty() ? 0 : region.bottom() + 1);
    }
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), args);
    PeerImage result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // A failed start or a timeout may leave nothing on standard error, so the caller still
        // gets a message.
        if (result.error.isEmpty()) result.error = QStringLiteral("/usr/bin/python3 did not run");
        return result;
    }
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    const QStringList head = lines.value(0).split(QLatin1Char(' '));
    result.ok = head.size() == 3;
    result.format = head.value(0);
    result.width = head.value(1).toInt();
    result.height = head.value(2).toInt();
    const QStringList box = lines.value(1).split(QLatin1Char(' '));
    // "none" and an absent second line both split into one part, which leaves the box empty. The -
    // 1 turns exclusive ends back: "10 20 15 25" becomes the 5x5 rectangle at (10, 20).
    if (box.size() == 4) {
        result.colour_box = QRect(QPoint(box[0].toInt(), box[1].toInt()), QPoint(box[2].toInt() - 1, box[3].toInt() - 1));
    }
    return result;
}

}  // namespace orvel::test
