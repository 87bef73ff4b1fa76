#pragma once

// The studio page «Выпуск»: the publication calendar with its local reminders and .ics export,
// the imported sales figures with their totals, and the log of store-card checks with a web
// search for the book and its reviews. It talks only to the store, its own dialogs and the
// desktop (through the window's prompter); it has no signals.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QList>
#include <QUrl>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTabWidget;

namespace orvel {

class Storage;

namespace release_monitor {

// The search scopes: label and site filter (empty: the whole web).
extern const QList<QPair<QString, QString>> SOURCES;
extern const QStringList REPORT_SOURCES;
// "1 234,50 ₽": grouped whole units, the hundredths only when not zero, the currency's sign.
QString _money(qint64 minor, const QString& currency);
// The Russian plural form for a count.
QString _word_count(qint64 value, const QString& one, const QString& few, const QString& many);
// The results page of the web search for the book, the query a form value ("+" for spaces).
QUrl search_url(const QString& title, const QString& author, const QString& site);

}  // namespace release_monitor

class ReleaseMonitorPanel : public QWidget, public StoragePage, public ReloadablePage {
    Q_OBJECT

public:
    explicit ReleaseMonitorPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }
    void set_storage(Storage* storage) override;
    void reload() override;

    // The buttons' commands.
    void create_release_plan();
    void add_calendar_task();
    void edit_calendar_task();
    void delete_calendar_task();
    void export_publication_calendar();
    void import_report();
    void delete_import();
    void open_search();
    void save_check();

    QTabWidget* tabs = nullptr;
    // Calendar
    QLabel* calendar_metrics = nullptr;
    QLabel* next_task_label = nullptr;
    QComboBox* filter_box = nullptr;
    QPushButton* plan_button = nullptr;
    QPushButton* new_task_button = nullptr;
    QPushButton* edit_task_button = nullptr;
    QPushButton* delete_task_button = nullptr;
    QPushButton* export_button = nullptr;
    QLabel* calendar_status = nullptr;
    QTableWidget* task_table = nullptr;
    // Sales
    QLabel* sales_metrics = nullptr;
    QLabel* period_label = nullptr;
    QComboBox* report_source_box = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* delete_import_button = nullptr;
    QLabel* import_status = nullptr;
    QTableWidget* sales_table = nullptr;
    QListWidget* import_list = nullptr;
    // Checks
    QLineEdit* title_edit = nullptr;
    QLineEdit* author_edit = nullptr;
    QComboBox* search_scope_box = nullptr;
    QComboBox* check_state_box = nullptr;
    QDoubleSpinBox* rating_box = nullptr;
    QLineEdit* price_edit = nullptr;
    QLineEdit* note_edit = nullptr;
    QPushButton* search_button = nullptr;
    QPushButton* check_button = nullptr;
    QListWidget* check_list = nullptr;

private:
    QWidget* _build_calendar_tab();
    QWidget* _build_sales_tab();
    QWidget* _build_checks_tab();
    void _reload_calendar();
    void _reload_sales();
    void _reload_checks();
    void _update_task_buttons();
    void _on_task_changed(QTableWidgetItem* item);
    std::optional<qint64> _selected_task_id() const;
    bool _guard(const QString& title, const std::function<void()>& call);

    Storage* storage_ = nullptr;
    bool refilling_ = false;
    PagePrompter prompter_;
};

}  // namespace orvel
