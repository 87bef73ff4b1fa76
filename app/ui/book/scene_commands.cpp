// The open scene and its save path: which scene the editor shows, how it is loaded and
// announced to the pages that follow it, and how the editor's text goes back to the store.
//
// The one promise of this file: text the author typed is never thrown away. A write that
// fails leaves the scene open and dirty with its text in the editor, and every step that
// would replace the editor's content (a switch, a jump from a page, a structure change, a
// close) stops when the save before it failed.

#include "app/ui/book/scene_commands.h"

#include "app/config/editor_style.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/diagnostics.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/editor/scene_layout.h"
#include "app/ui/editor/scene_preparer.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/named_timer.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/world/favorites_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "app/ui/world/storyboard_panel.h"

#include <QLabel>
#include <QPointer>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcScene, "app.ui.main_window")

namespace orvel {

namespace {

using config::editor_style_map;
using config::Json;
using config::json_bool;
using config::json_int;
using config::json_member;
using config::json_text;
using diagnostics::failure_kind;
using diagnostics::log_error;

const QString kSaveFailed = QStringLiteral("Не удалось сохранить — текст остаётся в редакторе");
const QString kNoScene = QStringLiteral("Выберите сцену в структуре книги");
constexpr int kDefaultSize = 18;
constexpr int kMinSize = 9;
constexpr int kMaxSize = 40;

// A built page as one of its interfaces. Everything here only pushes state into pages, so a
// page not built yet is skipped: the page-building step gives it the same state.
template <class Page, class As = Page>
As* built(StudioContext& context) {
    return dynamic_cast<As*>(context.page<Page>(false));
}

}  // namespace

SceneCommands::SceneCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    auto make = [this](const char* name, int interval, bool single_shot) {
        return named_timer(this, name, interval, single_shot);
    };
    quick_save_timer = make("quick_save_timer", 1500, true);
    connect(quick_save_timer, &QTimer::timeout, this, &SceneCommands::_quick_save);
    // A hand-edited value that is not a number reads as the default.
    const int autosave_sec = std::max(5, _context.settings().get_int("autosave_sec", 30));
    autosave_timer = make("autosave_timer", autosave_sec * 1000, false);
    connect(autosave_timer, &QTimer::timeout, this, [this] { save_in_background(); });
    // After the first paint of the scene just opened and the work put off until then.
    _prepare_timer = make("prepare_scenes_timer", 60, true);
    connect(_prepare_timer, &QTimer::timeout, this, &SceneCommands::_prepare_next_scenes);
}

SceneCommands::~SceneCommands() = default;

void SceneCommands::set_surface(Surface surface) {
    _surface = std::move(surface);
    autosave_timer->start();
}

// ---- Building ---------------------------------------------------------------------------

SceneEditor* SceneCommands::_build_scene_editor(QWidget* editor_surface, QVBoxLayout* surface_layout,
                                                QToolButton* undo_button, QToolButton* redo_button) {
    _editor = new SceneEditor(editor_surface);
    _scene_documents = std::make_unique<SceneDocumentCache>();
    _preparer = std::make_unique<ScenePreparer>(
        [this](qint64 scene_id, const StoredSceneText& stored, const QString& key, std::unique_ptr<QTextDocument> document) {
            _keep_prepared(scene_id, stored, key, std::move(document));
        });
    _format_bar = new EditorFormatBar(_editor, editor_surface);
    _format_bar->setEnabled(false);
    surface_layout->addWidget(_format_bar);
    surface_layout->addSpacing(4);
    surface_layout->addWidget(_editor, 1);
    _editor->set_scene(std::nullopt);

    connect(_editor, &SceneEditor::favorite_requested, this, &SceneCommands::_add_favorite);
    connect(_editor, &SceneEditor::zoom_requested, this, &SceneCommands::_zoom_editor);
    connect(_editor, &QTextEdit::selectionChanged, this, &SceneCommands::_on_selection_changed);
    connect(_editor, &QTextEdit::undoAvailable, undo_button, &QWidget::setEnabled);
    connect(_editor, &QTextEdit::redoAvailable, redo_button, &QWidget::setEnabled);
    connect(undo_button, &QToolButton::clicked, _editor, &QTextEdit::undo);
    connect(redo_button, &QToolButton::clicked, _editor, &QTextEdit::redo);
    connect(_editor, &QTextEdit::textChanged, this, &SceneCommands::_schedule_quick_save);
    _apply_editor_style();
    return _editor;
}

// ---- Commands ---------------------------------------------------------------------------

void SceneCommands::register_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("save"),
        .title = QStringLiteral("Сохранить"),
        .shortcuts = keys("Ctrl+S"),
        .palette_hint = QStringLiteral("{shortcut} — снимок в историю версий"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _manual_save(); },
    });
    table.add({
        .id = QStringLiteral("zoom_in"),
        .title = QStringLiteral("Текст крупнее"),
        .shortcuts = keys("Ctrl+=; Ctrl++"),
        .run = [this] { _zoom_editor(1); },
    });
    table.add({
        .id = QStringLiteral("zoom_out"),
        .title = QStringLiteral("Текст мельче"),
        .shortcuts = keys("Ctrl+-"),
        .run = [this] { _zoom_editor(-1); },
    });
    table.add({
        .id = QStringLiteral("zoom_reset"),
        .title = QStringLiteral("Обычный размер текста"),
        .shortcuts = keys("Ctrl+0"),
        .run = [this] { _zoom_reset(); },
    });
    table.add({
        .id = QStringLiteral("overview"),
        .title = QStringLiteral("Обзор"),
        .run = [this] { _context.show_dashboard(); },
    });
    table.add({
        .id = QStringLiteral("new_chapter"),
        .title = QStringLiteral("Новая глава"),
        .palette_hint = QStringLiteral("Добавить главу в конец книги"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _surface.book_tree->add_chapter_dialog(); },
    });
    table.add({
        .id = QStringLiteral("new_scene"),
        .title = QStringLiteral("Новая сцена"),
        .palette_hint = QStringLiteral("Добавить сцену в текущую главу"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _surface.book_tree->add_scene_dialog(); },
    });
}

// ---- Switching and loading ------------------------------------------------------------------

void SceneCommands::_on_scene_selected(qint64 scene_id) {
    BookSession& session = _context.session();
    if (!session.store() || session._scene == scene_id) return;
    if (session._scene) {
        _remember_cursor();
        // A scene visited and left unchanged leaves no copy of itself in the history.
        if (!save_current_scene(_changed_since_snapshot)) {
            // The tree already moved on; put it back on the scene whose text is still unsaved.
            if (_surface.book_tree) _surface.book_tree->show_scene(*session._scene);
            return;
        }
    }
    _load_scene(scene_id);
}

void SceneCommands::_load_scene(std::optional<qint64> scene_id) {
    BookSession& session = _context.session();
    Storage* storage = session.store();
    if (!storage || !scene_id) return;
    const auto row = storage->scene(*scene_id);
    if (!row) return;

    session._scene = *scene_id;
    // A quick save still pending belongs to the text being replaced; its scene was saved by
    // whoever switched, and firing now would only overwrite the label below.
    quick_save_timer->stop();
    _surface.central_stack->setCurrentWidget(_surface.editor_surface);

    const StoredSceneText stored{row->text(QStringLiteral("content")), row->text(QStringLiteral("content_html"))};
    _park_shown_scene();
    const QString scene_title = _show_scene_titles(*row);

    if (auto prepared = _scene_documents->take(*scene_id, stored, _editor->display_key())) {
        _editor->show_scene_document(std::move(prepared));
    } else {
        _editor->set_scene(stored.content, stored.content_html);
    }
    _shown_scene = ShownScene{*scene_id, stored, _editor->document_serial()};

    session.announce_scene_loaded(*scene_id, scene_title);
    _format_bar->setEnabled(true);
    _format_bar->refresh();

    bool ok = false;
    const qint64 stored_caret = row->value(QStringLiteral("cursor_pos")).toLongLong(&ok);
    if (ok && stored_caret > 0) _editor->restore_caret(stored_caret);

    session._scene_dirty = false;
    session._save_failed = false;
    _changed_since_snapshot = false;
    _surface.save_state_label->setText(QStringLiteral("Сцена открыта — можно писать"));
    if (session._read_only_reason && _surface.show_read_only_state) _surface.show_read_only_state();

    _recent_scenes.removeAll(*scene_id);
    _recent_scenes.prepend(*scene_id);
    while (_recent_scenes.size() > SceneDocumentCache::DEFAULT_CAPACITY) _recent_scenes.removeLast();
    _prepare_timer->start();
}

void SceneCommands::_prepare_next_scenes() {
    const BookSession& session = _context.session();
    Storage* storage = session.store();
    if (!storage || !session._scene || !_editor) return;
    const qint64 open = *session._scene;
    QList<qint64> wanted;
    const StorageRows headings = storage->scene_headings();
    for (qsizetype i = 0; i < headings.size(); ++i) {
        if (headings.at(i).integer(QStringLiteral("id")) != open) continue;
        if (i + 1 < headings.size()) wanted << headings.at(i + 1).integer(QStringLiteral("id"));
        if (i > 0) wanted << headings.at(i - 1).integer(QStringLiteral("id"));
        break;
    }
    for (qint64 id : std::as_const(_recent_scenes)) {
        if (id != open && !wanted.contains(id)) wanted << id;
    }
    // The cache keeps no more than this; anything beyond would push out what was just made.
    _prepare_queue = wanted.mid(0, SceneDocumentCache::DEFAULT_CAPACITY - 1);
    _prepare_queued_scene();
}

void SceneCommands::_prepare_queued_scene() {
    const BookSession& session = _context.session();
    Storage* storage = session.store();
    if (!storage || !session._scene || !_editor || _prepare_queue.isEmpty()) return;
    const qint64 id = _prepare_queue.takeFirst();
    const SceneDisplay display = _editor->scene_display();
    if (id != *session._scene && !_scene_documents->holds(id, display.key()) && !_preparer->is_preparing(id)) {
        // The store is read here, on the GUI thread, one scene per turn of the event loop (a long
        // scene's row is a few milliseconds); the worker gets copies of the texts.
        if (const auto row = storage->scene(id)) {
            _preparer->prepare(id, {row->text(QStringLiteral("content")), row->text(QStringLiteral("content_html"))},
                               display);
        }
    }
    if (!_prepare_queue.isEmpty()) QTimer::singleShot(0, this, &SceneCommands::_prepare_queued_scene);
}

void SceneCommands::_keep_prepared(qint64 scene_id, const StoredSceneText& stored, const QString& display_key,
                                   std::unique_ptr<QTextDocument> document) {
    const BookSession& session = _context.session();
    if (!document || !session.store() || !_editor || session._scene == scene_id || display_key != _editor->display_key())
        return;
    // A document the author left meanwhile keeps his undo history: it stays.
    if (_scene_documents->holds(scene_id, display_key)) return;
    lay_out_ahead(*document, *_editor->document());
    _scene_documents->put(scene_id, std::move(document), stored, display_key);
}

QString SceneCommands::_show_scene_titles(const StorageRow& scene) {
    const QString scene_title = scene.text(QStringLiteral("title"));
    const QString chapter_title = _context.session().store()->chapter_title(scene.integer(QStringLiteral("chapter_id")));
    _surface.breadcrumb_label->setText(chapter_title + QStringLiteral("   \u203a   ") + scene_title);
    _surface.chapter_label->setText(chapter_title);
    _surface.scene_label->setText(scene_title);
    return scene_title;
}

void SceneCommands::_park_shown_scene() {
    const BookSession& session = _context.session();
    const std::optional<ShownScene> shown = std::exchange(_shown_scene, std::nullopt);
    // Unsaved or unsaveable text, or a document changed since it last equalled the store
    // (by anyone, signals blocked or not), is never kept: it would come back as stored text.
    if (!shown || session._scene_dirty || session._save_failed || _editor->document_serial() != shown->serial) return;
    if (auto document = _editor->release_scene_document()) {
        _scene_documents->put(shown->id, std::move(document), shown->stored, _editor->display_key());
    }
}

void SceneCommands::_forget_shown_scene() {
    _shown_scene.reset();
    _recent_scenes.clear();
    _prepare_queue.clear();
    _prepare_timer->stop();
    if (_preparer) _preparer->cancel_all();
}

void SceneCommands::_mark_scene_unsaved(bool save_failed) {
    BookSession& session = _context.session();
    session._scene_dirty = true;
    _changed_since_snapshot = true;
    if (save_failed) session._save_failed = true;
}

void SceneCommands::_invalidate_scene_documents(const std::optional<QList<qint64>>& scene_ids) {
    // What is being made was read before this write; the scenes are made again from the new texts.
    if (_preparer) _preparer->cancel_all();
    _prepare_queue.clear();
    if (_context.session()._scene) _prepare_timer->start();
    if (!scene_ids) {
        _scene_documents->clear();
        return;
    }
    for (qint64 id : *scene_ids) _scene_documents->drop(id);
}

void SceneCommands::_remember_cursor() {
    BookSession& session = _context.session();
    // A book that only reads keeps its stored caret as its writer left it.
    if (!session.store() || !session._scene || session._read_only_reason) return;
    try {
        session.store()->set_cursor_pos(*session._scene, _editor->textCursor().position());
    } catch (const std::exception& failure) {
        // The caret is part of what is kept of the scene; losing it is no reason to stop.
        log_error(lcScene(), QStringLiteral("Failed to save scene %1").arg(*session._scene), failure_kind(failure));
    }
}

void SceneCommands::_open_scene_from_board(qint64 scene_id) {
    BookSession& session = _context.session();
    if (session._scene) {
        _remember_cursor();
        if (!save_current_scene(false)) {
            if (_surface.book_tree) _surface.book_tree->show_scene(*session._scene);
            return;
        }
    }
    if (_surface.book_tree) _surface.book_tree->select_scene(scene_id);
    // A switch that the save refused leaves the old scene open and dirty: reloading anything
    // now would replace its text.
    if (session._scene_dirty) return;
    _load_scene(scene_id);
}

// ---- Saving -------------------------------------------------------------------------------------

bool SceneCommands::save_current_scene(bool snapshot) {
    BookSession& session = _context.session();
    Storage* storage = session.store();
    if (!storage || !session._scene) return false;
    if (!session._scene_dirty && !snapshot) return true;
    // Nothing can be typed into a book that only reads, and it takes no snapshot.
    if (session._read_only_reason && !session._scene_dirty) return true;
    bool saved = false;
    _queue_scene_write(snapshot, [&saved](bool ok) { saved = ok; });
    // The caller reads the book next, or replaces the editor's text: the write must be done.
    storage->wait_for_writes();
    return saved;
}

bool SceneCommands::save_in_background(std::function<void(bool)> then) {
    BookSession& session = _context.session();
    if (!session.store() || !session._scene || !session._scene_dirty) return false;
    QPointer<SceneCommands> self(this);
    QPointer<BookSession> book(&session);
    _queue_scene_write(false, [self, book, then = std::move(then)](bool ok) {
        // The result may be taken in inside another call of the store: what follows it (a
        // label, a read of the totals, the predictor) waits for the event loop, or for the
        // session's wait_for_writes.
        if (!self || !book || !then) return;
        QMetaObject::invokeMethod(book, [self, then, ok] { if (self) then(ok); }, Qt::QueuedConnection);
    });
    return true;
}

void SceneCommands::_queue_scene_write(bool snapshot, std::function<void(bool)> then) {
    BookSession& session = _context.session();
    const qint64 scene_id = *session._scene;
    const quint64 serial = _editor->document_serial();
    // A scene not changed since the store last held it goes with the stored forms: rendering
    // its rich text again costs time and may spell the same text another way.
    const bool unchanged = !session._scene_dirty && _shown_scene && _shown_scene->id == scene_id &&
                           _shown_scene->serial == serial;
    SceneWrite write{scene_id, {}, snapshot, {}, {}};
    if (unchanged) {
        write.content = _shown_scene->stored.content;
        write.content_html = _shown_scene->stored.content_html;
    } else {
        write.content = _editor->toPlainText();
        // Only the copy of the text is taken here; its stored form is made on the writer thread.
        write.make_content_html = _editor->storage_html_later();
    }
    QPointer<SceneCommands> self(this);
    session.store()->queue_scene_content(
        std::move(write),
        [self, serial, then = std::move(then)](const SceneWriteResult& result) {
            const bool ok = self ? self->_scene_written(result, serial) : !result.failure;
            if (then) then(ok);
        });
}

bool SceneCommands::_scene_written(const SceneWriteResult& result, quint64 serial) {
    BookSession& session = _context.session();
    const qint64 scene_id = result.write.scene_id;
    const bool open = session._scene == scene_id;
    if (result.failure) {
        QString cause = QStringLiteral("Причина записана в журнал программы.");
        try {
            std::rethrow_exception(result.failure);
        } catch (const std::exception& failure) {
            log_error(lcScene(), QStringLiteral("Failed to save scene %1").arg(scene_id), failure_kind(failure));
            // The label stays short; its tooltip names the cause (a full disk, missing rights).
            if (const auto* user = dynamic_cast<const UserError*>(&failure)) cause = user->message();
        } catch (...) {
            qCCritical(lcScene) << "Failed to save scene" << scene_id;
        }
        if (open) {
            _surface.save_state_label->setText(kSaveFailed);
            _surface.save_state_label->setToolTip(cause);
            session._save_failed = true;
        }
        return false;
    }
    if (!open) return true;
    // Typing since the text was taken keeps the scene unsaved: the next save writes that too.
    const bool current = _editor->document_serial() == serial;
    if (current) {
        session._scene_dirty = false;
        if (result.write.snapshot) _changed_since_snapshot = false;
        // The store now holds exactly these texts (a save that found them unchanged wrote nothing).
        if (_shown_scene && _shown_scene->id == scene_id) {
            _shown_scene = ShownScene{scene_id, {result.write.content, result.write.content_html.value_or(QString())}, serial};
        }
    }
    if (session._save_failed) {
        // The failure notice would now be a lie: the text is in the store.
        session._save_failed = false;
        _surface.save_state_label->setText(current ? QStringLiteral("Черновик сохранён") : QStringLiteral("Есть изменения…"));
        _surface.save_state_label->setToolTip(QString());
    }
    return true;
}

bool SceneCommands::_save_before_close() {
    // The pages' unsaved edits (cards, lines, promises, notes) go in while the store is still
    // open; one the store refused is dropped only when the author says so.
    bool pages_written = true;
    for (QWidget* page : _context.studio_pages(false)) {
        if (auto* editing = dynamic_cast<EditingPage*>(page)) pages_written = editing->write_pending_edits() && pages_written;
    }
    Prompter& prompter = _context.prompter();
    if (!pages_written &&
        !prompter.question(_context.dialog_parent(), QStringLiteral("Изменения не сохранены"),
                           QStringLiteral("Не все изменения на страницах студии удалось сохранить, они есть только в "
                                          "полях страниц.\n\nЗакрыть проект без них? Ответьте «Нет», чтобы остаться "
                                          "и поправить их."),
                           false)) {
        return false;
    }
    if (!_context.session()._scene) return true;
    _remember_cursor();
    if (save_current_scene(_changed_since_snapshot)) return true;
    return prompter.question(
        _context.dialog_parent(), QStringLiteral("Текст не сохранён"),
        QStringLiteral("Не удалось сохранить открытую сцену, её последние изменения есть только в редакторе.\n\n"
                       "Закрыть проект без них? Ответьте «Нет», чтобы остаться и попробовать сохранить ещё раз."),
        false);
}

void SceneCommands::_schedule_quick_save() {
    BookSession& session = _context.session();
    if (!session._scene) return;
    session._scene_dirty = true;
    _changed_since_snapshot = true;
    _surface.save_state_label->setText(QStringLiteral("Есть изменения…"));
    quick_save_timer->start();
    session.announce_scene_edited();
}

void SceneCommands::_quick_save() {
    const auto saved = [this](bool ok) {
        // Typing since the write began owns the label ("Есть изменения…") and the next pause.
        if (!ok || _context.session()._scene_dirty) return;
        _surface.save_state_label->setText(QStringLiteral("Черновик сохранён"));
        emit _context.session().quick_saved();
    };
    if (save_in_background(saved)) return;
    BookSession& session = _context.session();
    if (!session.store() || !session._scene) return;
    saved(true);
}

void SceneCommands::_manual_save() {
    const BookSession& session = _context.session();
    // Saving is what the author tries once the book can be written again.
    if (session._read_only_reason) {
        if (_surface.reopen_for_writing) _surface.reopen_for_writing();
        return;
    }
    const bool saved = save_current_scene(true);
    _context.update_status();
    if (session._scene && !saved) return;
    _context.show_status(QStringLiteral("Сохранено ✓"), 3000);
}

// ---- Structure ------------------------------------------------------------------------------

void SceneCommands::_on_structure_changed() {
    BookSession& session = _context.session();
    Storage* storage = session.store();
    if (!storage) return;
    if (session._scene && !storage->scene(*session._scene)) {
        session._scene.reset();
        session._scene_dirty = false;
        session._save_failed = false;
        _shown_scene.reset();
        _editor->set_scene(std::nullopt);
        _format_bar->setEnabled(false);
        if (auto* card = built<SceneCardPage>(_context)) card->clear();
        // The pages that link to the open scene must not offer a scene that is gone.
        if (auto* lines = built<PlotlinesPanel, SceneFollowingPage>(_context)) lines->set_current_scene(std::nullopt);
        if (auto* promises = built<StoryPromisesPanel, SceneFollowingPage>(_context)) promises->set_current_scene(std::nullopt);
        _surface.breadcrumb_label->setText(kNoScene);
        _surface.chapter_label->clear();
        _surface.scene_label->clear();
    } else if (session._scene) {
        _remember_cursor();
        // The open scene's text did not change: the editor keeps its document, and with it
        // the author's undo history; only the titles around it follow. The save keeps the
        // pages reloaded below in step with the text on screen.
        save_current_scene(false);
        if (const auto row = storage->scene(*session._scene)) {
            const QString scene_title = _show_scene_titles(*row);
            emit session.scene_retitled(*session._scene, scene_title);
            if (auto* card = built<SceneCardPage>(_context)) card->load_scene(*session._scene);
        }
        if (_surface.book_tree) _surface.book_tree->show_scene(*session._scene);
    }
    if (auto* board = built<StoryboardPanel, ReloadablePage>(_context)) board->reload();
    if (auto* lines = built<PlotlinesPanel, ReloadablePage>(_context)) lines->reload();
    if (auto* promises = built<StoryPromisesPanel, ReloadablePage>(_context)) promises->reload();
    session.announce_changed(BookSession::Change::Scenes);
    _context.update_status();
}

void SceneCommands::_on_board_structure_changed() {
    BookSession& session = _context.session();
    if (!session.store()) return;
    if (_surface.book_tree) _surface.book_tree->reload(session._scene);
    if (auto* lines = built<PlotlinesPanel, ReloadablePage>(_context)) lines->reload();
    if (auto* promises = built<StoryPromisesPanel, ReloadablePage>(_context)) promises->reload();
    session.announce_changed(BookSession::Change::Scenes);
    _context.update_status();
}

// ---- Editor look and selection ---------------------------------------------------------------

void SceneCommands::_on_selection_changed() {
    QString selected = _editor->textCursor().selectedText();
    selected.replace(QChar(0x2029), QLatin1Char('\n'));
    if (!_surface.selection_label) return;
    if (selected.trimmed().isEmpty()) {
        _surface.selection_label->clear();
        return;
    }
    _surface.selection_label->setText(QStringLiteral("Выделено: %1 сл. / %2 зн.")
                                          .arg(grouped(count_words(selected)), grouped(code_point_count(selected))));
}

void SceneCommands::_apply_editor_style() {
    config::Settings& settings = _context.settings();
    const Json style = settings.get_map("editor_style");
    const QString stored = json_text(json_member(style, "family"));
    const QString family = safe_font_family(stored);
    if (family != stored || !style.contains("family")) {
        editor_style_map(settings)["family"] = family.toStdString();
        _context.save_settings_noting_failure();
    }
    EditorStyle look;
    look.family = family;
    look.size = json_int(json_member(style, "size"), 18);
    look.line_spacing = json_int(json_member(style, "line_spacing"), 130);
    look.max_width = json_int(json_member(style, "max_width"), 0);
    look.paragraph_indent = json_int(json_member(style, "paragraph_indent"), 0);
    look.paragraph_spacing = json_int(json_member(style, "paragraph_spacing"), 0);
    look.side_padding = json_int(json_member(style, "side_padding"), 28);
    look.background = json_text(json_member(style, "background"), QStringLiteral("#111714"));
    look.foreground = json_text(json_member(style, "foreground"), QStringLiteral("#edebe2"));
    look.selection = json_text(json_member(style, "selection"), QStringLiteral("#315c45"));
    _editor->apply_style(look);
    _editor->set_typewriter(json_bool(json_member(style, "typewriter"), false));
}

void SceneCommands::_apply_editor_font(const QString& family, int size) {
    config::set_editor_font(_context.settings(), safe_font_family(family), size);
    _context.save_settings_noting_failure();
    _apply_editor_style();
}

void SceneCommands::_zoom_editor(int step) {
    Json& style = editor_style_map(_context.settings());
    const int size = std::clamp(json_int(json_member(style, "size"), kDefaultSize) + step, kMinSize, kMaxSize);
    style["size"] = size;
    _context.save_settings_noting_failure();
    _apply_editor_style();
    _context.show_status(QStringLiteral("Размер текста: %1 pt (Ctrl+0 — обычный)").arg(size), 3000);
}

void SceneCommands::_zoom_reset() {
    editor_style_map(_context.settings())["size"] = kDefaultSize;
    _context.save_settings_noting_failure();
    _apply_editor_style();
    _context.show_status(QStringLiteral("Размер текста: 18 pt"), 3000);
}

// ---- Glue between the editor, the pages and the store ------------------------------------------

void SceneCommands::_add_favorite(const QString& text) {
    Storage* storage = _context.session().store();
    if (!storage) return;
    storage->add_favorite(text);
    if (auto* favorites = built<FavoritesPanel, ReloadablePage>(_context)) favorites->reload();
    _context.show_status(QStringLiteral("Фрагмент добавлен в избранное"), 3000);
}

}  // namespace orvel
