#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QProxyStyle>

namespace orvel {

// The application's style: the platform's own, with the studio's line icons wherever Qt
// would draw one of its stock pictures (the coloured tick, cross and round yes/no of dialog
// buttons, the message boxes' signs, the file dialogs' and trash pictures). Dialog buttons
// carry text only, as the studio's own buttons do.
class StudioStyle : public QProxyStyle {
public:
    // Over the style named `key` (the one the application chose, "-style" included); the
    // platform's default when empty or unknown.
    explicit StudioStyle(const QString& key = {});

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* data = nullptr) const override;
    QIcon standardIcon(StandardPixmap standard, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// The line icon that stands for a message box's kind; a null icon for NoIcon.
QIcon message_icon(QMessageBox::Icon kind);

// A message box in the studio's finish whatever the application's style: its sign a line
// icon, its buttons without pictures.
void finish_message_box(QMessageBox& box);

}  // namespace orvel
