/*
 * Draws the writing rhythm, the goal progress and the figures of a book, and lets the user edit
 * the goal. StatsPanel owns no data: refresh() asks the callbacks set by bind() for a snapshot, a
 * goal summary and the history, and passes the history with the needed daily pace to WritingChart.
 * An unset callback is replaced by an empty value, so the panel works before bind(). GoalDialog
 * stands apart: it reads and writes the goal in the storage directly, and the panel shows a change
 * at its next refresh().
 */
#include "app/ui/analysis/stats_panel.h"

#include "app/config/clock.h"
#include "app/core/number_format.h"
#include "app/services/analysis/statistics.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/theme/theme.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace orvel {

namespace {

const QString kDash = QStringLiteral("—");
// The form in which days arrive from the history and in which the deadline is stored. The chart
// finds today's bar by comparing such strings, so both sides must be written the same way.
const QString kIsoDate = QStringLiteral("yyyy-MM-dd");

// The date comes from the application's clock, so the highlighted bar and the default deadline
// follow the same notion of today.
QDate today() { return clock::now().date(); }

}  // namespace

// ---- WritingChart ---------------------------------------------------------------------------------

WritingChart::WritingChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(MIN_HEIGHT);
    // Even an empty chart goes through set_data(), which gives it the tool tip inviting the user
    // to write.
    set_data({});
}

// "2024-03-05" becomes "05.03"; text that is not such a date is shown unchanged.
QString WritingChart::date_label(const QString& iso_date) {
    const QDate date = QDate::fromString(iso_date, kIsoDate);
    return date.isValid() ? date.toString(QStringLiteral("dd.MM")) : iso_date;
}

// Takes the days oldest first, since the chart draws them from left to right and puts today's word
// at the right edge.
void WritingChart::set_data(const QList<DayWritten>& days, qint64 need_per_day) {
    // Keeps the end of a long list, that is the newest days: with a limit of 30, a list of 40
    // would lose its first 10.
    days_ = days.size() > MAX_DAYS ? days.mid(days.size() - MAX_DAYS) : days;
    // Zero stands for "no target", and a negative pace is treated the same way; paintEvent() then
    // leaves out the line and its label.
    target_ = std::max<qint64>(0, need_per_day);
    qint64 best = 0;
    for (const DayWritten& day : std::as_const(days_)) best = std::max(best, day.written);
    setToolTip(
        best > 0 ? QStringLiteral("Максимум за период: %1 в день").arg(plural_count(best, u"слово", u"слова", u"слов"))
                 : QStringLiteral("Начните писать — здесь появится ваш ритм по дням."));
    update();
}

QString WritingChart::target_text() const {
    return QStringLiteral("цель: %1/день").arg(grouped(target_));
}

// Gives the box of the target label, by choice just above the line. With a box 16 high and the
// line at 30 the top is 30 - 3 - 16 = 11. With the line at 10 that would be -9, outside the
// widget, so the box goes below it and starts at 14.
QRect WritingChart::target_label_rect(int line_y) const {
    const QFontMetrics metrics(font());
    const QSize size(metrics.horizontalAdvance(target_text()) + 8, metrics.height() + 2);
    constexpr int kGap = 3;
    const int above = line_y - kGap - size.height();
    const int top = above >= 0 ? above : line_y + 1 + kGap;
    return {4, top, size.width(), size.height()};
}

void WritingChart::paintEvent(QPaintEvent* /*event*/) {
    // The colours of the theme in force.
    const ThemeColors& theme = current_theme_colors();
    const QColor TEXT_COLOR(theme.chart_text);
    const QColor BAR_COLOR(theme.chart_bar);
    const QColor TODAY_COLOR(theme.chart_today);
    const QColor TARGET_COLOR(theme.chart_goal);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    // The strip of 14 pixels under the bars is kept for the date and the word for today.
    const int baseline = h - 14;
    if (days_.isEmpty()) {
        painter.setPen(TEXT_COLOR);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Здесь появится график: сколько слов в какой день"));
        return;
    }
    // The scale covers the target as well as the best day, so the target line cannot leave the
    // chart. Starting from at least 1 avoids a division by zero when nothing was written.
    qint64 peak = std::max<qint64>(1, target_);
    for (const DayWritten& day : std::as_const(days_)) peak = std::max(peak, day.written);

    // Kept as a fraction, so rounding does not add up across the chart. Seven days on 300 pixels
    // give a step of about 42.86: bars are 39 wide and the last one starts at 258 and stays
    // inside.
    const double step = double(w) / double(days_.size());
    const int bar_width = std::max(3, int(step) - 3);
    const QString today_iso = today().toString(kIsoDate);
    // Height of the tallest bar; 6 pixels stay free above it.
    const int room = baseline - 6;
    for (qsizetype i = 0; i < days_.size(); ++i) {
        const DayWritten& day = days_.at(i);
        const int x = int(double(i) * step) + 1;
        // With a peak of 1000 and room for 100 pixels, 250 words make a bar of 25. A day without
        // words, or with a negative count, still gets one pixel, so its place in the row stays
        // visible.
        const int bar_height = std::max(1, int(double(room) * double(std::max<qint64>(0, day.written)) / double(peak)));
        painter.fillRect(QRect(x, baseline - bar_height, bar_width, bar_height),
                         day.date == today_iso ? TODAY_COLOR : BAR_COLOR);
    }

    if (target_ > 0) {
        // Same scale as the bars, so a bar reaches the line when that day's words meet the target,
        // apart from rounding.
        const int y = baseline - int(double(room) * double(target_) / double(peak));
        QPen pen(TARGET_COLOR);
        pen.setWidth(1);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        // The half pixel puts the one-pixel line on the middle of a pixel row; on a whole
        // coordinate antialiasing would smear it over two rows.
        painter.drawLine(QPointF(0, y + 0.5), QPointF(w, y + 0.5));
        // On a patch of the chart's background, so the bars under it do not run through it.
        const QRect label = target_label_rect(y);
        painter.fillRect(label, palette().color(backgroundRole()));
        painter.setPen(TARGET_COLOR);
        painter.drawText(label, Qt::AlignCenter, target_text());
    }

    // The first day's date on the left unless that day is today; «сегодня» whole on the right.
    painter.setPen(TEXT_COLOR);
    if (days_.first().date != today_iso) painter.drawText(QPointF(2, h - 2), date_label(days_.first().date));
    const QString today_word = QStringLiteral("сегодня");
    painter.drawText(QPointF(w - 2 - fontMetrics().horizontalAdvance(today_word), h - 2), today_word);
}

// ---- StatsPanel -----------------------------------------------------------------------------------

const std::array<StatsPanel::Field, 8> StatsPanel::FIELDS{{
    {"total", "Всего слов в книге"},
    {"today", "Написано сегодня"},
    {"session", "Время сессии (мин)"},
    {"chapters", "Глав"},
    {"scenes", "Сцен"},
    {"characters", "Персонажей"},
    {"locations", "Локаций"},
    {"events", "Событий на таймлайне"},
}};

// Builds the page around one value label per entry of FIELDS and ends with a first refresh(),
// which runs before any callbacks are bound.
StatsPanel::StatsPanel(QWidget* parent) : QWidget(parent) {
    QWidget* body = make_scrolling_body(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(wrapped_label(QStringLiteral("ПИСЬМО ПО ДНЯМ"), object_names::panelEyebrow));
    chart_ = new WritingChart(body);
    chart_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    layout->addWidget(chart_);
    layout->addSpacing(6);
    layout->addWidget(wrapped_label(QStringLiteral("ЦЕЛЬ КНИГИ"), object_names::panelEyebrow));
    goal_bar_ = new QProgressBar(body);
    goal_bar_->setRange(0, 100);
    goal_bar_->setTextVisible(true);
    layout->addWidget(goal_bar_);
    goal_text_ = wrapped_label(QString(), QLatin1StringView());
    layout->addWidget(goal_text_);
    goal_button_ = new QPushButton(QStringLiteral("Настроить цель…"), body);
    layout->addWidget(goal_button_);
    layout->addSpacing(10);

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        // values_[i] always belongs to FIELDS[i]; value_label() and refresh() both rely on this
        // shared index.
        values_[i] = new QLabel(kDash, body);
        values_[i]->setTextFormat(Qt::PlainText);
        form->addRow(QString::fromUtf8(FIELDS[i].label) + QLatin1Char(':'), values_[i]);
    }
    layout->addLayout(form);
    refresh_button_ = new QPushButton(QStringLiteral("Обновить"), body);
    layout->addWidget(refresh_button_);
    layout->addStretch(1);

    connect(goal_button_, &QPushButton::clicked, this, [this] {
        // The callback is looked up at the click, so a later bind() takes effect without
        // connecting the button again.
        if (providers_.edit_goal) providers_.edit_goal();
    });
    connect(refresh_button_, &QPushButton::clicked, this, &StatsPanel::refresh);
    refresh();
}

// Finds the label of a figure by its key in FIELDS; an unknown key gives null, which callers have
// to expect.
QLabel* StatsPanel::value_label(const QString& key) const {
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (key == QLatin1String(FIELDS[i].key)) return values_[i];
    return nullptr;
}

// Replaces the whole set of callbacks, including those left empty in the new set, and shows their
// data at once.
void StatsPanel::bind(StatsProviders providers) {
    providers_ = std::move(providers);
    refresh();
}

void StatsPanel::refresh() {
    const StatsSnapshot snapshot = providers_.provider ? providers_.provider() : StatsSnapshot{};
    // The order must follow FIELDS entry by entry. The assertion below catches a differing count
    // but not two swapped figures, which would appear under each other's captions.
    const qint64 figures[] = {snapshot.total,    snapshot.today,      snapshot.session,   snapshot.chapters,
                              snapshot.scenes,   snapshot.characters, snapshot.locations, snapshot.events};
    static_assert(std::size(figures) == std::tuple_size_v<decltype(FIELDS)>);
    // A snapshot that is not bound shows dashes, which keeps "no book" apart from a real zero.
    for (std::size_t i = 0; i < FIELDS.size(); ++i) values_[i]->setText(snapshot.bound ? grouped(figures[i]) : kDash);

    const GoalSummary goal = providers_.goal_provider ? providers_.goal_provider() : GoalSummary{};
    goal_text_->setText(format_goal(goal));
    if (goal.bound && goal.goal_words != 0) {
        // Clamped because QProgressBar ignores values outside its range: at 130 percent the bar
        // would keep its former value, whereas now it is full. A missing percentage counts as 0.
        goal_bar_->setValue(int(std::clamp<qint64>(goal.percent.value_or(0), 0, 100)));
        goal_bar_->show();
    } else {
        goal_bar_->hide();
    }
    goal_button_->setEnabled(bool(providers_.edit_goal));

    const QList<DayWritten> history = providers_.history_provider ? providers_.history_provider() : QList<DayWritten>();
    // A goal without a daily pace passes 0, and the chart then draws no target line.
    chart_->set_data(history, goal.need_per_day.value_or(0));
}

// ---- GoalDialog -----------------------------------------------------------------------------------

GoalDialog::GoalDialog(Storage& storage, QWidget* parent) : QDialog(parent), storage_(storage) {
    setWindowTitle(QStringLiteral("Цель книги"));
    setModal(true);

    // The stored text goes through stored_goal_words(), and the number is limited to the field's
    // range before it is narrowed to int further down.
    const qint64 stored = stored_goal_words(storage_.get_meta(QStringLiteral("goal_words")));
    words_ = new QSpinBox(this);
    words_->setRange(0, MAX_WORDS);
    words_->setSingleStep(STEP);
    words_->setSuffix(QStringLiteral(" слов"));
    // Connected before setValue(), so the stored number already gets its proper word form. A
    // stored 0 does not change the value and emits no signal; the suffix set above is the right
    // form for it.
    connect(words_, &QSpinBox::valueChanged, words_, [spin = words_](int value) {
        spin->setSuffix(u' ' + plural_form(value, u"слово", u"слова", u"слов"));
    });
    words_->setToolTip(QStringLiteral("0 — без цели по объёму"));
    words_->setValue(int(std::clamp<qint64>(stored, 0, MAX_WORDS)));

    no_deadline_ = new QCheckBox(QStringLiteral("Без срока"), this);
    deadline_ = new QDateEdit(this);
    deadline_->setCalendarPopup(true);
    deadline_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    const QDate stored_deadline = QDate::fromString(storage_.get_meta(QStringLiteral("goal_deadline")), kIsoDate);
    if (stored_deadline.isValid()) {
        deadline_->setDate(stored_deadline);
        no_deadline_->setChecked(false);
    } else {
        // The date is filled in even though the field is disabled, so clearing the checkbox at
        // once offers a usable date.
        deadline_->setDate(today().addDays(DEFAULT_DAYS_AHEAD));
        no_deadline_->setChecked(true);
    }
    // The connection to the checkbox is made after its first state was set, so that state has to
    // be applied here by hand.
    deadline_->setEnabled(!no_deadline_->isChecked());
    connect(no_deadline_, &QCheckBox::toggled, deadline_, [this](bool none) { deadline_->setEnabled(!none); });

    auto* form = new QFormLayout(this);
    form->addRow(wrapped_label(QStringLiteral("Цель — только ориентир. Прогноз считается мягко: никаких штрафов, "
                                              "просто подсказка о темпе."),
                               QLatin1StringView()));
    form->addRow(QStringLiteral("Объём книги:"), words_);
    form->addRow(QStringLiteral("Срок:"), deadline_);
    form->addRow(QString(), no_deadline_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    save_->setText(QStringLiteral("Сохранить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &GoalDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Stores both parts of the goal and closes the dialog if that worked; after a failure it stays
// open with what was entered.
void GoalDialog::save() {
    const int words = words_->value();
    const QString deadline = no_deadline_->isChecked() ? QString() : deadline_->date().toString(kIsoDate);
    const bool written = prompter_.guard(this, QStringLiteral("Цель не сохранена"), [&] {
        // A goal of 0 is stored as empty text, and so is a missing deadline below. An empty
        // deadline does not parse as a date, so the next opening ticks the checkbox again.
        storage_.set_meta(QStringLiteral("goal_words"), words == 0 ? QString() : QString::number(words));
        storage_.set_meta(QStringLiteral("goal_deadline"), deadline);
    });
    if (written) accept();
}

}  // namespace orvel
