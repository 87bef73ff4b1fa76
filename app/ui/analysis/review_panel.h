#pragma once

#include "app/services/analysis/text_analysis.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QListWidget;
class QPushButton;

namespace orvel {

class Prompter;

// The studio page «Анализатор»: a revision queue of the scenes not yet finished, and the local
// chapter, logic and manuscript checks run on demand, with a text report of their remarks.
// It never calls the window: it asks for a scene with `scene_requested` and reports a changed
// status with `status_changed`; the book's changes reach it as `reload`.
class ReviewPanel : public QWidget, public StoragePage, public ReloadablePage, public RefreshablePage {
    Q_OBJECT

public:
    // The item data of a queue row (scene id) and of a result row (its level).
    static constexpr int ROLE = Qt::UserRole;
    // "Ошибка", "Проверьте", ... for an advice level; the level itself when unknown.
    static QString level_label(const QString& level);
    // The report file's text: heading, blank line, the items apart by blank lines, no final
    // line feed.
    static QString report_text(const QStringList& item_texts);

    explicit ReviewPanel(QWidget* parent = nullptr);
    ~ReviewPanel() override;

    // Where the page's questions go; looked up at each question. Without one Qt asks.
    void set_prompter(std::function<Prompter&()> provider);

    void set_storage(Storage* storage) override;
    // Reads the chapters and the queue again, keeping the chosen chapter, the queue's current
    // scene and the check results.
    void reload() override;
    void refresh() override { reload(); }
    void refresh_queue();
    void run_text_check();
    void run_logic_check();
    void run_full_check();
    void save_report();

    QComboBox* stage_chooser() const { return stage_; }
    QListWidget* queue() const { return queue_; }
    QComboBox* chapter_chooser() const { return chapter_; }
    QListWidget* results() const { return results_; }
    QPushButton* next_button() const { return next_; }
    QPushButton* proofreading_button() const { return to_proofreading_; }
    QPushButton* done_button() const { return done_; }
    QList<QPushButton*> check_buttons() const { return {check_chapter_, check_logic_, check_all_, save_report_}; }

signals:
    void scene_requested(qint64 scene_id);
    void status_changed(qint64 scene_id);

private:
    void show_items(const AdviceItems& items);
    void open_current();
    void mark_current(const QString& status);
    AdviceItems full_analysis();

    Storage* storage_ = nullptr;
    PagePrompter prompter_;

    QComboBox* stage_ = nullptr;
    QListWidget* queue_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* to_proofreading_ = nullptr;
    QPushButton* done_ = nullptr;
    QComboBox* chapter_ = nullptr;
    QPushButton* check_chapter_ = nullptr;
    QPushButton* check_logic_ = nullptr;
    QPushButton* check_all_ = nullptr;
    QPushButton* save_report_ = nullptr;
    QListWidget* results_ = nullptr;
};

}  // namespace orvel
