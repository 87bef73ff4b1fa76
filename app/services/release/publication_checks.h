#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace orvel {

class Storage;

// The book's age labels (meta `age_rating`), youngest first; an empty text means none.
inline constexpr std::array<const char*, 5> AGE_RATINGS{"0+", "6+", "12+", "16+", "18+"};

// One age tier: word stems (lower case) and why they lead to the label.
struct AgeRule {
    const char* label;
    std::vector<const char*> stems;  // UTF-8
    const char* reason;              // UTF-8
};
// Tried in this order; the first tier with a signal wins.
extern const std::array<AgeRule, 4> AGE_RULES;

struct AgeResult {
    QString rating;
    QString confidence;   // always "предварительно"
    QString reason;
    QStringList matches;  // the winning tier's stems found, in code-point order, at most 12
};

// A legal topic that needs a human look: the law and what to check.
struct LegalRisk {
    QString law;
    QString advice;
};

struct ChecklistItem {
    bool ready = false;
    QString label;
};

// The stems that start a word of the lower-cased text, each once, in code-point order. A
// stem inside a longer word does not count ("демонстрация" holds no "монстр"), and neither
// does a word that only looks like a signal ("героиня" is no drug, "труппа" no corpse).
QStringList _find_terms(const QString& text, const std::vector<const char*>& stems);

// A preliminary age label from fixed keyword heuristics: never a legal opinion.
AgeResult classify_age(const QString& text);
// The legal topics the text touches, in rule order; never empty ("Явных рисков не найдено").
QList<LegalRisk> legal_risks(const QString& text);
// The eight steps before publication, from the meta values and the word count.
QList<ChecklistItem> publication_checklist(Storage& storage);

}  // namespace orvel
