/*
 * Builds each regular expression once, on the first call, and hands every caller the same constant
 * object.
 */
#include "app/core/contact_patterns.h"

#include <QRegularExpression>

namespace orvel {

const QRegularExpression& email_pattern() {
    static const QRegularExpression pattern(QStringLiteral(R"([\w.+\-]+@[\w.\-]+\.[A-Za-zА-я]{2,})"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& russian_phone_pattern() {
    // In "+7 (000) 000-00-00" the bracketed classes absorb " (" and ") "; being starred, they also
    // accept unseparated digits.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:\+7|8)[\s()\-]*\d{3}[\s()\-]*\d{3}[\s\-]*\d{2}[\s\-]*\d{2})"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

}  // namespace orvel
