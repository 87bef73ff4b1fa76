#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

class Storage;

// How often each character card's name occurs in each chapter. A name counts wherever it
// stands as a piece of the text, so the case forms that begin with it count too ("Иван" in
// "Ивана", "Иваном" and also "Иванов"); comparisons ignore case.
struct AppearanceRow {
    QString name;          // trimmed
    QList<qint64> counts;  // one per chapter, in book order
    qint64 total = 0;
};

struct AppearanceMap {
    QStringList chapter_titles;  // book order: the columns
    QList<AppearanceRow> rows;   // names of 2+ characters, most mentions first, ties in card order
};

// Each chapter's text is built and lower-cased once; each name is then counted in each.
AppearanceMap build_appearance_map(Storage& storage);

}  // namespace orvel
