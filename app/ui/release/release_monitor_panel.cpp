/*
 * Runs a page of three tabs: a calendar of release tasks, imported sales reports, and a log of
 * shop checks. The constructor builds the tabs with no book; `set_storage` binds one, and `reload`
 * fills the lists from it. Task, import and check actions write to the storage and then fill the
 * lists again instead of patching rows, so the view follows what was stored. Storage calls run
 * inside `_guard` or a `UserError` handler, so a failure becomes a message. While the task table
 * is filled, `refilling_` keeps its change signal from being taken for the author's click.
 */
#include "app/ui/release/release_monitor_panel.h"

#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/release/publication_calendar.h"
#include "app/services/release/sales_reports.h"
#include "app/services/review/review_package.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/release/publication_task_dialog.h"
#include "app/ui/release/release_plan_dialog.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/theme/theme.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvel {

namespace release_monitor {

// Pairs a label with the site that narrows the search; an empty site means no narrowing. The combo
// is filled in this order and `open_search` finds the site by row number, so the two must not be
// ordered apart. `save_check` stores the label itself as the source of a check.
const QList<QPair<QString, QString>> SOURCES{{QStringLiteral("Весь интернет"), {}},
                                             {QStringLiteral("ЛитРес"), QStringLiteral("litres.ru")},
                                             {QStringLiteral("Ozon"), QStringLiteral("ozon.ru")},
                                             {QStringLiteral("Wildberries Книги"), QStringLiteral("wildberries.ru")},
                                             {QStringLiteral("LiveLib"), QStringLiteral("livelib.ru")}};

// The first and last entries are not shops, and `import_report` knows them by position: row 0
// leaves the source empty and the last row asks for a name. A new shop belongs between them.
const QStringList REPORT_SOURCES{QStringLiteral("Определить автоматически"), QStringLiteral("ЛитРес"),
                                 QStringLiteral("Rideró"), QStringLiteral("Author.Today"), QStringLiteral("Литнет"),
                                 QStringLiteral("Ozon"), QStringLiteral("Wildberries"),
                                 QStringLiteral("Другая площадка…")};

// Amounts come in hundredths, and the fraction is written only when it is not zero, always with
// two digits. So 39950 in RUB gives "399,50 ₽", 7 in EUR gives "0,07 €" and -500 in USD gives "-5
// $". A currency without a symbol here shows its code, and an empty one leaves a trailing space
// that the final trim removes.
QString _money(qint64 minor, const QString& currency) {
    static const QHash<QString, QString> symbols{
        {QStringLiteral("RUB"), QStringLiteral("₽")}, {QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("EUR"), QStringLiteral("€")}};
    const bool negative = minor < 0;
    // The magnitude as unsigned, so the most negative amount has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(minor) : quint64(minor);
    QString text = negative ? QStringLiteral("-") : QString();
    text += grouped(qint64(magnitude / 100));
    if (magnitude % 100) text += QStringLiteral(",%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    text += u' ' + symbols.value(currency, currency);
    return text.trimmed();
}

// Returns the word alone, without the number, by the Russian plural rules. 1 and 21 take `one`,
// 2–4 and 22–24 take `few`, and the rest take `many`. The last two digits are checked as well
// because 11–14 break the pattern: 112 ends in 2, but its remainder by 100 is 12, so it takes
// `many`. The sign plays no part.
QString _word_count(qint64 value, const QString& one, const QString& few, const QString& many) {
    const quint64 n = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    if (n % 10 == 1 && n % 100 != 11) return one;
    if (n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14)) return few;
    return many;
}

// Title and author are each put in quotes, to be searched as phrases. Spaces are left out of the
// percent encoding and become "+" afterwards, when a plus from the text is already "%2B"; the
// title "C++" thus goes out as "%22C%2B%2B%22". Doing the two steps the other way round would
// encode the pluses that stand for spaces.
QUrl search_url(const QString& title, const QString& author, const QString& site) {
    QString query = QStringLiteral("\"%1\" \"%2\" отзывы книга").arg(title.trimmed(), author.trimmed());
    if (!site.isEmpty()) query += QStringLiteral(" site:") + site;
    // A form value: spaces as "+", everything else reserved percent-encoded ("C++" stays
    // itself, not "C  ").
    QByteArray encoded = QUrl::toPercentEncoding(query, " ");
    encoded.replace(' ', '+');
    return QUrl::fromEncoded("https://duckduckgo.com/?q=" + encoded, QUrl::StrictMode);
}

}  // namespace release_monitor

using namespace release_monitor;

namespace {

// Labels and the modes below run in parallel: `_reload_calendar` takes the mode at the row chosen
// in the combo, so row 2, «Просроченные», asks for "overdue". An entry added to one list needs its
// partner at the same place in the other.
const QStringList FILTER_LABELS{QStringLiteral("Все задачи"), QStringLiteral("Требуют напоминания"),
                                QStringLiteral("Просроченные"), QStringLiteral("Ближайшие 30 дней"),
                                QStringLiteral("Выполненные")};
const QStringList FILTER_MODES{QStringLiteral("all"), QStringLiteral("reminders"), QStringLiteral("overdue"),
                               QStringLiteral("next30"), QStringLiteral("completed")};
const QStringList CHECK_STATES{QStringLiteral("В продаже"), QStringLiteral("На проверке"),
                               QStringLiteral("Нет в продаже"), QStringLiteral("Нужно проверить")};
const QString CALENDAR_HINT =
    QStringLiteral("Напоминания хранятся в проекте; экспорт .ics добавляет их в системный календарь.");
const QString IMPORT_HINT = QStringLiteral("Файл читается локально; неизвестные столбцы игнорируются.");
const QColor MUTED(QStringLiteral("#7f8780"));
const QColor WARNING(QStringLiteral("#d95c5c"));
// The task id sits on the tick cell of a row. In the import list `Qt::UserRole` holds the import's
// id, so the file name needs a role of its own.
constexpr int TASK_ID_ROLE = Qt::UserRole;
constexpr int IMPORT_NAME_ROLE = Qt::UserRole + 1;


QVBoxLayout* tab_layout(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(9);
    return layout;
}

// Buttons and lists that fit the narrow studio dock.
QPushButton* button(icons::IconName icon_name, const QString& text, QWidget* parent) {
    return new CompactButton(icon(icon_name), text, parent);
}

QComboBox* narrow_combo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    fit_combo_to_width(combo);
    combo->setMinimumContentsLength(4);
    return combo;
}

// A field moves under its label when the two do not fit side by side, which keeps the forms usable
// in a narrow dock.
QFormLayout* narrow_form() {
    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return form;
}

// Switching off the edit triggers stops typing in cells but not the tick boxes, which answer to
// their own item flag. Selecting whole rows, one at a time, lets `_selected_task_id` take the row
// from whichever selected cell comes first.
void plain_table(QTableWidget* table) {
    table->verticalHeader()->setVisible(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(true);
}

}  // namespace

ReleaseMonitorPanel::ReleaseMonitorPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(9);
    auto* eyebrow = new QLabel(QStringLiteral("ВЫПУСК И ПРОДАЖИ"), this);
    eyebrow->setObjectName(object_names::panelEyebrow);
    layout->addWidget(eyebrow);
    layout->addWidget(wrapped_label(QStringLiteral("Планируйте выпуск, получайте локальные напоминания, импортируйте "
                                                   "выгрузки площадок и сохраняйте проверки карточек книги."),
                                    {}));
    tabs = new QTabWidget(this);
    // The three tab titles would otherwise set the narrow dock's width.
    tabs->setUsesScrollButtons(true);
    tabs->setElideMode(Qt::ElideRight);
    tabs->addTab(_build_calendar_tab(), QStringLiteral("Календарь"));
    tabs->addTab(_build_sales_tab(), QStringLiteral("Продажи"));
    tabs->addTab(_build_checks_tab(), QStringLiteral("Проверки"));
    layout->addWidget(tabs, 1);
    // Must follow the building of all three tabs, because binding writes into widgets of each.
    // Binding no book also fills the four labels cleared next, so a new page shows neither zero
    // figures nor the request to open a book until `set_storage` is called again.
    set_storage(nullptr);
    calendar_metrics->clear();
    next_task_label->clear();
    sales_metrics->clear();
    period_label->clear();
}

QWidget* ReleaseMonitorPanel::_build_calendar_tab() {
    auto* tab = new QWidget(this);
    QVBoxLayout* layout = tab_layout(tab);
    calendar_metrics = wrapped_label({}, {});
    next_task_label = wrapped_label({}, object_names::mutedLabel);
    layout->addWidget(calendar_metrics);
    layout->addWidget(next_task_label);
    filter_box = narrow_combo(tab);
    filter_box->addItems(FILTER_LABELS);
    auto* form = narrow_form();
    form->addRow(QStringLiteral("Показать:"), filter_box);
    layout->addLayout(form);

    plan_button = button("magic-wand-light", QStringLiteral("Типовой план"), tab);
    new_task_button = button("plus-light", QStringLiteral("Новая задача"), tab);
    edit_task_button = button("pencil-light", QStringLiteral("Изменить"), tab);
    delete_task_button = button("trash-light", QStringLiteral("Удалить"), tab);
    export_button = button("export-light", QStringLiteral("Экспорт .ics"), tab);
    auto* grid = new QGridLayout;
    grid->addWidget(plan_button, 0, 0);
    grid->addWidget(new_task_button, 0, 1);
    grid->addWidget(edit_task_button, 1, 0);
    grid->addWidget(delete_task_button, 1, 1);
    grid->addWidget(export_button, 2, 0, 1, 2);
    layout->addLayout(grid);
    calendar_status = wrapped_label(CALENDAR_HINT, {});
    layout->addWidget(calendar_status);

    task_table = new QTableWidget(0, 4, tab);
    task_table->setHorizontalHeaderLabels({QStringLiteral("✓"), QStringLiteral("Дата"), QStringLiteral("Задача"),
                                           QStringLiteral("Этап")});
    plain_table(task_table);
    task_table->setMinimumHeight(220);
    // Every column stays in sight in a narrow dock: the task and its stage share what the
    // mark and the date leave, and elide.
    fit_columns_to_width(task_table, 2);
    task_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(task_table, 1);

    // Connected once the combo is filled and the table exists. Adding the first entry to an empty
    // combo already changes its current row, and with an earlier connection `_reload_calendar`
    // would run on a table not yet made.
    connect(filter_box, &QComboBox::currentIndexChanged, this, [this] { _reload_calendar(); });
    connect(plan_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::create_release_plan);
    connect(new_task_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::add_calendar_task);
    connect(edit_task_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::edit_calendar_task);
    connect(delete_task_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::delete_calendar_task);
    connect(export_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::export_publication_calendar);
    connect(task_table, &QTableWidget::itemSelectionChanged, this, &ReleaseMonitorPanel::_update_task_buttons);
    // This signal also comes when code sets a cell, not just when the author ticks a box;
    // `_on_task_changed` tells the two apart by `refilling_`.
    connect(task_table, &QTableWidget::itemChanged, this, &ReleaseMonitorPanel::_on_task_changed);
    connect(task_table, &QTableWidget::itemDoubleClicked, this, [this] { edit_calendar_task(); });
    return tab;
}

QWidget* ReleaseMonitorPanel::_build_sales_tab() {
    auto* tab = new QWidget(this);
    QVBoxLayout* layout = tab_layout(tab);
    sales_metrics = wrapped_label({}, {});
    // Lets the author select the figures with the mouse and copy them.
    sales_metrics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    period_label = wrapped_label({}, object_names::mutedLabel);
    layout->addWidget(sales_metrics);
    layout->addWidget(period_label);
    report_source_box = narrow_combo(tab);
    report_source_box->addItems(REPORT_SOURCES);
    auto* form = narrow_form();
    form->addRow(QStringLiteral("Площадка:"), report_source_box);
    layout->addLayout(form);
    import_button = button("file-arrow-up-light", QStringLiteral("Импорт CSV"), tab);
    delete_import_button = button("trash-light", QStringLiteral("Удалить импорт"), tab);
    auto* row = new QHBoxLayout;
    row->addWidget(import_button);
    row->addWidget(delete_import_button);
    layout->addLayout(row);
    import_status = wrapped_label(IMPORT_HINT, {});
    layout->addWidget(import_status);
    sales_table = new QTableWidget(0, 4, tab);
    sales_table->setHorizontalHeaderLabels({QStringLiteral("Площадка"), QStringLiteral("Экз."),
                                            QStringLiteral("Выручка"), QStringLiteral("Период")});
    plain_table(sales_table);
    sales_table->setMinimumHeight(170);
    QHeaderView* header = sales_table->horizontalHeader();
    // The two number columns take the width of their contents, and the shop and the period share
    // what is left.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    layout->addWidget(sales_table, 1);
    layout->addWidget(new QLabel(QStringLiteral("Последние импорты"), tab));
    import_list = new QListWidget(tab);
    import_list->setWordWrap(true);
    import_list->setMinimumHeight(105);
    layout->addWidget(import_list);

    connect(import_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::import_report);
    connect(delete_import_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::delete_import);
    // Clearing the list leaves no current item and so switches the button off; it comes on again
    // when an import is picked.
    connect(import_list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { delete_import_button->setEnabled(storage_ && current); });
    return tab;
}

// Returns the scroll area, not the inner widget, because the form and the history together can be
// taller than the dock. The area takes over the inner widget and stretches it to its own width.
QWidget* ReleaseMonitorPanel::_build_checks_tab() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* tab = new QWidget(scroll);
    QVBoxLayout* layout = tab_layout(tab);
    title_edit = new QLineEdit(tab);
    author_edit = new QLineEdit(tab);
    search_scope_box = narrow_combo(tab);
    for (const auto& [label, site] : SOURCES) search_scope_box->addItem(label);
    check_state_box = narrow_combo(tab);
    check_state_box->addItems(CHECK_STATES);
    rating_box = new QDoubleSpinBox(tab);
    // The lowest value doubles as "no rating": `_reload_checks` leaves a rating of 0 out of the
    // history line.
    rating_box->setRange(0, 5);
    rating_box->setDecimals(1);
    rating_box->setSingleStep(0.1);
    price_edit = new QLineEdit(tab);
    price_edit->setPlaceholderText(QStringLiteral("Например: 399 ₽"));
    note_edit = new QLineEdit(tab);
    note_edit->setPlaceholderText(QStringLiteral("Отзывы, место в рейтинге, состояние карточки…"));
    auto* form = narrow_form();
    form->addRow(QStringLiteral("Название:"), title_edit);
    form->addRow(QStringLiteral("Автор:"), author_edit);
    form->addRow(QStringLiteral("Где искать:"), search_scope_box);
    form->addRow(QStringLiteral("Состояние:"), check_state_box);
    form->addRow(QStringLiteral("Оценка:"), rating_box);
    form->addRow(QStringLiteral("Цена:"), price_edit);
    form->addRow(QStringLiteral("Заметка:"), note_edit);
    layout->addLayout(form);
    search_button = button("globe-light", QStringLiteral("Найти книгу и отзывы"), tab);
    check_button = button("plus-light", QStringLiteral("Добавить отметку"), tab);
    auto* row = new QHBoxLayout;
    row->addWidget(search_button);
    row->addWidget(check_button);
    layout->addLayout(row);
    layout->addWidget(new QLabel(QStringLiteral("История проверок"), tab));
    check_list = new QListWidget(tab);
    check_list->setWordWrap(true);
    check_list->setMinimumHeight(180);
    layout->addWidget(check_list, 1);
    scroll->setWidget(tab);

    connect(search_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::open_search);
    connect(check_button, &QPushButton::clicked, this, &ReleaseMonitorPanel::save_check);
    return scroll;
}

// ---- Binding ------------------------------------------------------------------------------

void ReleaseMonitorPanel::set_storage(Storage* storage) {
    storage_ = storage;
    // The buttons for editing and deleting are missing from this list because they also depend on
    // a selection; the reload at the end sets them.
    for (QPushButton* b : {plan_button, new_task_button, export_button, import_button, search_button, check_button})
        b->setEnabled(storage_ != nullptr);
    // Both texts start empty and are put into the fields even when reading fails or no book is
    // bound, so the title and author of the previous book do not linger.
    QString title, author;
    if (storage_) {
        _guard(QStringLiteral("Выпуск"), [&] {
            title = storage_->get_meta(QStringLiteral("title"));
            author = storage_->get_meta(QStringLiteral("author"));
        });
    }
    title_edit->setText(title);
    author_edit->setText(author);
    import_status->setText(IMPORT_HINT);
    reload();
}

// Each of the three parts guards its own reading, so a failure in one still leaves the others
// filled.
void ReleaseMonitorPanel::reload() {
    _reload_calendar();
    _reload_sales();
    _reload_checks();
}

// Gives the page as the parent of the message. False means the call failed and was reported, so
// callers must not rely on variables the call was to fill.
bool ReleaseMonitorPanel::_guard(const QString& title, const std::function<void()>& call) {
    return prompter_.guard(this, title, call);
}

// ---- Calendar -----------------------------------------------------------------------------

void ReleaseMonitorPanel::_reload_calendar() {
    // Set before the first change to the table: placing a tick cell emits the change signal, which
    // would write the tick back to the storage and queue another refill. Both ways out reset it,
    // or later clicks on the boxes would be ignored.
    refilling_ = true;
    task_table->setRowCount(0);
    // Removing the rows took the selection with them, so editing and deleting go off until a row
    // is picked again.
    _update_task_buttons();
    if (!storage_) {
        calendar_metrics->setText(QStringLiteral("В работе: 0 · Просрочено: 0 · Выполнено: 0"));
        next_task_label->setText(QStringLiteral("Откройте проект книги, чтобы вести календарь выпуска."));
        refilling_ = false;
        return;
    }
    // One ISO day serves the summary, the filter and the overdue colour, so all three agree even
    // if midnight passes during the refill. As text it also orders like the calendar.
    const QString today = clock::now().date().toString(Qt::ISODate);
    _guard(QStringLiteral("Календарь выпуска"), [&] {
        const QVariantMap summary = storage_->publication_task_summary(today);
        const qint64 overdue = summary.value("overdue").toLongLong();
        calendar_metrics->setText(QStringLiteral("В работе: %1 · Просрочено: %2 · Выполнено: %3")
                                      .arg(summary.value("pending").toLongLong())
                                      .arg(overdue)
                                      .arg(summary.value("completed").toLongLong()));
        const QVariantMap next = summary.value("next").toMap();
        // One line of advice, the most pressing first: overdue tasks hide the count for today, and
        // that hides the next task. With 3 overdue and 2 due today the line speaks of "3 задачи"
        // and sends the author to the filter; the hint about an empty plan comes when none of the
        // three applies.
        if (overdue > 0) {
            next_task_label->setText(QStringLiteral("Требуют внимания: %1 %2. Выберите фильтр «Просроченные».")
                                         .arg(overdue)
                                         .arg(_word_count(overdue, "задача", "задачи", "задач")));
        } else if (summary.value("due_today").toLongLong() > 0) {
            next_task_label->setText(QStringLiteral("Сегодня по плану: %1.").arg(summary.value("due_today").toLongLong()));
        } else if (!next.isEmpty()) {
            next_task_label->setText(QStringLiteral("Следующая: %1 · %2")
                                         .arg(shown_stamp(next.value("due_date").toString()), next.value("title").toString()));
        } else {
            next_task_label->setText(QStringLiteral("План пуст или завершён. Создайте типовой маршрут от даты релиза."));
        }
        // A row outside the list of modes falls back to "all".
        const int filter = filter_box->currentIndex();
        const StorageRows tasks = storage_->publication_tasks(FILTER_MODES.value(filter, QStringLiteral("all")), today);
        task_table->setRowCount(int(tasks.size()));
        for (int row = 0; row < tasks.size(); ++row) {
            const StorageRow& task = tasks[row];
            const bool done = task.integer("done") != 0;
            auto* check = new QTableWidgetItem;
            // The flags allow ticking and selecting but not editing. The id stored on this cell is
            // what `_on_task_changed` and `_selected_task_id` read, so the tick must stay in
            // column 0.
            check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            check->setCheckState(done ? Qt::Checked : Qt::Unchecked);
            check->setData(TASK_ID_ROLE, task.id());
            check->setTextAlignment(Qt::AlignCenter);
            const qint64 reminder = task.integer("reminder_days");
            QString reminder_tip = reminder == 0 ? QStringLiteral("Напоминание: в день события")
                                                 : QStringLiteral("Напоминание: за %1 дн.").arg(reminder);
            auto* date = new QTableWidgetItem(shown_stamp(task.text("due_date")));
            date->setTextAlignment(Qt::AlignCenter);
            const QString note = task.text("note");
            auto* title = new QTableWidgetItem(task.text("title"));
            title->setToolTip(plain_tool_tip(note.isEmpty() ? task.text("title") : note));
            auto* stage = new QTableWidgetItem(task.text("category"));
            // A finished task is muted across its whole row and not marked overdue, however old
            // its date. The comparison is strict, so a task due today keeps its normal colour. The
            // tip is set after this choice because the overdue branch adds a prefix to it.
            if (done) {
                for (QTableWidgetItem* cell : {check, date, title, stage}) cell->setForeground(readable_item_color(MUTED));
            } else if (task.text("due_date") < today) {
                date->setForeground(readable_item_color(WARNING));
                reminder_tip = QStringLiteral("Просрочено · ") + reminder_tip;
            }
            date->setToolTip(reminder_tip);
            task_table->setItem(row, 0, check);
            task_table->setItem(row, 1, date);
            task_table->setItem(row, 2, title);
            task_table->setItem(row, 3, stage);
        }
        task_table->resizeRowsToContents();
    });
    refilling_ = false;
    _update_task_buttons();
}

void ReleaseMonitorPanel::_update_task_buttons() {
    const bool selected = storage_ && _selected_task_id().has_value();
    edit_task_button->setEnabled(selected);
    delete_task_button->setEnabled(selected);
}

// The id is read from the tick cell of the selected row, whichever of its cells comes first in the
// selection. No selection, or a row whose tick cell is not placed yet, as can happen during a
// refill, gives no id, and the callers then do nothing.
std::optional<qint64> ReleaseMonitorPanel::_selected_task_id() const {
    const QList<QTableWidgetItem*> selected = task_table->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    const QTableWidgetItem* check = task_table->item(selected.first()->row(), 0);
    if (!check) return std::nullopt;
    return check->data(TASK_ID_ROLE).toLongLong();
}

// Changes made by a refill and changes in other columns are dropped here. The signal comes after
// the box has flipped, so its state is already the one to store: checked means done. The table is
// filled again because the new state may move the task out of the current filter and changes the
// counts above.
void ReleaseMonitorPanel::_on_task_changed(QTableWidgetItem* item) {
    if (refilling_ || !storage_ || !item || item->column() != 0) return;
    const bool done = item->checkState() == Qt::Checked;
    const qint64 id = item->data(TASK_ID_ROLE).toLongLong();
    if (!_guard(QStringLiteral("Календарь выпуска"), [&] { storage_->set_publication_task_done(id, done); })) return;
    calendar_status->setText(done ? QStringLiteral("Задача выполнена.") : QStringLiteral("Задача возвращена в работу."));
    // Refilled after the view finished handling the click that changed the box.
    QMetaObject::invokeMethod(this, [this] { _reload_calendar(); }, Qt::QueuedConnection);
}

void ReleaseMonitorPanel::create_release_plan() {
    if (!storage_) return;
    ReleasePlanDialog dialog(this);
    if (prompter_->run_dialog(dialog) != QDialog::Accepted) return;
    _guard(QStringLiteral("Типовой план"), [&] {
        const QVariantMap result = storage_->add_publication_plan(release::build_release_plan(dialog.value()));
        // Returns to «Все задачи», as a filter such as «Выполненные» would hide the tasks just
        // added. If the row does change, the calendar is refilled here already; the reload below
        // covers the case where it does not.
        filter_box->setCurrentIndex(0);
        calendar_status->setText(QStringLiteral("Типовой план: добавлено %1, уже существовало %2.")
                                     .arg(result.value("added").toLongLong())
                                     .arg(result.value("skipped").toLongLong()));
    });
    reload();
}

void ReleaseMonitorPanel::add_calendar_task() {
    if (!storage_) return;
    PublicationTaskDialog dialog(std::nullopt, this);
    if (prompter_->run_dialog(dialog) != QDialog::Accepted) return;
    // The status line is written only on success, while the reload runs either way. Reloading does
    // not touch this line, so the message survives it.
    if (_guard(QStringLiteral("Задача выпуска"), [&] { storage_->add_publication_task(dialog.values()); }))
        calendar_status->setText(QStringLiteral("Задача добавлена в календарь выпуска."));
    reload();
}

void ReleaseMonitorPanel::edit_calendar_task() {
    if (!storage_) return;
    const std::optional<qint64> id = _selected_task_id();
    if (!id) return;
    std::optional<StorageRow> task;
    // The task is read again by its id because the table does not hold enough: its date is
    // formatted for display and the note is at most a tool tip. A task that is gone from the
    // storage ends the edit without a dialog.
    if (!_guard(QStringLiteral("Задача выпуска"), [&] { task = storage_->publication_task(*id); }) || !task) return;
    PublicationTaskDialog dialog(task, this);
    if (prompter_->run_dialog(dialog) != QDialog::Accepted) return;
    const PublicationTask values = dialog.values();
    if (_guard(QStringLiteral("Задача выпуска"), [&] {
            // The order here is title, day, stage, while `PublicationTask` holds title, stage,
            // day. These are texts, so a swap would still compile; naming the fields keeps them
            // right.
            storage_->update_publication_task(*id, values.title, values.due_date, values.category,
                                              values.reminder_days, values.note);
        })) {
        calendar_status->setText(QStringLiteral("Задача обновлена."));
    }
    reload();
}

void ReleaseMonitorPanel::delete_calendar_task() {
    if (!storage_) return;
    const std::optional<qint64> id = _selected_task_id();
    if (!id) return;
    std::optional<StorageRow> task;
    // Read for the title shown in the question. The row is deleted by the id taken before the
    // question, so a selection that changes meanwhile does not matter.
    if (!_guard(QStringLiteral("Удалить задачу"), [&] { task = storage_->publication_task(*id); }) || !task) return;
    if (!prompter_->question(this, QStringLiteral("Удалить задачу"),
                             QStringLiteral("Удалить задачу «%1» из календаря?").arg(task->text("title")), false))
        return;
    if (_guard(QStringLiteral("Удалить задачу"), [&] { storage_->delete_publication_task(*id); }))
        calendar_status->setText(QStringLiteral("Задача удалена."));
    reload();
}

void ReleaseMonitorPanel::export_publication_calendar() {
    if (!storage_) return;
    StorageRows tasks;
    QString title, book_id;
    // Takes every task, whatever filter the table shows. Both reads end before a file is asked
    // for, so an empty plan or a failed read stops without a save dialog.
    if (!_guard(QStringLiteral("Календарь не сохранён"), [&] {
            tasks = storage_->publication_tasks(QStringLiteral("all"));
            title = storage_->get_meta(QStringLiteral("title"), QStringLiteral("Книга"));
        }))
        return;
    if (tasks.isEmpty()) {
        prompter_->information(this, QStringLiteral("Календарь пуст"), QStringLiteral("Сначала добавьте хотя бы одну задачу."));
        return;
    }
    const std::optional<QString> chosen =
        prompter_->save_file(this, QStringLiteral("Экспортировать календарь"), QStringLiteral("ORVEL-календарь.ics"),
                             QStringLiteral("Календарь iCalendar (*.ics)"));
    if (!chosen || chosen->isEmpty()) return;
    QString path = *chosen;
    // The ending is added when missing and compared without regard to case: "plan" becomes
    // "plan.ics", and "PLAN.ICS" stays as it is.
    if (!path.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive)) path += QStringLiteral(".ics");
    // A `UserError` from finding the book's id or from writing the file ends in the same warning,
    // and the status line keeps its former text.
    try {
        // The events carry the book's id, shared with its review packages.
        book_id = review::_review_project_id(*storage_);
        release::export_calendar(path, tasks, book_id, QStringLiteral("ORVEL — ") + title);
    } catch (const UserError& failure) {
        prompter_->warning(this, QStringLiteral("Календарь не сохранён"), failure.message());
        return;
    }
    calendar_status->setText(QStringLiteral("Календарь сохранён: ") + path);
}

// ---- Sales --------------------------------------------------------------------------------

void ReleaseMonitorPanel::_reload_sales() {
    // Cleared before the check for a book, so unbinding leaves no rows of the previous one.
    sales_table->setRowCount(0);
    import_list->clear();
    delete_import_button->setEnabled(false);
    if (!storage_) {
        sales_metrics->setText(QStringLiteral("Продажи: 0 экз. · Выручка: 0 ₽ · Площадки: 0"));
        period_label->setText(QStringLiteral("Откройте проект книги, чтобы импортировать отчёт."));
        return;
    }
    _guard(QStringLiteral("Продажи"), [&] {
        const SalesOverview overview = storage_->sales_overview();
        const QVariantMap& totals = overview.totals;
        // Revenue is kept apart by currency and joined for display, never summed across
        // currencies: 39950 in RUB and 500 in USD read "399,50 ₽ · 5 $". An empty list shows as "0
        // ₽".
        QStringList revenues;
        for (const QVariant& entry : totals.value("revenues").toList()) {
            const QVariantMap revenue = entry.toMap();
            revenues << _money(revenue.value("revenue_minor").toLongLong(), revenue.value("currency").toString());
        }
        const qint64 units = totals.value("units").toLongLong();
        const qint64 sources = totals.value("sources").toLongLong();
        // The five texts go into one call so that they are placed in a single pass; a percent sign
        // inside a currency text cannot then be taken for a later place. The words follow the
        // numbers, so 21 units read "экземпляр" and 5 read "экземпляров".
        sales_metrics->setText(QStringLiteral("Продажи: %1 %2 · Выручка: %3 · %4 %5")
                                   .arg(grouped(units), _word_count(units, "экземпляр", "экземпляра", "экземпляров"),
                                        revenues.isEmpty() ? QStringLiteral("0 ₽") : revenues.join(QStringLiteral(" · ")),
                                        grouped(sources), _word_count(sources, "площадка", "площадки", "площадок")));
        const QString start = totals.value("start_date").toString(), end = totals.value("end_date").toString();
        // Zero units alone do not mean that there is no data: any revenue entry or a start date is
        // enough to show the period.
        period_label->setText(units != 0 || !revenues.isEmpty() || !start.isEmpty()
                                  ? QStringLiteral("Период данных: %1 — %2").arg(shown_stamp(start), shown_stamp(end))
                                  : QStringLiteral("Данных пока нет. Импортируйте CSV или TSV из кабинета площадки."));
        const StorageRows& groups = overview.by_source;
        sales_table->setRowCount(int(groups.size()));
        for (int row = 0; row < groups.size(); ++row) {
            const StorageRow& group = groups[row];
            sales_table->setItem(row, 0, new QTableWidgetItem(group.text("source")));
            sales_table->setItem(row, 1, new QTableWidgetItem(grouped(group.integer("units"))));
            sales_table->setItem(row, 2, new QTableWidgetItem(_money(group.integer("revenue_minor"), group.text("currency"))));
            sales_table->setItem(row, 3, new QTableWidgetItem(shown_stamp(group.text("start_date")) + " — " + shown_stamp(group.text("end_date"))));
        }
        for (const StorageRow& entry : storage_->sales_imports(30)) {
            auto* item = new QListWidgetItem(
                QStringLiteral("%1 · %2\n%3 · строк: %4 · повторов: %5 · пропущено: %6")
                    .arg(shown_stamp(entry.text("imported_at")), entry.text("source"), entry.text("file_name"))
                    .arg(entry.integer("record_count"))
                    .arg(entry.integer("duplicate_count"))
                    .arg(entry.integer("skipped_count")),
                import_list);
            // The visible text joins several values and cannot be taken apart again, so the id to
            // delete by and the file name for the question are kept on the item.
            item->setData(Qt::UserRole, entry.id());
            item->setData(IMPORT_NAME_ROLE, entry.text("file_name"));
        }
    });
}

void ReleaseMonitorPanel::import_report() {
    if (!storage_) return;
    const std::optional<QString> path =
        prompter_->open_file(this, QStringLiteral("Импортировать отчёт о продажах"), {},
                             QStringLiteral("Отчёты CSV/TSV (*.csv *.tsv *.txt);;Все файлы (*)"));
    if (!path || path->isEmpty()) return;
    QString source;
    // The combo has eight entries: row 7 asks for a name and gives up quietly if it is blank, rows
    // 1–6 pass their label, and row 0 passes an empty source to the parser.
    const int choice = report_source_box->currentIndex();
    if (choice == REPORT_SOURCES.size() - 1) {
        const std::optional<QString> named =
            prompter_->text(this, QStringLiteral("Площадка"), QStringLiteral("Название площадки:"));
        if (!named || named->trimmed().isEmpty()) return;
        source = named->trimmed();
    } else if (choice > 0) {
        source = REPORT_SOURCES.at(choice);
    }
    QVariantMap result;
    QString encoding;
    // Parsing comes first, so a file that cannot be parsed never reaches the storage. The encoding
    // is copied out because the report ends with this block and the status line needs it later.
    try {
        const ParsedSalesReport report = sales::parse_sales_report(*path, source);
        encoding = report.encoding;
        result = storage_->import_sales_report(report);
    } catch (const UserError& failure) {
        prompter_->warning(this, QStringLiteral("Отчёт не импортирован"), failure.message());
        return;
    }
    reload();
    // A file imported before is told apart from repeated rows: the first gets a message without
    // counts, while repeated rows of a new file are counted in «повторы». The line is written
    // after the reload, which leaves it alone.
    import_status->setText(result.value("duplicate_file").toBool()
                               ? QStringLiteral("Этот файл уже был импортирован; данные не изменены.")
                               : QStringLiteral("Добавлено: %1 · повторы: %2 · пропущено: %3 · кодировка: %4.")
                                     .arg(result.value("added").toLongLong())
                                     .arg(result.value("duplicates").toLongLong())
                                     .arg(result.value("skipped").toLongLong())
                                     .arg(encoding));
}

void ReleaseMonitorPanel::delete_import() {
    QListWidgetItem* item = import_list->currentItem();
    if (!storage_ || !item) return;
    // The id is copied before the question, and the item is not used once the question is
    // answered; the reload at the end deletes it with the rest of the list.
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (!prompter_->question(this, QStringLiteral("Удалить импорт"),
                             QStringLiteral("Удалить импорт «%1» и его строки?").arg(item->data(IMPORT_NAME_ROLE).toString()),
                             false))
        return;
    if (_guard(QStringLiteral("Удалить импорт"), [&] { storage_->delete_sales_import(id); }))
        import_status->setText(QStringLiteral("Импорт удалён. Остальные отчёты не изменены."));
    reload();
}

// ---- Checks -------------------------------------------------------------------------------

void ReleaseMonitorPanel::_reload_checks() {
    check_list->clear();
    if (!storage_) return;
    _guard(QStringLiteral("Проверки"), [&] {
        for (const StorageRow& check : storage_->release_checks(100)) {
            // Day, source and state are always shown. The rating, price and note are added when
            // they hold something, the note on a line of its own, so a bare check stays one short
            // line.
            QString text = QStringLiteral("%1 · %2 · %3").arg(shown_stamp(check.text("checked_at")), check.text("source"), check.text("status"));
            if (check.real("rating") != 0) text += QStringLiteral(" · оценка %1").arg(decimal(check.real("rating"), 1));
            if (!check.text("price").isEmpty()) text += " · " + check.text("price");
            if (!check.text("note").isEmpty()) text += "\n" + check.text("note");
            check_list->addItem(text);
        }
    });
}

// Works without a book, since only storing the author needs one; a blank title stops it before
// anything is opened. The author typed here goes to the book's meta, the title does not. A combo
// row outside the list gives an empty site and so a search without narrowing.
void ReleaseMonitorPanel::open_search() {
    const QString title = title_edit->text().trimmed();
    if (title.isEmpty()) return;
    const QString author = author_edit->text().trimmed();
    prompter_->open_url(search_url(title, author, SOURCES.value(search_scope_box->currentIndex()).second));
    // An empty author line clears nothing: it may only mean the author was not typed here.
    if (storage_ && !author.isEmpty())
        _guard(QStringLiteral("Проверки"), [&] { storage_->set_meta(QStringLiteral("author"), author); });
}

void ReleaseMonitorPanel::save_check() {
    if (!storage_) return;
    // The shop comes from the same combo that narrows the search, so a check made right after a
    // search is filed under the place searched.
    if (!_guard(QStringLiteral("Проверки"), [&] {
            storage_->add_release_check(search_scope_box->currentText(), check_state_box->currentText(),
                                        rating_box->value(), price_edit->text().trimmed(), note_edit->text().trimmed());
        }))
        return;
    // Reached only after the check was stored, so a failed save keeps the typed note. The state,
    // rating and price stay as they are for the next check.
    note_edit->clear();
    reload();
}

}  // namespace orvel
