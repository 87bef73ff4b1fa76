#pragma once

#include "app/services/project/project_journey.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QPushButton;

namespace orvel {

// The start centre: the recent books and the ways to get a book. The window reads `choice`
// and `project_path` after the dialog closes; a dismissed dialog leaves `choice` empty.
class WelcomeDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int RECENT_SHOWN = 3;

    // `recent_projects` as available_recent_projects gives them; the first three are shown.
    WelcomeDialog(QWidget* parent, const QList<journey::RecentProject>& recent_projects);

    // One of "new", "open", "recent", "import", "restore", "device" after a click.
    std::optional<QString> choice;
    // The folder of the chosen recent book when `choice` is "recent".
    QString project_path;

    // The buttons in the order shown: recent books first, then the choices; for tests.
    QList<QPushButton*> recent_buttons;
    QList<QPushButton*> choice_buttons;
    QPushButton* later_button = nullptr;

    // Choices whose commands this build does not have yet are not offered. Ids of the
    // choices listed by default: every one whose command exists.
    static QStringList offered_choices();

private:
    void choose(const QString& value, const QString& path = {});
};

}  // namespace orvel
