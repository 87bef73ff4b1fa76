#pragma once

// The fonts of the print PDF: the toolkit falls back to any font that has a character the
// body font lacks, a colour emoji font among them, whose glyphs the PDF writer cannot draw
// (they print as empty space). The print layout gives such characters an outline font
// itself, and knows which characters no installed font can print.

#include "app/services/exchange/pdf_text_map.h"

#include <QList>
#include <QString>

class QTextDocument;

namespace orvel {

struct PrintFontEdit {
    int position = 0;
    int length = 0;
    QString family;  // empty: no outline font has it, the character is dropped
};

struct PrintFontPlan {
    QList<PrintFontEdit> edits;
    QString missing;      // each unprintable character once
    AstralGlyphs astral;  // what the PDF's text maps will lack (see pdf_text_map.h)
};

// What the PDF needs changed: the characters the font of their text lacks get an outline
// font that has them, or nothing. The characters outside the Basic Multilingual Plane are
// noted with the font that draws them: the toolkit's PDF writer maps only that plane's
// glyphs back to text, and the file gets the others' entries afterwards (add_astral_text).
PrintFontPlan plan_print_fonts(const QTextDocument& document);
void apply_print_fonts(QTextDocument& document, const PrintFontPlan& plan);

}  // namespace orvel
