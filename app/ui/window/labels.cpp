/*
 * Builds labels and tooltip texts that show markup characters literally.
 */
#include "app/ui/window/labels.h"

#include <QLabel>

namespace orvel {

QLabel* wrapped_label(const QString& text, QLatin1StringView object_name) {
    // Has no parent yet: the caller must place or delete it.
    auto* label = new QLabel(text);
    label->setObjectName(object_name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString plain_tool_tip(const QString& text) {
    if (text.isEmpty()) return {};
    // The span makes Qt read rich text, so the text itself must be escaped.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">%1</span>").arg(text.toHtmlEscaped());
}

}  // namespace orvel
