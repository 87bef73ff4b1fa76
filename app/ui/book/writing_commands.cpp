// The writing aids: the scene card and the book card, the statistics page's providers, and
// next-word completion learned from the book with the two switches of the editor's aids.

#include "app/ui/book/writing_commands.h"

#include "app/config/clock.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/project/project_journey.h"
#include "app/ui/book/book_info_dialog.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/world/storyboard_panel.h"

#include <QTimer>

namespace orvel {

namespace {

constexpr double RETRAIN_AFTER_SECONDS = 15.0;

double now_seconds() { return double(clock::now().toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

WritingCommands::WritingCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    BookSession& session = _context.session();
    // Today's baseline is recorded before anything is written; the statistics page, bound
    // before this, reads the bound tracker again.
    connect(&session, &BookSession::bound, this, [this](Storage* store) {
        stats.bind(store);
        if (auto* page = _context.page<StatsPage>(false)) {
            if (auto* refreshable = dynamic_cast<RefreshablePage*>(page)) refreshable->refresh();
        }
        _train_word_predictor_later();
    });
    connect(&session, &BookSession::changed, this, [this](BookSession::Changes what) {
        if (!what.testFlag(BookSession::Change::Cast)) return;
        if (auto* card = _context.page<SceneDetailsPanel>(false)) card->refresh_choices();
    });
    connect(&session, &BookSession::closing, this, [this] {
        word_predictor.clear();
        ++_predictor_generation;
    });
    connect(&session, &BookSession::unbound, this, [this] {
        word_predictor.clear();
        ++_predictor_generation;
        stats.bind(nullptr);
    });
}

// ---- Scene card ---------------------------------------------------------------------------------

QWidget* WritingCommands::make_scene_details(StudioContext& context, QWidget* parent) {
    auto* panel = new SceneDetailsPanel(parent);
    panel->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return panel;
}

void WritingCommands::connect_pages() {
    if (auto* card = _context.page<SceneDetailsPanel>()) {
        connect(card, &SceneDetailsPanel::details_saved, this, &WritingCommands::_on_details_saved);
    }
}

void WritingCommands::_on_details_saved(qint64 scene_id) {
    // The tree shows the stage as the row's colour, tooltip and filter: it is read again,
    // keeping the open scene current.
    emit scene_card_saved(scene_id);
    if (auto* board = _context.page<StoryboardPanel>(false)) board->reload();
    _context.session().announce_changed(BookSession::Change::Scenes);
}

// ---- Book card ----------------------------------------------------------------------------------

void WritingCommands::_edit_book_info() {
    Storage* store = _context.session().store();
    const std::optional<QString>& folder = _context.session().folder();
    Prompter& prompter = _context.prompter();
    QWidget* parent = _context.dialog_parent();
    if (!store || !folder) {
        prompter.information(parent, QStringLiteral("Книга"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    BookInfoDialog dialog(*store, parent);
    dialog.set_prompter([this]() -> Prompter& { return _context.prompter(); });
    if (prompter.run_dialog(dialog) != QDialog::Accepted) return;
    const QMap<QString, QString> values = dialog.values();
    const bool written = guarded_store_call(prompter, parent, QStringLiteral("Карточка книги не сохранена"), [&] {
        store->set_meta(QStringLiteral("title"), values.value(QStringLiteral("title")));
        store->set_meta(QStringLiteral("author"), values.value(QStringLiteral("author")));
        store->set_meta(QStringLiteral("book_genre"), values.value(QStringLiteral("genre")));
    });
    if (!written) return;
    const QString title = values.value(QStringLiteral("title"));
    emit book_card_saved(title);
    config::Settings& settings = _context.settings();
    settings.data["recent_projects"] =
        journey::remember_recent_project(settings.get("recent_projects"), *folder, title);
    try {
        settings.save();
    } catch (const UserError& error) {
        prompter.warning(parent, QStringLiteral("Настройки не сохранены"), error.message());
    }
    if (OverviewPage* overview = _context.overview()) overview->refresh();
    _context.show_status(QStringLiteral("Карточка книги сохранена."), 3000);
}

// ---- Statistics ---------------------------------------------------------------------------------

StatsProviders WritingCommands::_stats_providers() {
    StatsProviders providers;
    // Until the bind step gives the tracker the new store it still names the one before,
    // which may be closed already: nothing is read from that.
    providers.provider = [this] {
        return stats.storage() == _context.session().store() ? stats.snapshot() : StatsSnapshot{};
    };
    providers.goal_provider = [this] { return goal_summary(_context.session().store()); };
    providers.edit_goal = [this] {
        const CommandRow* row = _table ? _table->row(QStringLiteral("book_goal")) : nullptr;
        if (row && row->run) row->run();
    };
    providers.history_provider = [this] {
        Storage* store = _context.session().store();
        return store && store->is_open() ? store->daily_history(21) : QList<DayWritten>();
    };
    return providers;
}

// ---- Next-word completion -----------------------------------------------------------------------

QStringList WritingCommands::_predictor_texts() {
    QStringList texts;
    for (const ChapterScene& step : _context.session().store()->iter_scenes_without_html())
        texts << step.scene.text(QStringLiteral("content"));
    // The open scene counts twice: as stored and as it is being edited.
    if (_context.session().open_scene()) texts << _context.editor().toPlainText();
    return texts;
}

void WritingCommands::_train_word_predictor_later() {
    word_predictor.clear();
    const quint64 generation = ++_predictor_generation;
    // Once the window stands: the texts are read then, the model is built on a worker and
    // taken only while nothing newer (a closing, another book, a retraining) came between.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != _predictor_generation || !_context.session().store()) return;
        _train_word_predictor_on_worker(generation);
    });
}

void WritingCommands::_train_word_predictor_on_worker(quint64 generation) {
    auto model = std::make_shared<NextWordPredictor>();
    QStringList texts = _predictor_texts();
    _predictor_trained_at = now_seconds();
    _context.start_worker(
        [model, texts = std::move(texts)] {
            model->train(texts);
            return QVariant();
        },
        [this, generation, model](const QString&) {
            if (generation == _predictor_generation && _context.session().store()) word_predictor = std::move(*model);
        },
        {});
}

void WritingCommands::_retrain_after_quick_save() {
    // Training on a long book takes a few hundred milliseconds: never while the author types.
    if (_context.session().store() && now_seconds() - _predictor_trained_at >= RETRAIN_AFTER_SECONDS)
        _train_word_predictor_on_worker(++_predictor_generation);
}

bool WritingCommands::_editor_aid_enabled(const char* key) const {
    return config::json_bool(config::json_member(_context.settings().get_map("editor_assistance"), key), true);
}

void WritingCommands::_toggle_editor_assistance(const QString& key, bool enabled) {
    config::Settings& settings = _context.settings();
    config::Json& aids = settings.data["editor_assistance"];
    if (!aids.is_object()) aids = config::Json::object();
    aids[key.toStdString()] = enabled;
    try {
        settings.save();
    } catch (const UserError& error) {
        _context.show_status(error.message(), 5000);
    }
    if (key == u"next_word") {
        _context.editor().set_completion_enabled(enabled);
    } else if (key == u"live_proofreading") {
        emit live_proofreading_switched(enabled);
    }
}

// ---- Commands ------------------------------------------------------------------------------

void WritingCommands::register_commands(CommandTable& table) {
    _table = &table;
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
