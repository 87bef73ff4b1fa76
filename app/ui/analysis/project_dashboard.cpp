/*
 * Builds the book's home page once, then fills it from the bound store in two stages. A bind or
 * refresh writes the figures the outline and settings give and leaves placeholders where texts or
 * copies must be read; the next paint of the scrolled surface then queues the slower checks. Those
 * replace the placeholders and may supply the next step if the quick rules found none. Two flags
 * and a bind counter tie the stages together, so repeated paints do not repeat the work and a run
 * queued for an earlier bind is dropped. Clicks leave the page as signals.
 */
#include "app/ui/analysis/project_dashboard.h"

#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/analysis/health.h"
#include "app/services/analysis/manuscript_readiness.h"
#include "app/services/analysis/statistics.h"
#include "app/services/analysis/text_analysis.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDashboard, "app.ui.dashboard")

namespace orvel {

namespace {

// Stands for a figure that has no value: no book bound, no backup manager given, or the copies
// could not be inspected.
const QString kDash = QStringLiteral("—");
// Shown until the checks that read the texts and the copies have run.
const QString kChecking = QStringLiteral("…");

QFrame* section_frame(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(object_names::dashboardSection);
    return frame;
}

}  // namespace

// ---- MetricCard ---------------------------------------------------------------------------------

MetricCard::MetricCard(const QString& caption_text, QWidget* parent) : QFrame(parent) {
    setObjectName(object_names::dashboardCard);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 13, 16, 13);
    layout->setSpacing(2);
    value = plain_label(kDash, object_names::dashboardMetric, this);
    caption = plain_label(caption_text, object_names::dashboardMetricLabel, this);
    layout->addWidget(value);
    layout->addWidget(caption);
}

// ---- ProjectDashboard -----------------------------------------------------------------------------

ProjectDashboard::ProjectDashboard(QWidget* parent) : QWidget(parent) {
    // The page's content goes on this inner widget, not on the page itself, so that it can scroll.
    // The layout, the paint watch and the parents of the sections all refer to it.
    QWidget* surface = make_scrolling_body(this, object_names::dashboardScroll);
    surface->setObjectName(object_names::dashboardSurface);
    surface_ = surface;
    // The content is painted on the surface, so its paint events reach the page through this
    // filter. Without it the checks would stay pending and the placeholders would remain.
    surface->installEventFilter(this);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(34, 28, 34, 34);
    layout->setSpacing(16);

    // 1. Caption, title, author.
    layout->addWidget(plain_label(QStringLiteral("ОБЗОР ПРОЕКТА"), object_names::panelEyebrow, surface));
    title_ = plain_label(QStringLiteral("Книга"), object_names::dashboardTitle, surface);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    author_ = plain_label(QString(), object_names::dashboardSubtitle, surface);
    layout->addWidget(author_);

    // 2. The next step.
    auto* next = new QFrame(surface);
    next->setObjectName(object_names::nextAction);
    auto* next_layout = new QVBoxLayout(next);
    next_layout->setContentsMargins(20, 18, 20, 18);
    next_layout->setSpacing(7);
    route_ = plain_label(QStringLiteral("МАРШРУТ КНИГИ"), object_names::nextActionKicker, next);
    next_title_ = plain_label(QStringLiteral("Следующий шаг"), object_names::nextActionTitle, next);
    // Created without a parent; adding it to the layout below gives it to the card, which then
    // owns it. The same holds for the other wrapped labels here.
    next_detail_ = wrapped_label(QString(), object_names::dashboardSubtitle);
    next_button_ = new QPushButton(accent_icon("arrow-right-light"), QStringLiteral("Продолжить"), next);
    next_button_->setObjectName(object_names::primaryAction);
    next_layout->addWidget(route_);
    next_layout->addWidget(next_title_);
    next_layout->addWidget(next_detail_);
    next_layout->addSpacing(4);
    next_layout->addWidget(next_button_, 0, Qt::AlignLeft);
    layout->addWidget(next);

    // 3. Quick buttons; the empty third column takes the spare width.
    auto* buttons = quick_buttons_ = new QGridLayout();
    continue_ = new QPushButton(icon("pencil-light"), QStringLiteral("Продолжить писать"), surface);
    analyzer_ = new QPushButton(icon("checks-light"), QStringLiteral("Открыть анализатор"), surface);
    backup_button_ = new QPushButton(icon("archive-light"), QStringLiteral("Сделать копию"), surface);
    readiness_ = new QPushButton(icon("check-circle-light"), QStringLiteral("Готовность к выпуску"), surface);
    // These cells are the starting arrangement; show_next_action lays the same four buttons out
    // again, in this order, each time the next step changes.
    buttons->addWidget(continue_, 0, 0);
    buttons->addWidget(analyzer_, 0, 1);
    buttons->addWidget(backup_button_, 1, 0);
    buttons->addWidget(readiness_, 1, 1);
    buttons->setColumnStretch(2, 1);
    layout->addLayout(buttons);

    // 4. The figures.
    auto* metrics = new QGridLayout();
    metrics->setSpacing(10);
    words_ = new MetricCard(QStringLiteral("слов в рукописи"), surface);
    today_ = new MetricCard(QStringLiteral("написано сегодня"), surface);
    structure_ = new MetricCard(QStringLiteral("глав и сцен"), surface);
    backups_ = new MetricCard(QStringLiteral("резервных копий"), surface);
    readiness_card_ = new MetricCard(QStringLiteral("готовность к выпуску"), surface);
    metrics->addWidget(words_, 0, 0);
    metrics->addWidget(today_, 0, 1);
    metrics->addWidget(structure_, 1, 0);
    metrics->addWidget(backups_, 1, 1);
    // Spans both columns, as the fifth card has no neighbour in its row.
    metrics->addWidget(readiness_card_, 2, 0, 1, 2);
    layout->addLayout(metrics);

    // 5. The goal.
    QFrame* goal = section_frame(surface);
    auto* goal_layout = new QVBoxLayout(goal);
    auto* goal_header = new QHBoxLayout();
    goal_header->addWidget(plain_label(QStringLiteral("Цель книги"), QLatin1StringView(), goal));
    goal_header->addStretch(1);
    goal_button_ = new QPushButton(QStringLiteral("Настроить"), goal);
    goal_header->addWidget(goal_button_);
    goal_layout->addLayout(goal_header);
    goal_text_ = wrapped_label(QString(), QLatin1StringView());
    goal_layout->addWidget(goal_text_);
    goal_bar_ = new QProgressBar(goal);
    // The bar counts whole percent; refresh clamps the goal's percentage to this same range.
    goal_bar_->setRange(0, 100);
    goal_layout->addWidget(goal_bar_);
    layout->addWidget(goal);

    // 6. Recent scenes and the remarks.
    QFrame* recent = section_frame(surface);
    auto* recent_layout = new QVBoxLayout(recent);
    recent_layout->addWidget(plain_label(QStringLiteral("Последние сцены"), QLatin1StringView(), recent));
    recent_ = new QListWidget(recent);
    recent_layout->addWidget(recent_);
    layout->addWidget(recent);

    QFrame* problems = section_frame(surface);
    auto* problems_layout = new QVBoxLayout(problems);
    problems_layout->addWidget(plain_label(QStringLiteral("Перед следующей редактурой"), QLatin1StringView(), problems));
    problems_ = new QListWidget(problems);
    problems_layout->addWidget(problems_);
    layout->addWidget(problems);

    // 7. The copies.
    QFrame* protection = section_frame(surface);
    auto* protection_layout = new QHBoxLayout(protection);
    protection_ = wrapped_label(QStringLiteral("Состояние резервных копий не проверено"), QLatin1StringView());
    details_ = new QPushButton(QStringLiteral("Подробнее"), protection);
    protection_layout->addWidget(protection_, 1);
    protection_layout->addWidget(details_);
    layout->addWidget(protection);

    layout->addStretch(1);

    // The next-step button, the continue button and the recent list go through methods that first
    // pick a target. The remaining buttons have nothing to decide and pass the click straight on
    // as a signal.
    connect(next_button_, &QPushButton::clicked, this, &ProjectDashboard::run_next_action);
    connect(continue_, &QPushButton::clicked, this, &ProjectDashboard::continue_writing);
    connect(analyzer_, &QPushButton::clicked, this, &ProjectDashboard::analyzer_requested);
    connect(backup_button_, &QPushButton::clicked, this, &ProjectDashboard::backup_requested);
    connect(readiness_, &QPushButton::clicked, this, &ProjectDashboard::readiness_requested);
    connect(goal_button_, &QPushButton::clicked, this, &ProjectDashboard::goal_requested);
    connect(details_, &QPushButton::clicked, this, &ProjectDashboard::health_requested);
    connect(recent_, &QListWidget::itemDoubleClicked, this, &ProjectDashboard::open_recent);
    // Whichever remark is double-clicked, the request is the same: the chosen item is not passed
    // on.
    connect(problems_, &QListWidget::itemDoubleClicked, this, [this] { emit analyzer_requested(); });

    // Disabling the page disables its children too, so no button can be clicked before a store is
    // bound. refresh enables it again.
    setEnabled(false);
}

// Minutes are rounded down and not turned into hours: 59.9 gives «только что», 60 gives 1 minute,
// and 7530 / 60 = 125.5 gives 125. A negative age also falls under the first case.
QString ProjectDashboard::copy_age_text(double seconds) {
    if (seconds < 60) return QStringLiteral("только что");
    return QStringLiteral("%1 мин. назад").arg(qint64(std::floor(seconds / 60)));
}

// The stored text must match the pattern exactly, seconds included. An empty time comes back
// empty, which refresh uses to leave out the separator after the chapter title. No time-zone
// conversion is made.
QString ProjectDashboard::change_time_text(const QString& updated_at) {
    const QDateTime when = QDateTime::fromString(updated_at, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) return updated_at;
    return when.toString(QStringLiteral("dd.MM · HH:mm"));
}

// The pointers are kept, not owned: bind nullptr or another store before the bound one is
// destroyed. The counter goes up before the refresh, even for the same store, so checks already
// queued carry an older number. Without a store the backup manager and the reader are dropped as
// well.
void ProjectDashboard::bind(Storage* storage, BackupManager* backup, ProtectedCopyReader read_protected_copy) {
    ++bind_number_;
    storage_ = storage;
    backup_ = storage ? backup : nullptr;
    read_protected_ = storage ? std::move(read_protected_copy) : ProtectedCopyReader();
    refresh();
}

void ProjectDashboard::focus_next_action() {
    next_button_->setFocus(Qt::OtherFocusReason);
    // The step is said to be shown: the overview scrolls to its card wherever it was. Once
    // now, and once more after a layout that a page just put on screen still owes.
    const auto show_card = [this] {
        auto* scroll = findChild<QScrollArea*>();
        if (!scroll || !surface_->layout()) return;
        // Brings the geometry up to date first; otherwise the scroll would aim at the card's old
        // position.
        surface_->layout()->activate();
        // The button's parent is the whole next-step card, so its title and detail come into view
        // too, with 12 pixels to spare above or below.
        scroll->ensureWidgetVisible(next_button_->parentWidget(), 0, 12);
    };
    show_card();
    // A zero delay runs the second pass from the event loop. With the page as context, the call is
    // dropped if the page is destroyed first.
    QTimer::singleShot(0, this, show_card);
}

void ProjectDashboard::refresh() {
    recent_->clear();
    problems_->clear();
    if (!storage_) {
        // The click handlers test these two optionals, and the paint filter tests the flag.
        // Clearing them leaves no step or scene of the previous book to act on and makes an
        // already queued run return early.
        next_.reset();
        continue_target_.reset();
        checks_pending_ = false;
        // Nothing of a closed book stays on show (its title after it was protected and closed).
        title_->setText(QStringLiteral("Книга не открыта"));
        author_->clear();
        for (MetricCard* card : {words_, today_, structure_, backups_, readiness_card_}) card->value->setText(kDash);
        protection_->clear();
        goal_text_->clear();
        goal_bar_->hide();
        setEnabled(false);
        return;
    }
    setEnabled(true);
    Storage& store = *storage_;

    title_->setText(store.get_meta(QStringLiteral("title"), QStringLiteral("Без названия")));
    const QString author = store.get_meta(QStringLiteral("author")).trimmed();
    author_->setText(author.isEmpty() ? QStringLiteral("Автор не указан") : author);

    // The scenes once, without their texts: the counts, the structure and the recent list.
    const BookOutline outline = store.outline();
    words_->value->setText(grouped(outline.words()));
    // A day on which more was cut than written shows as zero: -120 becomes "+0".
    today_->value->setText(QStringLiteral("+") + grouped(std::max<qint64>(0, store.today_written())));
    structure_->value->setText(QStringLiteral("%1 / %2").arg(outline.chapters.size()).arg(outline.scene_count()));

    // What reads every text or every copy follows after the next paint (run_checks).
    readiness_card_->value->setText(kChecking);
    problems_->addItem(QStringLiteral("Проверяем рукопись…"));
    if (backup_) {
        backups_->value->setText(kChecking);
        protection_->setText(QStringLiteral("Проверяем резервные копии…"));
    } else {
        backups_->value->setText(kDash);
    }

    const journey::SetupProgress progress = journey::setup_progress(store);
    QString route = QStringLiteral("МАРШРУТ КНИГИ · %1 ИЗ %2").arg(progress.done).arg(progress.total);
    if (progress.complete) {
        route += QStringLiteral(" · Готово");
    } else {
        // The first unfinished check, in the order the journey lists them, is named as the next
        // one. With two of five done the line reads "2 ИЗ 5", followed by that check's name.
        for (const auto& check : progress.checks) {
            if (check.second) continue;
            route += QStringLiteral(" · Далее: ") + check.first;
            break;
        }
    }
    route_->setText(route);

    // The rules before the manuscript check decide most books' next step; otherwise it waits
    // for the check's remarks.
    next_ = journey::recommended_action_before_checks(store);
    // May be empty. show_next_action then displays a waiting text, and run_checks fills the step
    // in once the remarks are known.
    show_next_action();

    // Latest change first; a missing time is the earliest; equal times put the higher id first.
    struct Recent {
        // Both pointers lead into `outline`, which must stay alive and unchanged until the list is
        // filled. The loops below therefore go by reference; a copied chapter would leave them
        // dangling.
        const OutlineScene* scene;
        const OutlineChapter* chapter;
    };
    QList<Recent> recent;
    for (const OutlineChapter& chapter : outline.chapters)
        for (const OutlineScene& scene : chapter.scenes) recent.append({&scene, &chapter});
    // The times are compared as text. That matches time order because the format starts with the
    // year and has fixed widths: "2025-03-07 …" sorts above "2025-02-28 …", and an empty string
    // sorts last.
    std::sort(recent.begin(), recent.end(), [](const Recent& a, const Recent& b) {
        if (a.scene->updated_at != b.scene->updated_at) return a.scene->updated_at > b.scene->updated_at;
        return a.scene->id > b.scene->id;
    });
    // Cut after sorting, so the latest changes are the ones kept. The size test matters: resizing
    // a shorter list would pad it with null pointers that the loop below dereferences.
    if (recent.size() > RECENT_LIMIT) recent.resize(RECENT_LIMIT);
    for (const Recent& entry : std::as_const(recent)) {
        QString where = entry.chapter->title;
        const QString when = change_time_text(entry.scene->updated_at);
        if (!when.isEmpty()) where += QStringLiteral("  ·  ") + when;
        // Passing the list as parent both appends the item and hands over its ownership. clear()
        // at the next refresh deletes it.
        auto* item = new QListWidgetItem(entry.scene->title + QLatin1Char('\n') + where, recent_);
        item->setData(SCENE_ROLE, entry.scene->id);
    }
    continue_target_.reset();
    // The list is sorted, so its first entry is the scene changed last. A book without scenes
    // leaves the target empty and the button disabled.
    if (!recent.isEmpty()) continue_target_ = recent.first().scene->id;
    continue_->setEnabled(continue_target_.has_value());

    const GoalSummary goal = goal_summary(&store);
    // Zero words means that no goal is set.
    if (goal.goal_words != 0) {
        goal_text_->setText(QStringLiteral("%1 из %2 · осталось %3")
                                .arg(grouped(goal.total), plural_count(goal.goal_words, u"слова", u"слов", u"слов"),
                                     grouped(goal.remaining.value_or(0))));
        // QProgressBar ignores a value outside its range and would keep the old one. A book at 135
        // percent therefore shows a full bar, while the text above still gives the real total.
        goal_bar_->setValue(int(std::clamp<qint64>(goal.percent.value_or(0), 0, 100)));
        goal_bar_->show();
    } else {
        goal_text_->setText(QStringLiteral("Объём и срок пока не заданы."));
        goal_bar_->hide();
    }

    // Several refreshes before a paint still lead to one run: the flag is merely set again, and
    // the run reads the store as it is by then.
    checks_pending_ = true;
    // The texts shown may be those of the last refresh: ask for the paint that starts the checks.
    surface_->update();
}

// The event is watched, not consumed, so painting goes on as usual. The pending flag keeps later
// paints, including those caused by the checks' own label changes, from starting another run; the
// queued flag keeps a second call from being posted while one waits.
bool ProjectDashboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == surface_ && event->type() == QEvent::Paint && checks_pending_ && !checks_queued_) {
        checks_queued_ = true;
        // Queued: the paint that is under way reaches the screen first.
        QMetaObject::invokeMethod(this, [this, number = bind_number_] { run_checks(number); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectDashboard::run_checks(quint64 bind_number) {
    // Cleared before any return; left set, it would stop the filter from ever queuing another run.
    checks_queued_ = false;
    if (!checks_pending_) return;
    // Example: bind 3 is painted and queues run 3, then bind 4 arrives. Paints queue nothing while
    // run 3 waits. Run 3 finds the mismatch, leaves the checks pending and asks for a paint, which
    // queues run 4.
    if (bind_number != bind_number_) {
        // Asked for a store the page no longer holds: the bind since then has its own paint.
        surface_->update();
        return;
    }
    // Cleared before the reading starts, so a check that throws is not repeated on every following
    // paint. The next bind or refresh asks for it again.
    checks_pending_ = false;
    // A store closed while still bound (the window is closing, an opening failed) is read no more.
    if (!storage_ || !storage_->is_open()) return;
    Storage& store = *storage_;

    // The scenes' plain texts once, for both checks.
    const QList<ChapterScene> steps = store.iter_scenes_without_html();
    const ReadinessReport readiness = assess_manuscript(store, steps);
    readiness_card_->value->setText(QStringLiteral("%1/100 · %2").arg(readiness.score).arg(readiness.stage));

    // Two views of the same remarks: `kept` supplies the titles to show, and `levels` carries just
    // the severity, in the form the journey's rules take. Remarks of other levels go into neither.
    AdviceItems kept;
    QVariantList levels;
    for (const AdviceItem& item : manuscript_issues(store, steps)) {
        if (item.level != QLatin1String("tip") && item.level != QLatin1String("error") &&
            item.level != QLatin1String("warning")) {
            continue;
        }
        kept.append(item);
        levels.append(QVariantMap{{QStringLiteral("level"), item.level}});
    }
    // A step found by the quick rules stays; the remarks decide only where those rules gave none.
    if (!next_) {
        next_ = journey::recommended_action(store, levels);
        show_next_action();
    }

    problems_->clear();
    // Replaces the waiting line with at most PROBLEM_LIMIT titles. The limit applies to the
    // display alone: the rules above received the level of every kept remark.
    for (qsizetype i = 0; i < kept.size() && i < PROBLEM_LIMIT; ++i) problems_->addItem(kept.at(i).title);
    if (kept.isEmpty()) problems_->addItem(QStringLiteral("Явных пробелов в структуре не найдено"));

    show_backup_state();
}

void ProjectDashboard::show_next_action() {
    // While the next step is to go on with a scene, its button already says «Продолжить писать»:
    // the quick button would be a second one doing the same.
    continue_->setVisible(!(next_ && next_->key == QLatin1String("scene") && next_->button == continue_->text()));
    // The buttons shown fill the grid from its first cell: a hidden one leaves no hole.
    int cell = 0;
    // isHidden() tells whether the button itself was hidden. isVisible() would be false for all
    // four while the page is off screen and would empty the grid. With the first button hidden,
    // the others take cells 0, 1 and 2, that is (0,0), (0,1) and (1,0).
    for (QPushButton* button : {continue_, analyzer_, backup_button_, readiness_}) {
        // This takes the button out of the grid but does not delete it; it remains a child of the
        // surface.
        quick_buttons_->removeWidget(button);
        if (!button->isHidden()) {
            quick_buttons_->addWidget(button, cell / 2, cell % 2);
            ++cell;
        }
    }
    if (next_) {
        next_title_->setText(next_->title);
        next_detail_->setText(next_->detail);
        next_button_->setText(next_->button);
        return;
    }
    // Until the remarks are known the button has no step and does nothing.
    next_title_->setText(QStringLiteral("Следующий шаг"));
    next_detail_->setText(QStringLiteral("Проверяем рукопись…"));
    next_button_->setText(QStringLiteral("Продолжить"));
}

// Called from run_checks, which has made sure that the store is set and open; it is dereferenced
// here without another test. Without a backup manager the card keeps its dash.
void ProjectDashboard::show_backup_state() {
    if (!backup_) return;
    HealthReport report;
    try {
        report = inspect_project(*storage_, *backup_, read_protected_);
    } catch (const std::exception& error) {
        // A UserError carries its own message; for other exceptions what() is logged. The page
        // itself shows a general sentence, and the failure goes no further.
        const auto* user = dynamic_cast<const UserError*>(&error);
        qCWarning(lcDashboard) << "Copies not checked:" << (user ? user->message() : QString::fromUtf8(error.what()));
        backups_->value->setText(kDash);
        protection_->setText(QStringLiteral("Не удалось проверить резервные копии."));
        return;
    }
    backups_->value->setText(QString::number(report.backup_count));
    if (report.ok) {
        protection_->setText(QStringLiteral("Рабочая база исправна. Последняя копия: %1.")
                                 .arg(copy_age_text(report.backup_age_sec.value_or(0))));
    } else if (report.database_ok) {
        protection_->setText(QStringLiteral("Резервную копию нужно проверить или создать заново."));
    } else {
        protection_->setText(QStringLiteral("Рабочая база не прошла проверку — откройте «Подробнее»."));
    }
}

// Turns the step's key into the matching signal; an unknown key does nothing. `key` refers into
// `next_`, which a connected slot may replace by refreshing the page, so nothing here may read it
// after an emit.
void ProjectDashboard::run_next_action() {
    if (!next_) return;
    const QString& key = next_->key;
    if (key == QLatin1String("scene")) {
        // A step without a positive scene id has no scene to open, and the click is ignored.
        if (next_->scene_id > 0) emit scene_requested(next_->scene_id);
    } else if (key == QLatin1String("new_scene")) {
        emit scene_create_requested();
    } else if (key == QLatin1String("book_info")) {
        emit book_info_requested();
    } else if (key == QLatin1String("goal")) {
        emit goal_requested();
    } else if (key == QLatin1String("analyzer")) {
        emit analyzer_requested();
    }
}

void ProjectDashboard::continue_writing() {
    if (continue_target_) emit scene_requested(*continue_target_);
}

void ProjectDashboard::open_recent(QListWidgetItem* item) {
    if (!item) return;
    // The id is read out before the signal goes, so a slot that refreshes the page may delete the
    // item without harm.
    emit scene_requested(item->data(SCENE_ROLE).toLongLong());
}

}  // namespace orvel
