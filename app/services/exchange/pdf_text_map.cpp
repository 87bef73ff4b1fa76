/*
 * Adds text entries to a finished PDF for glyphs that print but cannot be searched or copied. The
 * whole file is read into memory and split into numbered objects. The fonts named by the caller
 * are picked out, and the page contents are scanned for glyph codes their ToUnicode maps lack.
 * Those codes are paired by position with the characters the caller says it drew, so both sides
 * must run in the same order. The enlarged maps are then appended as an incremental update, and
 * nothing is written until the whole update has been built.
 */
#include "app/services/exchange/pdf_text_map.h"

#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

namespace orvel {

// Walks the name table by hand: a 6-byte header, then 12-byte records. The first usable record
// with name id 6 wins, in table order; a record whose string would run past the table is passed
// over.
QByteArray postscript_name(const QRawFont& font) {
    const QByteArray table = font.fontTable("name");
    if (table.size() < 6) return {};
    // Reads past the end give 0, so a truncated table cannot cause an access outside it.
    const auto u16 = [&table](qsizetype at) {
        return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : quint16(0);
    };
    const int count = u16(2);
    const int strings = u16(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size()) break;
        if (u16(record + 6) != 6) continue;
        const int platform = u16(record);
        // A record's string offset counts from the start of the string storage, not from the start
        // of the table.
        const qsizetype length = u16(record + 8), offset = strings + qsizetype(u16(record + 10));
        if (offset + length > table.size()) continue;
        const QByteArray raw = table.mid(offset, length);
        if (platform == 1) return raw;
        if (platform == 3 || platform == 0) {
            // These platforms store UTF-16BE. Keeping the second byte of each pair turns 00 41
            // into "A", which is enough because PostScript names are ASCII.
            QByteArray out;
            for (qsizetype c = 0; c + 1 < raw.size(); c += 2) out += raw.at(c + 1);
            return out;
        }
    }
    return {};
}

namespace {

// The written file's objects, as the toolkit's PDF writer lays them out: "N 0 obj" at the
// start of a line, "endobj" after it; no object streams, one classic cross-reference table.
struct PdfFile {
    // Kept whole after parsing, since the update's offsets, the old trailer and the rollback
    // length are all taken from it.
    QByteArray bytes;
    QHash<int, QByteArray> objects;  // number -> the text between "obj" and "endobj"

    explicit PdfFile(QByteArray data) : bytes(std::move(data)) {
        static const QRegularExpression header(QStringLiteral("(?:^|\\n)(\\d+) 0 obj"));
        // Latin-1 gives one character per byte, so match positions in the string are also valid
        // positions in `bytes`, even across binary streams.
        const QString latin = QString::fromLatin1(bytes);
        for (auto it = header.globalMatch(latin); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype start = match.capturedEnd();
            const qsizetype end = bytes.indexOf("endobj", start);
            if (end < 0) break;
            objects.insert(match.captured(1).toInt(), bytes.mid(start, end - start));
        }
    }

    // The number of the object an entry of a dictionary refers to ("/Key N 0 R").
    static int reference(const QByteArray& object, const char* key) {
        // Returns -1 when the entry is absent. No object has that number, so looking it up gives
        // an empty object and callers need no separate check.
        const QRegularExpression pattern(QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(QLatin1String(key)));
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(object));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // The stream of an object, inflated when it is compressed.
    std::optional<QByteArray> stream(int number) const {
        const QByteArray object = objects.value(number);
        qsizetype start = object.indexOf("stream");
        const qsizetype end = object.lastIndexOf("endstream");
        if (start < 0 || end < start) return std::nullopt;
        start += 6;
        // The line end after the keyword, LF or CR LF, is not part of the data.
        if (start < end && object.at(start) == '\r') ++start;
        if (start < end && object.at(start) == '\n') ++start;
        QByteArray data = object.mid(start, end - start);
        // Only the part before the data is searched for the filter name, so matching bytes inside
        // the stream have no effect.
        if (!object.left(start).contains("/FlateDecode")) return data;
        // qUncompress wants the size first; it grows its buffer when the guess is short.
        QByteArray sized(4, '\0');
        // The guess is eight times the compressed size plus 1024, capped at 64 MiB: 1000 bytes
        // give 9024. It is written big-endian, as qUncompress expects.
        qToBigEndian<quint32>(quint32(std::min<qsizetype>(data.size() * 8 + 1024, 64 * 1024 * 1024)), sized.data());
        const QByteArray inflated = qUncompress(sized + data);
        if (inflated.isEmpty() && !data.isEmpty()) return std::nullopt;
        return inflated;
    }
};

// The glyph ids a ToUnicode map names.
QSet<uint> mapped_glyphs(const QByteArray& cmap) {
    // Range and single-character sections may alternate, so each round takes whichever keyword
    // comes first and resumes at the end of that section.
    QSet<uint> out;
    static const QRegularExpression range(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(?:<[0-9A-Fa-f]+>|\\[)"));
    static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<[0-9A-Fa-f]+>"));
    const QString text = QString::fromLatin1(cmap);
    qsizetype at = 0;
    while (true) {
        const qsizetype ranges = text.indexOf(QLatin1String("beginbfrange"), at);
        const qsizetype chars = text.indexOf(QLatin1String("beginbfchar"), at);
        if (ranges < 0 && chars < 0) break;
        const bool is_range = ranges >= 0 && (chars < 0 || ranges < chars);
        const qsizetype begin = is_range ? ranges : chars;
        const qsizetype end = text.indexOf(QLatin1String(is_range ? "endbfrange" : "endbfchar"), begin);
        if (end < 0) break;
        const QString block = text.mid(begin, end - begin);
        if (is_range) {
            for (auto it = range.globalMatch(block); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                const uint from = match.captured(1).toUInt(nullptr, 16), to = match.captured(2).toUInt(nullptr, 16);
                // Both ends are included: <0003> <0005> adds 3, 4 and 5. The cap of 0x10000 glyphs
                // per range also ends the loop when `to` is the largest uint, where `glyph <= to`
                // would always hold.
                for (uint glyph = from; glyph <= to && glyph - from < 0x10000; ++glyph) out.insert(glyph);
            }
        } else {
            for (auto it = single.globalMatch(block); it.hasNext();) out.insert(it.next().captured(1).toUInt(nullptr, 16));
        }
        at = end;
    }
    return out;
}

// Characters beyond the BMP become a surrogate pair: U+1F600 gives D83DDE00. Each unit is padded
// to four digits, as a ToUnicode target requires.
QByteArray utf16_hex(char32_t c) {
    const QString text = QString::fromUcs4(&c, 1);
    QByteArray out;
    for (const QChar unit : text) out += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

}  // namespace

// The lists in `drawn` must follow page order and, within a page, the order of the content stream,
// because glyphs carry no other link to their characters. False is returned both when there is
// nothing to add and when the file cannot be read, understood or written.
bool add_astral_text(const QString& path, const AstralGlyphs& drawn) {
    if (drawn.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    PdfFile pdf(file.readAll());
    file.close();

    // The embedded fonts: resource object -> its PostScript name and ToUnicode map.
    struct Font {
        QByteArray name;
        int to_unicode = -1;
        QSet<uint> mapped;
        // In drawing order with repeats kept; removing duplicates would break the pairing with the
        // caller's characters.
        QList<uint> unmapped_drawn;
    };
    QHash<int, Font> fonts;
    static const QRegularExpression base_font(QStringLiteral("/BaseFont\\s*/([^\\s/<>\\[\\]]+)"));
    for (auto it = pdf.objects.cbegin(); it != pdf.objects.cend(); ++it) {
        if (!it.value().contains("/Subtype /Type0")) continue;
        const QRegularExpressionMatch name = base_font.match(QString::fromLatin1(it.value()));
        const int map = PdfFile::reference(it.value(), "ToUnicode");
        // The name has to equal a key of `drawn` exactly. Fonts left out here are ignored by the
        // page scan too.
        if (!name.hasMatch() || map < 0 || !drawn.contains(name.captured(1).toLatin1())) continue;
        const std::optional<QByteArray> cmap = pdf.stream(map);
        if (!cmap) continue;
        fonts.insert(it.key(), {name.captured(1).toLatin1(), map, mapped_glyphs(*cmap), {}});
    }
    if (fonts.isEmpty()) return false;

    // The glyphs each page draws, page by page in the order of the page tree.
    static const QRegularExpression kid(QStringLiteral("(\\d+)\\s+0\\s+R"));
    static const QRegularExpression font_entry(QStringLiteral("/(\\S+)\\s+(\\d+)\\s+0\\s+R"));
    static const QRegularExpression operation(QStringLiteral("/(\\S+)\\s+[-\\d.]+\\s+Tf|<([0-9A-Fa-f]*)>\\s*Tj|TJ"));
    // Without a catalogue this stays -1, the page tree below comes out empty, no /Kids is found
    // and the file is left alone.
    int pages_object = -1;
    for (auto it = pdf.objects.cbegin(); it != pdf.objects.cend(); ++it)
        if (it.value().contains("/Type /Catalog")) pages_object = PdfFile::reference(it.value(), "Pages");
    const QByteArray pages = pdf.objects.value(pages_object);
    const qsizetype kids_at = pages.indexOf("/Kids");
    if (kids_at < 0) return false;
    const QByteArray kids = pages.mid(kids_at, pages.indexOf(']', kids_at) - kids_at);
    for (auto it = kid.globalMatch(QString::fromLatin1(kids)); it.hasNext();) {
        const QByteArray page = pdf.objects.value(it.next().captured(1).toInt());
        if (!page.contains("/Type /Page")) return false;  // a nested page tree: not this writer's
        const QByteArray resources = pdf.objects.value(PdfFile::reference(page, "Resources"));
        // Resource names belong to a page, so the map from name to font object is rebuilt for each
        // one.
        QHash<QString, int> by_name;
        const qsizetype fonts_at = resources.indexOf("/Font");
        if (fonts_at >= 0) {
            const QByteArray entries = resources.mid(fonts_at + 5, resources.indexOf(">>", fonts_at) - fonts_at - 5);
            for (auto entry = font_entry.globalMatch(QString::fromLatin1(entries)); entry.hasNext();) {
                const QRegularExpressionMatch match = entry.next();
                by_name.insert(match.captured(1), match.captured(2).toInt());
            }
        }
        const std::optional<QByteArray> content = pdf.stream(PdfFile::reference(page, "Contents"));
        if (!content) return false;
        // Points into `fonts`, which must not gain or lose entries during the scan. It starts as
        // null on each page, so a font chosen on one page does not carry over to the next.
        Font* current = nullptr;
        for (auto op = operation.globalMatch(QString::fromLatin1(*content)); op.hasNext();) {
            const QRegularExpressionMatch match = op.next();
            if (match.captured(0) == u"TJ") return false;  // glyph arrays: not this writer's form
            if (match.capturedLength(1) > 0) {
                // A font that was not collected above resets `current` to null, and its strings
                // are then skipped.
                const auto found = fonts.find(by_name.value(match.captured(1), -1));
                current = found == fonts.end() ? nullptr : &found.value();
                continue;
            }
            if (!current) continue;
            const QString hex = match.captured(2);
            // Each glyph code is four hex digits: <00030012> draws glyphs 3 and 0x12.
            for (qsizetype g = 0; g + 4 <= hex.size(); g += 4) {
                const uint glyph = hex.mid(g, 4).toUInt(nullptr, 16);
                if (!current->mapped.contains(glyph)) current->unmapped_drawn << glyph;
            }
        }
    }

    // Fonts whose unmapped glyphs are exactly the listed characters, one for one.
    QByteArray update;
    QList<QPair<int, qsizetype>> written;  // object, offset in the file
    // One more than the file size, because a line feed goes before the update: after a 5000-byte
    // file the first new object starts at 5001.
    qsizetype offset = pdf.bytes.size() + 1;
    for (auto it = fonts.cbegin(); it != fonts.cend(); ++it) {
        const QList<char32_t>& characters = drawn.value(it->name);
        // With unequal counts there is no telling which glyph belongs to which character, so the
        // font is skipped rather than given wrong text.
        if (it->unmapped_drawn.size() != characters.size() || characters.isEmpty()) continue;
        QHash<uint, char32_t> text;
        bool consistent = true;
        for (qsizetype i = 0; i < characters.size() && consistent; ++i) {
            const auto known = text.constFind(it->unmapped_drawn.at(i));
            // A repeated glyph must stand for the same character each time. Glyphs 7, 9, 7 drawn
            // for A, B, A pass; for A, B, C the font is skipped. Two glyphs sharing one character
            // are accepted.
            consistent = known == text.constEnd() || *known == characters.at(i);
            text.insert(it->unmapped_drawn.at(i), characters.at(i));
        }
        if (!consistent) continue;
        QByteArray entries;
        int in_block = 0;
        QList<uint> glyphs = text.keys();
        // Hash order is arbitrary; sorting makes the entries come out in ascending glyph order.
        std::sort(glyphs.begin(), glyphs.end());
        for (const uint glyph : glyphs) {
            // A CMap section may hold at most 100 entries. The count written here can be too high
            // for the last section: 250 glyphs give three headers of 100, and the third is
            // corrected to 50 after the loop.
            if (in_block == 0) entries += QByteArray::number(std::min<qsizetype>(100, glyphs.size())) + " beginbfchar\n";
            entries += '<' + QByteArray::number(glyph, 16).rightJustified(4, '0').toUpper() + "> <" + utf16_hex(text.value(glyph)) +
                       ">\n";
            if (++in_block == 100) {
                entries += "endbfchar\n";
                in_block = 0;
            }
        }
        if (in_block > 0) {
            // The count of the last block is the number of its entries.
            const qsizetype last = entries.lastIndexOf(" beginbfchar\n");
            const qsizetype line = entries.lastIndexOf('\n', last) + 1;
            entries.replace(line, last - line, QByteArray::number(in_block));
            entries += "endbfchar\n";
        }
        // This stream was already read successfully when the font was collected, and `pdf` has not
        // changed since, so the optional holds a value.
        QByteArray cmap = *pdf.stream(it->to_unicode);
        const qsizetype end = cmap.lastIndexOf("endcmap");
        if (end < 0) continue;
        cmap.insert(end, entries);
        // Reusing the object number makes this copy replace the old map without touching the font
        // that refers to it. It is stored uncompressed, so no filter is named.
        const QByteArray object = QByteArray::number(it->to_unicode) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size()) +
                                  " >>\nstream\n" + cmap + "\nendstream\nendobj\n";
        // The offset must be recorded before the object is added to `update`, while its size still
        // marks where the object begins.
        written.append({it->to_unicode, offset + update.size()});
        update += object;
    }
    if (written.isEmpty()) return false;

    // The cross-reference section of the update and its trailer, pointing back to the first.
    static const QRegularExpression trailer_entry(QStringLiteral("/(Size|Root|Info)\\s+(\\d+(?:\\s+0\\s+R)?)"));
    const qsizetype trailer_at = pdf.bytes.lastIndexOf("trailer");
    const qsizetype startxref_at = pdf.bytes.lastIndexOf("startxref");
    if (trailer_at < 0 || startxref_at < trailer_at) return false;
    QHash<QString, QString> trailer;
    for (auto it = trailer_entry.globalMatch(QString::fromLatin1(pdf.bytes.mid(trailer_at, startxref_at - trailer_at))); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        trailer.insert(match.captured(1), match.captured(2));
    }
    // The first line after the 9-character keyword is the offset of the existing cross-reference
    // table, which becomes /Prev so readers can still find the unchanged objects.
    const QByteArray previous = pdf.bytes.mid(startxref_at + 9).trimmed().split('\n').value(0).trimmed();
    if (!trailer.contains(QStringLiteral("Size")) || !trailer.contains(QStringLiteral("Root")) || previous.isEmpty()) return false;
    // Fonts were visited in hash order; the cross-reference sections should list object numbers in
    // ascending order.
    std::sort(written.begin(), written.end());
    QByteArray xref = "xref\n";
    for (const auto& [number, at] : written)
        xref += QByteArray::number(number) + " 1\n" + QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    // /Size carries over unchanged because the update introduces no new object numbers.
    xref += "trailer\n<< /Size " + trailer.value(QStringLiteral("Size")).toLatin1() + " /Root " +
            trailer.value(QStringLiteral("Root")).toLatin1();
    if (trailer.contains(QStringLiteral("Info"))) xref += " /Info " + trailer.value(QStringLiteral("Info")).toLatin1();
    // The new table directly follows the updated objects, so its offset is the start of the update
    // plus the length of those objects.
    xref += " /Prev " + previous + " >>\nstartxref\n" + QByteArray::number(offset + update.size()) + "\n%%EOF\n";

    // Append mode leaves the existing bytes in place, which keeps the old offsets valid.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const QByteArray appended = '\n' + update + xref;
    if (file.write(appended) == appended.size() && file.flush()) return true;
    // A short write (a full disk) leaves the file as the writer made it.
    file.resize(pdf.bytes.size());
    return false;
}

}  // namespace orvel
