/*
 * Builds labels and tool tips that show foreign text literally, labels through the plain-text
 * format and tool tips through escaping.
 */
#include "app/ui/page/labels.h"

#include <QLabel>

namespace orvel {

QLabel* plain_label(const QString& text, QLatin1StringView object_name, QWidget* parent, bool wrapped) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setWordWrap(wrapped);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* wrapped_label(const QString& text, QLatin1StringView object_name) {
    return plain_label(text, object_name, nullptr, true);
}

QString plain_tool_tip(const QString& text) {
    if (text.isEmpty()) return {};
    // The span makes Qt read the tip as rich text, which turns the escaped characters back into
    // the typed ones.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">%1</span>").arg(text.toHtmlEscaped());
}

}  // namespace orvel
