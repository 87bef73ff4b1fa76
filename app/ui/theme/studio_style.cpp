/*
 * Replaces Qt's stock pictures with the studio's line icons. StudioStyle answers Qt's requests for
 * standard icons and falls back to the wrapped style for the rest, while finish_message_box treats
 * a single box directly and so works under any style. Both take the message signs from
 * message_icon, which keeps the signs the same either way.
 */
#include "app/ui/theme/studio_style.h"

#include "app/ui/theme/icons.h"

#include <QAbstractButton>
#include <QLabel>

namespace orvel {

namespace {

// The colours of the signs: calm for a note, warm for a warning, red for a failure.
const QColor WARNING_COLOUR(QStringLiteral("#d9a441"));
const QColor FAILURE_COLOUR(QStringLiteral("#d95c5c"));

constexpr int MESSAGE_ICON_SIZE = 40;

}  // namespace

// QProxyStyle creates the style named by the key and forwards to it whatever is not overridden
// here.
StudioStyle::StudioStyle(const QString& key) : QProxyStyle(key) {}

int StudioStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* data) const {
    // QDialogButtonBox asks this when it creates its standard buttons; 0 leaves them without
    // pictures. Other hints go to the wrapped style.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
}

// The glyph names are checked at compile time, so a new case needs its glyph in
// app/ui/icons_used.txt before it builds. No colour is passed for the ordinary pictures, so they
// follow the base sheet at paint time.
QIcon StudioStyle::standardIcon(StandardPixmap standard, const QStyleOption* option, const QWidget* widget) const {
    switch (standard) {
        case SP_MessageBoxInformation: return message_icon(QMessageBox::Information);
        case SP_MessageBoxWarning: return message_icon(QMessageBox::Warning);
        case SP_MessageBoxCritical: return message_icon(QMessageBox::Critical);
        case SP_MessageBoxQuestion: return message_icon(QMessageBox::Question);
        case SP_DialogOkButton:
        case SP_DialogYesButton:
        case SP_DialogApplyButton:
        case SP_DialogYesToAllButton: return icon("check-light");
        case SP_DialogCancelButton:
        case SP_DialogNoButton:
        case SP_DialogCloseButton:
        case SP_DialogAbortButton:
        case SP_DialogNoToAllButton:
        case SP_DialogDiscardButton: return icon("x-light");
        case SP_DialogSaveButton: return icon("floppy-disk-light");
        case SP_DialogOpenButton:
        case SP_DirOpenIcon: return icon("folder-open-light");
        case SP_DirIcon:
        case SP_DirClosedIcon: return icon("folder-light");
        case SP_FileIcon: return icon("file-text-light");
        case SP_FileDialogNewFolder: return icon("folder-plus-light");
        case SP_TrashIcon: return icon("trash-light");
        case SP_DialogHelpButton: return icon("question-light");
        case SP_DialogResetButton:
        case SP_BrowserReload: return icon("arrow-clockwise-light");
        case SP_ArrowUp:
        case SP_FileDialogToParent: return icon("arrow-up-light");
        case SP_ArrowDown: return icon("arrow-down-light");
        case SP_ArrowForward:
        case SP_ArrowRight: return icon("arrow-right-light");
        case SP_ArrowBack:
        case SP_ArrowLeft:
        case SP_FileDialogBack: return icon("arrow-left-light");
        case SP_DirHomeIcon: return icon("house-light");
        case SP_LineEditClearButton:
        case SP_TitleBarCloseButton:
        case SP_DockWidgetCloseButton: return icon("x-light");
        case SP_TitleBarNormalButton: return icon("arrow-square-out-light");
        case SP_FileDialogDetailedView: return icon("list-dashes-light");
        case SP_FileDialogListView: return icon("list-light");
        // A picture without a case keeps the wrapped style's icon, so the list may be extended one
        // entry at a time.
        default: return QProxyStyle::standardIcon(standard, option, widget);
    }
}

QIcon message_icon(QMessageBox::Icon kind) {
    switch (kind) {
        case QMessageBox::Information: return icon("info-light");
        case QMessageBox::Question: return icon("question-light");
        // The colour is passed twice because the second one covers the active and selected states;
        // without it the sign would turn to the theme's accent colour there.
        case QMessageBox::Warning: return icon("warning-light", WARNING_COLOUR, WARNING_COLOUR);
        case QMessageBox::Critical: return icon("warning-circle-light", FAILURE_COLOUR, FAILURE_COLOUR);
        case QMessageBox::NoIcon: break;
    }
    return QIcon();
}

// Call this after the box has its icon and its buttons: it works on what the box holds at that
// moment, and a button added later is not touched.
void finish_message_box(QMessageBox& box) {
    const QIcon sign = message_icon(box.icon());
    if (!sign.isNull()) {
        // The size is logical. On a screen with ratio 2 the 40 by 40 sign is rendered with 80 by
        // 80 pixels, so it stays sharp.
        const QPixmap picture = sign.pixmap(QSize(MESSAGE_ICON_SIZE, MESSAGE_ICON_SIZE), box.devicePixelRatioF());
        // The box's own sign label keeps the box's kind (what screen readers and sounds go
        // by); setIconPixmap would turn it into a box without a kind.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) label->setPixmap(picture);
        else box.setIconPixmap(picture);
    }
    // Clears the pictures on the buttons themselves, since the style hint applies only where
    // StudioStyle is in use.
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
}

}  // namespace orvel
