#pragma once

#include "app/config/settings.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>

namespace orvel {

class Storage;

// The layout of the print-ready PDF. Margins and the indent are millimetres, the font size
// points, the spacing a multiple of the line height. Pages are not mirrored: the inner
// margin is always on the left.
struct PrintSettings {
    QString page_size = QStringLiteral("A5 — обычная книга");
    double margin_top = 18.0;
    double margin_bottom = 18.0;
    double margin_inner = 20.0;
    double margin_outer = 15.0;
    QString font_family = QStringLiteral("Georgia");
    int font_size = 11;
    double line_spacing = 1.35;
    double paragraph_indent = 7.0;
    bool title_page = true;
    bool table_of_contents = true;
    bool copyright_page = true;
    bool show_scene_titles = false;
    bool chapter_new_page = true;
    QString dedication;
    QString copyright_text;

    // The sixteen fields in this order: the stored form (meta `print_settings`, profiles).
    config::Json to_dict() const;
    bool operator==(const PrintSettings& other) const = default;
};

struct PageSize {
    QString label;
    QSizeF millimetres;  // width × height
};

// The page sizes in the order the dialog lists them.
extern const QList<PageSize> PAGE_SIZES;
// The size of a label; A5 for a label outside the table.
QSizeF page_size_mm(const QString& label);

// A complete, bounded settings record from anything: a map read from JSON (other keys are
// dropped, each field falls back to its default on its own) or any other value (defaults).
PrintSettings normalize_print_settings(const config::Json& value);
PrintSettings normalize_print_settings(const PrintSettings& value);
// The stored text of meta `print_settings`: text that is not JSON reads as the defaults.
PrintSettings print_settings_from_text(const QString& stored);
QString print_settings_text(const PrintSettings& settings);

// Pixels per inch at which the rich-text engine lays the book out (the toolkit's default
// resolution). Qt's HTML importer keeps lengths only in pixels, so the sheet is written in
// pixels of this resolution.
double print_layout_dpi();

// The HTML of the whole book for these settings: every chapter and scene, whatever its status.
QString build_print_html(Storage& storage, const PrintSettings& settings);

// Asked before the PDF is written when the book holds characters that no installed font can
// print in outline (an emoji only a colour font draws shows as empty space on paper): their
// distinct list, each once. Yes writes the PDF without them, no writes nothing.
using AcceptUnprintable = std::function<bool(const QString& characters)>;

// Writes the PDF through a temporary file beside `path` that replaces it only once it is a
// complete PDF; returns `path`, or an empty text when `accept_unprintable` said no. A failure
// is a UserError and leaves an earlier file as it was. Characters the body font lacks print
// in an outline font that has them, never in a colour font; without such a font they are
// dropped (after `accept_unprintable`, when given). Each page draws only its own lines.
QString export_print_pdf(Storage& storage, const QString& path, const PrintSettings& settings,
                         const AcceptUnprintable& accept_unprintable = {});

// The question the print command asks before it drops such characters: each of them named
// (the first twenty), and whether to make the PDF without them.
QString unprintable_question(const QString& characters);

// The outline font family that prints `character`, preferring the families that carry
// symbols and emoji in black and white; empty when no installed font has it. Colour fonts
// (bitmap or layered glyphs) are never chosen: the PDF writer cannot draw them.
QString monochrome_font_for(char32_t character);

}  // namespace orvel
