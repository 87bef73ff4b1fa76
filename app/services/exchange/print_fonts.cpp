/*
 * Finds the characters of a document that its own fonts cannot draw and gives them a fallback
 * font, or takes them out, before the document is printed. Planning only reads the document and
 * returns a list of edits; applying them is a separate step, so the user can be asked about lost
 * characters in between. The edits hold plain positions, so the document must not change between
 * the two steps. The search for fallback fonts keeps its results in static caches shared by all
 * callers.
 */
#include "app/services/exchange/print_fonts.h"

#include "app/services/exchange/print_layout.h"

#include <QBitArray>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace orvel {

namespace {

// Whether the PDF writer can draw the font's glyphs: outlines, and no colour tables (a
// colour emoji font has bitmaps or layers only, which print as empty space).
bool outline_font(const QRawFont& font) {
    if (!font.isValid()) return false;
    // One colour table rules the font out even if it has outlines too. Table tags are four
    // characters long, hence the trailing space in "SVG " and "CFF ".
    for (const char* table : {"CBDT", "CBLC", "sbix", "COLR", "SVG "})
        if (!font.fontTable(table).isEmpty()) return false;
    return !font.fontTable("glyf").isEmpty() || !font.fontTable("CFF ").isEmpty() || !font.fontTable("CFF2").isEmpty();
}

// Characters a font has, asked once each: a book asks about every letter it holds.
class Coverage {
public:
    // Two bits per character, because one could not tell "not asked yet" from "absent". Each array
    // covers the 65536 values below 0x10000 in 8 KB; the rarer characters above go into a hash.
    explicit Coverage(const QRawFont& font) : font_(font), known_(0x10000), has_(0x10000) {}
    bool has(char32_t c) {
        if (c < 0x10000) {
            if (!known_.testBit(int(c))) {
                known_.setBit(int(c));
                has_.setBit(int(c), font_.supportsCharacter(c));
            }
            return has_.testBit(int(c));
        }
        const auto it = astral_.constFind(c);
        if (it != astral_.constEnd()) return *it;
        return *astral_.insert(c, font_.supportsCharacter(c));
    }
    const QRawFont& font() const { return font_; }

private:
    QRawFont font_;
    QBitArray known_, has_;
    QHash<char32_t, bool> astral_;
};

// Characters that take the font of the one before them and are never missing on their
// own: variation selectors (the emoji presentation among them), joiners, tag characters.
bool follows_its_base(char32_t c) {
    return (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0xe0000 && c <= 0xe01ef);
}

}  // namespace

PrintFontPlan plan_print_fonts(const QTextDocument& document) {
    PrintFontPlan plan;
    QHash<QString, std::shared_ptr<Coverage>> fonts;
    QHash<QString, QByteArray> fallback_names;
    QSet<char32_t> missing;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            // A fragment's format may set only some font properties; resolving fills in the rest
            // from the document's default font.
            const QFont font = fragment.charFormat().font().resolve(document.defaultFont());
            // A reference into the hash. It stays valid through the fragment because nothing else
            // is inserted into `fonts` until the next one.
            std::shared_ptr<Coverage>& coverage = fonts[font.key()];
            if (!coverage) coverage = std::make_shared<Coverage>(QRawFont::fromFont(font));
            const QString text = fragment.text();
            for (qsizetype i = 0; i < text.size(); ++i) {
                char32_t c = text.at(i).unicode();
                int length = 1;
                // Only a complete pair is joined into one character; a lone surrogate is examined
                // by itself with length 1.
                if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                    length = 2;
                }
                // Counted in UTF-16 units, as QTextCursor does, and taken before `i` skips the
                // second half of a pair.
                const int position = fragment.position() + int(i);
                i += length - 1;
                // ASCII is taken as present without asking. The other two stand for a line break
                // and an embedded object, which a removal edit would delete from the document.
                if (c < 0x80 || c == QChar::LineSeparator || c == QChar::ObjectReplacementCharacter) continue;
                if (follows_its_base(c)) {
                    // Extends the edit that ends right here, so a selector shares its base's fate:
                    // an edit at 10 of length 2 and a selector at 12 become length 3. If the base
                    // needed no edit, neither does the selector.
                    if (!plan.edits.isEmpty() && plan.edits.last().position + plan.edits.last().length == position)
                        plan.edits.last().length += length;
                    continue;
                }
                if (coverage->has(c)) {
                    if (c >= 0x10000) plan.astral[postscript_name(coverage->font())] << c;
                    continue;
                }
                const QString family = monochrome_font_for(c);
                if (!family.isEmpty() && c >= 0x10000) {
                    // Copying the original font keeps size, weight and slant, so the PostScript
                    // name belongs to the face that will really be used, such as the bold one.
                    QFont fallback = font;
                    fallback.setFamilies({family});
                    QByteArray& name = fallback_names[fallback.key()];
                    if (name.isEmpty()) name = postscript_name(QRawFont::fromFont(fallback));
                    plan.astral[name] << c;
                }
                // Each missing character is listed once, in order of first appearance, but every
                // occurrence still gets its own edit with an empty family, which means removal.
                if (family.isEmpty() && !missing.contains(c)) {
                    missing.insert(c);
                    plan.missing += QString::fromUcs4(&c, 1);
                }
                // Neighbours with the same outcome share one edit: characters of length 2 at 10,
                // 12 and 14 become one edit at 10 of length 6. The paragraph separator takes up a
                // position, so an edit never crosses paragraphs.
                PrintFontEdit* last = plan.edits.isEmpty() ? nullptr : &plan.edits.last();
                if (last && last->position + last->length == position && last->family == family)
                    last->length += length;
                else
                    plan.edits.append({position, length, family});
            }
        }
    }
    return plan;
}

void apply_print_fonts(QTextDocument& document, const PrintFontPlan& plan) {
    QTextCursor cursor(&document);
    // Runs from the last edit to the first, because removing text shifts everything after it: with
    // single characters to remove at 5 and 9, taking 5 first would move the other to 8.
    for (qsizetype i = plan.edits.size() - 1; i >= 0; --i) {
        const PrintFontEdit& edit = plan.edits.at(i);
        cursor.setPosition(edit.position);
        cursor.setPosition(edit.position + edit.length, QTextCursor::KeepAnchor);
        if (edit.family.isEmpty()) {
            cursor.removeSelectedText();
        } else {
            QTextCharFormat format;
            format.setFontFamilies({edit.family});
            // Merging changes only the family and leaves size, weight and colour of the text
            // alone.
            cursor.mergeCharFormat(format);
        }
    }
}

// The first family in `order` that has the character wins; an empty result means none does. The
// lock covers the whole search because all the caches are shared.
QString monochrome_font_for(char32_t character) {
    static QMutex mutex;
    static QStringList order;
    static QHash<QString, std::shared_ptr<Coverage>> fonts;  // outline fonts only
    static QSet<QString> refused;
    static QHash<char32_t, QString> chosen;
    const QMutexLocker lock(&mutex);
    // Empty answers are remembered too, so a character that no font has costs one full search
    // only.
    if (const auto it = chosen.constFind(character); it != chosen.constEnd()) return *it;
    if (order.isEmpty()) {
        // Families known to carry symbols and emoji in black and white first, then the rest.
        const QStringList installed = QFontDatabase::families();
        for (const char* family : {"DejaVu Sans", "Noto Sans Symbols2", "Noto Sans Symbols", "Noto Emoji", "Symbola",
                                   "Segoe UI Symbol", "Segoe UI Emoji", "DejaVu Serif", "Noto Sans", "Noto Sans Math",
                                   "FreeSerif", "FreeSans"})
            if (installed.contains(QLatin1String(family))) order << QString::fromLatin1(family);
        const QSet<QString> preferred(order.cbegin(), order.cend());
        for (const QString& family : installed)
            if (!preferred.contains(family)) order << family;
    }
    QString found;
    for (const QString& family : std::as_const(order)) {
        if (refused.contains(family)) continue;
        std::shared_ptr<Coverage>& coverage = fonts[family];
        if (!coverage) {
            const QRawFont font = QRawFont::fromFont(QFont(family));
            if (!outline_font(font)) {
                // The lookup above has already inserted an empty entry, which is removed again.
                // `coverage` dangles from here on, so the loop must move on without using it.
                fonts.remove(family);
                refused.insert(family);
                continue;
            }
            coverage = std::make_shared<Coverage>(font);
        }
        if (coverage->has(character)) {
            found = family;
            break;
        }
    }
    chosen.insert(character, found);
    return found;
}

QString unprintable_question(const QString& characters) {
    QStringList named;
    // Works on code points, so the limit of 20 never splits a surrogate pair. With 25 characters,
    // 20 are shown, followed by an ellipsis.
    const QList<uint> codes = characters.toUcs4();
    for (qsizetype i = 0; i < codes.size() && i < 20; ++i) {
        const char32_t code = codes.at(i);
        named << QString::fromUcs4(&code, 1);
    }
    if (codes.size() > 20) named << QStringLiteral("…");
    return QStringLiteral("Этих знаков нет ни в одном шрифте, которым можно печатать: %1. В PDF их не будет. "
                          "Создать PDF без них?")
        .arg(named.join(QLatin1Char(' ')));
}

}  // namespace orvel
