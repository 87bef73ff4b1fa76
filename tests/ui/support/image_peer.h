#pragma once

#include <QRect>
#include <QString>

namespace orvel::test {

// What Debian's Pillow (through Debian's own interpreter, not the first python3 on PATH)
// reads in a picture file, sharing no code with the studio.
struct PeerImage {
    bool ok = false;
    QString error;   // Python's message when it could not read the file
    QString format;  // "PNG", "JPEG", …
    int width = 0;
    int height = 0;
    // The bounding box of the pixels within 24 of `colour` on every channel inside `region`
    // (the whole picture when empty); empty when none matches or no colour was asked for.
    QRect colour_box;
};

PeerImage read_with_pillow(const QString& path, const QString& colour = {}, const QRect& region = {});

}  // namespace orvel::test
