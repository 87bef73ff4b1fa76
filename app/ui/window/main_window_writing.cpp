// The writing aids in the window: the scene card and the book card, the word totals in the
// status bar and the statistics page's providers, and next-word completion learned from the
// book with the two switches of the editor's aids.

#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"
#include "app/ui/window/window_context.h"

#include "app/config/clock.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/project/project_journey.h"
#include "app/ui/book/book_info_dialog.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/window/studio_tabs.h"

#include <QAction>
#include <QLabel>
#include <QLoggingCategory>
#include <QStatusBar>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWriting, "app.ui.writing")

namespace orvel {

namespace {

constexpr double RETRAIN_AFTER_SECONDS = 15.0;

double now_seconds() { return double(clock::now().toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

// ---- Scene card ---------------------------------------------------------------------------------

QWidget* MainWindow::_make_scene_details(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new SceneDetailsPanel(parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_writing_signals() {
    if (auto* card = qobject_cast<SceneDetailsPanel*>(page(QStringLiteral("scene_details")))) {
        connect(card, &SceneDetailsPanel::details_saved, this, &MainWindow::_on_details_saved);
    }
}

void MainWindow::_on_details_saved(qint64 /*scene_id*/) {
    // The tree shows the stage as the row's colour, tooltip and filter: it is read again,
    // keeping the open scene current.
    if (book_tree) book_tree->reload();
    if (auto* board = dynamic_cast<ReloadablePage*>(built_page(QStringLiteral("storyboard_panel")))) board->reload();
}

// ---- Book card ----------------------------------------------------------------------------------

void MainWindow::_edit_book_info() {
    if (!storage || !project_dir) {
        prompter().information(this, QStringLiteral("Книга"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    BookInfoDialog dialog(*storage, this);
    dialog.set_prompter([this]() -> Prompter& { return prompter(); });
    if (prompter().run_dialog(dialog) != QDialog::Accepted) return;
    const QMap<QString, QString> values = dialog.values();
    const bool written = guarded_store_call(prompter(), this, QStringLiteral("Карточка книги не сохранена"), [&] {
        storage->set_meta(QStringLiteral("title"), values.value(QStringLiteral("title")));
        storage->set_meta(QStringLiteral("author"), values.value(QStringLiteral("author")));
        storage->set_meta(QStringLiteral("book_genre"), values.value(QStringLiteral("genre")));
    });
    if (!written) return;
    const QString title = values.value(QStringLiteral("title"));
    setWindowTitle(title + QStringLiteral(" — Кастовир"));
    settings.data["recent_projects"] = journey::remember_recent_project(settings.get("recent_projects"), *project_dir, title);
    try {
        settings.save();
    } catch (const UserError& error) {
        prompter().warning(this, QStringLiteral("Настройки не сохранены"), error.message());
    }
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) overview->refresh();
    statusBar()->showMessage(QStringLiteral("Карточка книги сохранена."), 3000);
}

// ---- Statistics ---------------------------------------------------------------------------------

StatsProviders MainWindow::_stats_providers() {
    StatsProviders providers;
    providers.provider = [this] { return stats.snapshot(); };
    providers.goal_provider = [this] { return goal_summary(storage.get()); };
    providers.edit_goal = [this] { commands().row(QStringLiteral("book_goal"))->run(); };
    providers.history_provider = [this] {
        return storage && storage->is_open() ? storage->daily_history(21) : QList<DayWritten>();
    };
    return providers;
}

void MainWindow::_update_status() {
    if (!storage) return;
    const bool saved = save_current_scene(false);
    try {
        QString words = QStringLiteral("Всего слов: %1   Сегодня: +%2")
                            .arg(grouped(storage->total_words()))
                            .arg(std::max<qint64>(0, storage->today_written()));
        const int streak = storage->writing_streak();
        if (streak >= 2) words += QStringLiteral("   Пишете подряд: %1 дн.").arg(streak);
        words_label->setText(words);
        if (book_tree) book_tree->refresh_stats();
    } catch (const UserError& error) {
        // A store that cannot be read right now (locked by another program) keeps the last
        // totals; the refresh comes again in 10 seconds, and a failed save has its own notice.
        qCWarning(lcWriting) << "Status totals not refreshed:" << error.message();
    }
    if (dynamic_cast<StatsPage*>(tabs->currentWidget())) {
        if (auto* page = dynamic_cast<RefreshablePage*>(tabs->currentWidget())) page->refresh();
    }
    // A pending quick save owns the label ("Есть изменения…"); a failed save keeps its notice.
    if (quick_save_timer->isActive()) return;
    if (_read_only_reason) {
        // A book that only reads keeps saying so; nothing of it is ever saved here.
        save_state_label->setText(QStringLiteral("Только для чтения"));
    } else if (!current_scene_id) {
        save_state_label->setText(QStringLiteral("Откройте сцену, чтобы начать писать"));
    } else if (saved && !_save_failed) {
        save_state_label->setText(QStringLiteral("Черновик сохранён"));
    }
}

// ---- Next-word completion -----------------------------------------------------------------------

QStringList MainWindow::_predictor_texts() {
    QStringList texts;
    for (const ChapterScene& step : storage->iter_scenes_without_html()) texts << step.scene.text(QStringLiteral("content"));
    // The open scene counts twice: as stored and as it is being edited.
    if (current_scene_id) texts << editor->toPlainText();
    return texts;
}

void MainWindow::_train_word_predictor_later() {
    word_predictor.clear();
    const quint64 generation = ++_predictor_generation;
    // Once the window stands: the texts are read then, the model is built on a worker and
    // taken only while nothing newer (a closing, another book, a retraining) came between.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != _predictor_generation || !storage) return;
        _train_word_predictor_on_worker(generation);
    });
}

void MainWindow::_train_word_predictor_on_worker(quint64 generation) {
    auto model = std::make_shared<NextWordPredictor>();
    QStringList texts = _predictor_texts();
    _predictor_trained_at = now_seconds();
    _start_worker(
        [model, texts = std::move(texts)] {
            model->train(texts);
            return QVariant();
        },
        [this, generation, model](const QString&) {
            if (generation == _predictor_generation && storage) word_predictor = std::move(*model);
        },
        {});
}

void MainWindow::_retrain_after_quick_save() {
    // Training on a long book takes a few hundred milliseconds: never while the author types.
    if (storage && now_seconds() - _predictor_trained_at >= RETRAIN_AFTER_SECONDS)
        _train_word_predictor_on_worker(++_predictor_generation);
}

bool MainWindow::_editor_aid_enabled(const char* key) const {
    return config::json_bool(config::json_member(settings.get_map("editor_assistance"), key), true);
}

void MainWindow::_toggle_editor_assistance(const QString& key, bool enabled) {
    config::Json& aids = settings.data["editor_assistance"];
    if (!aids.is_object()) aids = config::Json::object();
    aids[key.toStdString()] = enabled;
    try {
        settings.save();
    } catch (const UserError& error) {
        statusBar()->showMessage(error.message(), 5000);
    }
    if (key == u"next_word") {
        editor->set_completion_enabled(enabled);
    } else if (key == u"live_proofreading") {
        if (enabled) {
            _run_local_writing_check();
        } else {
            proofread_timer->stop();
        }
    }
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_writing_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("book_info"),
        .title = QStringLiteral("Название и автор книги…"),
        .palette_hint = QStringLiteral("Для заголовка и экспорта"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _edit_book_info(); },
    });
    // Their check states are read before their toggles are connected: building the menu
    // runs neither.
    table.add({
        .id = QStringLiteral("next_word"),
        .title = QStringLiteral("Предлагать следующее слово (Tab)"),
        .toggled = [this](bool on) { _toggle_editor_assistance(QStringLiteral("next_word"), on); },
        .checked = [this] { return _editor_aid_enabled("next_word"); },
    });
    table.add({
        .id = QStringLiteral("live_proofreading"),
        .title = QStringLiteral("Подчёркивать ошибки при наборе"),
        .toggled = [this](bool on) { _toggle_editor_assistance(QStringLiteral("live_proofreading"), on); },
        .checked = [this] { return _editor_aid_enabled("live_proofreading"); },
    });
}

}  // namespace orvel
