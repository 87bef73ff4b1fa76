#pragma once

#include "app/core/storage.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QWidget>

#include <array>

class QCheckBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace orvel {

// The words written on each recorded day as bars, today's in a lighter shade, with the daily
// target as a dashed line, in the colours of the theme in force.
class WritingChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int MAX_DAYS = 21;
    // Tall enough to read a day's bar against its neighbours and the target.
    static constexpr int MIN_HEIGHT = 200;

    explicit WritingChart(QWidget* parent = nullptr);

    // The recorded days, oldest first (only the last MAX_DAYS are kept), and the words per day
    // the goal needs (0 for none).
    void set_data(const QList<DayWritten>& days, qint64 need_per_day = 0);
    const QList<DayWritten>& days() const { return days_; }
    qint64 target() const { return target_; }

    // The label of the first day under the chart: day first, "05.03" for 2025-03-05; the text
    // as given when it is not an ISO date.
    static QString date_label(const QString& iso_date);
    // Where the target's label goes for a dashed line at `line_y`: above the line when it has
    // the room, else below it, never touching it.
    QRect target_label_rect(int line_y) const;

    QSize sizeHint() const override { return {320, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString target_text() const;

    QList<DayWritten> days_;
    qint64 target_ = 0;
};

// The studio page «Статистика»: the writing rhythm, the goal with its gentle forecast and the
// book's counters. It owns no data: everything comes from the four providers the window binds.
class StatsPanel : public QWidget, public StatsPage, public RefreshablePage {
    Q_OBJECT

public:
    struct Field {
        const char* key;
        const char* label;  // UTF-8, without the colon
    };
    static const std::array<Field, 8> FIELDS;

    explicit StatsPanel(QWidget* parent = nullptr);

    void bind(StatsProviders providers) override;
    // Asks every provider again; their failures are not caught here.
    void refresh() override;

    WritingChart* chart() const { return chart_; }
    QProgressBar* goal_bar() const { return goal_bar_; }
    QLabel* goal_label() const { return goal_text_; }
    QPushButton* goal_button() const { return goal_button_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    // The value label of a FIELDS key, nullptr for another key.
    QLabel* value_label(const QString& key) const;

private:
    StatsProviders providers_;
    WritingChart* chart_ = nullptr;
    QProgressBar* goal_bar_ = nullptr;
    QLabel* goal_text_ = nullptr;
    QPushButton* goal_button_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    std::array<QLabel*, 8> values_{};
};

// The book's word goal and deadline (meta `goal_words`, `goal_deadline`). Save writes both and
// accepts; a refused write is shown and the dialog stays open with the author's values.
class GoalDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int MAX_WORDS = 2000000;
    static constexpr int STEP = 5000;
    static constexpr int DEFAULT_DAYS_AHEAD = 90;

    explicit GoalDialog(Storage& storage, QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    QSpinBox* words_box() const { return words_; }
    QCheckBox* no_deadline_box() const { return no_deadline_; }
    QDateEdit* deadline_edit() const { return deadline_; }
    QPushButton* save_button() const { return save_; }

private:
    void save();

    Storage& storage_;
    PagePrompter prompter_;
    QSpinBox* words_ = nullptr;
    QCheckBox* no_deadline_ = nullptr;
    QDateEdit* deadline_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace orvel
