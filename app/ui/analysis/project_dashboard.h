#pragma once

#include "app/services/project/project_journey.h"
#include "app/ui/page/studio_page.h"

#include <QFrame>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace orvel {

// One figure of the overview: a large value over its caption.
class MetricCard : public QFrame {
    Q_OBJECT

public:
    explicit MetricCard(const QString& caption, QWidget* parent = nullptr);

    QLabel* value = nullptr;    // "—" until the overview fills it
    QLabel* caption = nullptr;
};

// The book's home page, the first page of the central area: title and author, the one next
// step with the set-up route, quick buttons, five figures, the goal, the scenes changed last,
// the remarks to look at before the next revision and the state of the copies. It computes
// nothing itself and changes nothing in the book: it gathers the readiness audit, the
// manuscript check, the health check and the journey's rules, and asks the window for every
// action through its signals. It refreshes only when the window binds or refreshes it.
//
// A refresh shows at once what the outline and the book's settings give; the three checks
// that read every text or every copy (the readiness audit, the manuscript check, the copies'
// state) run once per bind or refresh, right after the page's next paint, so that the window
// is seen first. They run only for the store the page then holds, and only while it is open.
class ProjectDashboard : public QWidget, public OverviewPage {
    Q_OBJECT

public:
    // The item data of a recent scene (its id).
    static constexpr int SCENE_ROLE = Qt::UserRole;
    static constexpr int RECENT_LIMIT = 5;
    static constexpr int PROBLEM_LIMIT = 5;

    explicit ProjectDashboard(QWidget* parent = nullptr);

    // Keeps the three and refreshes; nullptr disables the page.
    void bind(Storage* storage, BackupManager* backup, ProtectedCopyReader read_protected_copy) override;
    // Everything again from the store. Only the health check is guarded: any other failure
    // of the store goes on to the program's handler.
    void refresh() override;
    void focus_next_action() override;
    // True from a bind or refresh until its checks have run.
    bool checks_pending() const { return checks_pending_; }

    // "только что" under a minute, else whole minutes ("125 мин. назад").
    static QString copy_age_text(double seconds);
    // "07.03 · 14:05" for "2025-03-07 14:05:09"; an unreadable time as stored.
    static QString change_time_text(const QString& updated_at);

    QLabel* title_label() const { return title_; }
    QLabel* author_label() const { return author_; }
    QLabel* route_label() const { return route_; }
    QLabel* next_title_label() const { return next_title_; }
    QLabel* next_detail_label() const { return next_detail_; }
    QPushButton* next_button() const { return next_button_; }
    QPushButton* continue_button() const { return continue_; }
    QPushButton* analyzer_button() const { return analyzer_; }
    QPushButton* backup_button() const { return backup_button_; }
    QPushButton* readiness_button() const { return readiness_; }
    QPushButton* goal_button() const { return goal_button_; }
    QPushButton* details_button() const { return details_; }
    MetricCard* words_card() const { return words_; }
    MetricCard* today_card() const { return today_; }
    MetricCard* structure_card() const { return structure_; }
    MetricCard* backups_card() const { return backups_; }
    MetricCard* readiness_card() const { return readiness_card_; }
    QLabel* goal_label() const { return goal_text_; }
    QProgressBar* goal_bar() const { return goal_bar_; }
    QListWidget* recent_list() const { return recent_; }
    QListWidget* problems_list() const { return problems_; }
    QLabel* protection_label() const { return protection_; }

signals:
    void scene_requested(qint64 scene_id);
    void analyzer_requested();
    void backup_requested();
    void health_requested();
    void readiness_requested();
    void goal_requested();
    void book_info_requested();
    void scene_create_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The checks that read the texts and the copies, for the bind numbered `bind_number`.
    void run_checks(quint64 bind_number);
    void show_next_action();
    void run_next_action();
    void continue_writing();
    void open_recent(QListWidgetItem* item);
    void show_backup_state();

    Storage* storage_ = nullptr;
    BackupManager* backup_ = nullptr;
    ProtectedCopyReader read_protected_;
    std::optional<journey::NextAction> next_;
    std::optional<qint64> continue_target_;
    // Counts the binds, so that checks queued for an earlier one are dropped.
    quint64 bind_number_ = 0;
    bool checks_pending_ = false;
    bool checks_queued_ = false;

    QWidget* surface_ = nullptr;

    QLabel* title_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* route_ = nullptr;
    QLabel* next_title_ = nullptr;
    QLabel* next_detail_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* analyzer_ = nullptr;
    QPushButton* backup_button_ = nullptr;
    QPushButton* readiness_ = nullptr;
    QGridLayout* quick_buttons_ = nullptr;
    MetricCard* words_ = nullptr;
    MetricCard* today_ = nullptr;
    MetricCard* structure_ = nullptr;
    MetricCard* backups_ = nullptr;
    MetricCard* readiness_card_ = nullptr;
    QPushButton* goal_button_ = nullptr;
    QLabel* goal_text_ = nullptr;
    QProgressBar* goal_bar_ = nullptr;
    QListWidget* recent_ = nullptr;
    QListWidget* problems_ = nullptr;
    QLabel* protection_ = nullptr;
    QPushButton* details_ = nullptr;
};

}  // namespace orvel
