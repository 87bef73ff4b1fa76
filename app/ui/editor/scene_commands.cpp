// The open scene and its save path: which scene the editor shows, how it is loaded and
// announced to the pages that follow it, and how the editor's text goes back to the store.
//
// The one promise of this file: text the author typed is never thrown away. A write that
// fails leaves the scene open and dirty with its text in the editor, and every step that
// would replace the editor's content (a switch, a jump from a page, a structure change, a
// close) stops when the save before it failed.

#include "app/core/number_format.h"
#include "app/ui/window/main_window.h"
#include "app/ui/page/book_session.h"

#include "app/config/editor_style.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/diagnostics.h"
#include "app/core/storage.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDockWidget>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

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
template <class Page>
Page* page_as(const MainWindow& window, const char* attribute) {
    return dynamic_cast<Page*>(window.built_page(QString::fromLatin1(attribute)));
}

}  // namespace

// ---- Building ---------------------------------------------------------------------------

void MainWindow::_build_book_tree() {
    book_tree = new ProjectTreePanel(left_dock);
    tree = book_tree;
    book_tree->set_prompter([this]() -> Prompter& { return prompter(); });
    // The undo record must hold what the author sees, so the open scene is written before
    // the tree captures it; a write that fails stops the deletion.
    book_tree->set_before_delete([this] { return !current_scene_id || save_current_scene(false); });
    connect(book_tree, &ProjectTreePanel::scene_selected, this, &MainWindow::_on_scene_selected);
    // A scene clicked in the tree is where the author writes next: the open scene comes back from
    // behind the overview, and the keys go to the editor at its caret rather than to the tree.
    connect(book_tree, &ProjectTreePanel::scene_chosen, this, [this](qint64 scene_id) {
        if (current_scene_id != scene_id) return;  // a switch the save refused
        if (central_stack->currentWidget() != editor_surface) _open_scene_from_board(scene_id);
        if (current_scene_id == scene_id && !editor->isReadOnly()) editor->setFocus();
    });
    connect(book_tree, &ProjectTreePanel::structure_changed, this, &MainWindow::_on_structure_changed);
    connect(book_tree, &ProjectTreePanel::item_deleted, this, &MainWindow::_offer_undo_delete);
}

void MainWindow::_build_scene_editor(QVBoxLayout* surface_layout) {
    editor = new SceneEditor(editor_surface);
    _scene_documents = std::make_unique<SceneDocumentCache>();
    format_bar = new EditorFormatBar(editor, editor_surface);
    format_bar->setEnabled(false);
    surface_layout->addWidget(format_bar);
    surface_layout->addSpacing(4);
    surface_layout->addWidget(editor, 1);
    editor->set_scene(std::nullopt);

    connect(editor, &SceneEditor::favorite_requested, this, &MainWindow::_add_favorite);
    connect(editor, &SceneEditor::comment_requested, this, &MainWindow::_add_review_comment);
    connect(editor, &SceneEditor::suggestion_requested, this, &MainWindow::_add_review_suggestion);
    connect(editor, &SceneEditor::zoom_requested, this, &MainWindow::_zoom_editor);
    connect(editor, &QTextEdit::selectionChanged, this, &MainWindow::_on_selection_changed);
    connect(editor, &QTextEdit::undoAvailable, undo_button, &QWidget::setEnabled);
    connect(editor, &QTextEdit::redoAvailable, redo_button, &QWidget::setEnabled);
    connect(undo_button, &QToolButton::clicked, editor, &QTextEdit::undo);
    connect(redo_button, &QToolButton::clicked, editor, &QTextEdit::redo);
    connect(editor, &QTextEdit::textChanged, this, &MainWindow::_schedule_quick_save);
    editor->set_completion_provider(
        [this](const QString& context, const QString& prefix) { return word_predictor.suggest(context, prefix, 6); },
        _editor_aid_enabled("next_word"));
    _apply_editor_style();
}

// ---- Switching and loading ------------------------------------------------------------------

void MainWindow::_on_scene_selected(qint64 scene_id) {
    if (!storage || current_scene_id == scene_id) return;
    if (current_scene_id) {
        _remember_cursor();
        if (!save_current_scene(true)) {
            // The tree already moved on; put it back on the scene whose text is still unsaved.
            if (book_tree) book_tree->show_scene(*current_scene_id);
            return;
        }
    }
    _load_scene(scene_id);
}

void MainWindow::_load_scene(std::optional<qint64> scene_id) {
    if (!storage || !scene_id) return;
    const auto row = storage->scene(*scene_id);
    if (!row) return;

    current_scene_id = *scene_id;
    // A quick save still pending belongs to the text being replaced; its scene was saved by
    // whoever switched, and firing now would only overwrite the label below.
    quick_save_timer->stop();
    central_stack->setCurrentWidget(editor_surface);

    const StoredSceneText stored{row->text(QStringLiteral("content")), row->text(QStringLiteral("content_html"))};
    _park_shown_scene();
    const QString scene_title = _show_scene_titles(*row);

    if (auto prepared = _scene_documents->take(*scene_id, stored, editor->display_key())) {
        editor->show_scene_document(std::move(prepared));
    } else {
        editor->set_scene(stored.content, stored.content_html);
    }
    _shown_scene = ShownScene{*scene_id, stored, editor->document_serial()};

    // A new scene on the coach page starts without findings.
    _shown_findings_scene.reset();
    _show_scene_on_pages(*scene_id, scene_title);
    _session->announce_scene_loaded(*scene_id, scene_title);
    _refresh_writing_context_size();
    format_bar->setEnabled(true);
    format_bar->refresh();
    _refresh_review_marks();

    bool ok = false;
    const qint64 stored_caret = row->value(QStringLiteral("cursor_pos")).toLongLong(&ok);
    if (ok && stored_caret > 0) editor->restore_caret(stored_caret);

    _scene_dirty = false;
    _save_failed = false;
    save_state_label->setText(QStringLiteral("Сцена открыта — можно писать"));
    if (_read_only_reason) _show_read_only_state();
    if (json_bool(json_member(settings.get_map("editor_assistance"), "live_proofreading"), true)) {
        proofread_timer->start(80);
    }
}

void MainWindow::_show_scene_on_pages(qint64 scene_id, const QString& title) {
    if (auto* coach = page_as<WritingCoachPage>(*this, "writing_coach_panel")) coach->set_scene(scene_id, title);
    if (auto* comments = page_as<SceneFollowingPage>(*this, "review_comments_panel")) comments->set_current_scene(scene_id);
    if (auto* card = page_as<SceneCardPage>(*this, "scene_details")) card->load_scene(scene_id);
    for (const char* attribute : {"plotlines_panel", "story_promises_panel"}) {
        if (auto* follower = page_as<SceneFollowingPage>(*this, attribute)) follower->set_current_scene(scene_id);
    }
}

QString MainWindow::_show_scene_titles(const StorageRow& scene) {
    const QString scene_title = scene.text(QStringLiteral("title"));
    const QString chapter_title = storage->chapter_title(scene.integer(QStringLiteral("chapter_id")));
    breadcrumb_label->setText(chapter_title + QStringLiteral("   \u203a   ") + scene_title);
    chapter_label->setText(chapter_title);
    scene_label->setText(scene_title);
    return scene_title;
}

void MainWindow::_park_shown_scene() {
    const std::optional<ShownScene> shown = std::exchange(_shown_scene, std::nullopt);
    // Unsaved or unsaveable text, or a document changed since it last equalled the store
    // (by anyone, signals blocked or not), is never kept: it would come back as stored text.
    if (!shown || _scene_dirty || _save_failed || editor->document_serial() != shown->serial) return;
    if (auto document = editor->release_scene_document()) {
        _scene_documents->put(shown->id, std::move(document), shown->stored, editor->display_key());
    }
}

void MainWindow::_invalidate_scene_documents(const std::optional<QList<qint64>>& scene_ids) {
    if (!scene_ids) {
        _scene_documents->clear();
        return;
    }
    for (qint64 id : *scene_ids) _scene_documents->drop(id);
}

void MainWindow::_remember_cursor() {
    // A book that only reads keeps its stored caret as its writer left it.
    if (!storage || !current_scene_id || _read_only_reason) return;
    try {
        storage->set_cursor_pos(*current_scene_id, editor->textCursor().position());
    } catch (const std::exception& failure) {
        // The caret is part of what is kept of the scene; losing it is no reason to stop.
        log_error(lcScene(), QStringLiteral("Failed to save scene %1").arg(*current_scene_id), failure_kind(failure));
    }
}

void MainWindow::_open_scene_from_board(qint64 scene_id) {
    if (current_scene_id) {
        _remember_cursor();
        if (!save_current_scene(false)) {
            if (book_tree) book_tree->show_scene(*current_scene_id);
            return;
        }
    }
    if (book_tree) book_tree->select_scene(scene_id);
    // A switch that the save refused leaves the old scene open and dirty: reloading anything
    // now would replace its text.
    if (_scene_dirty) return;
    _load_scene(scene_id);
}

// ---- Saving -------------------------------------------------------------------------------------

bool MainWindow::save_current_scene(bool snapshot) {
    if (!storage || !current_scene_id) return false;
    if (!_scene_dirty && !snapshot) return true;
    // Nothing can be typed into a book that only reads, and it takes no snapshot.
    if (_read_only_reason && !_scene_dirty) return true;
    const qint64 scene_id = *current_scene_id;
    const StoredSceneText written{editor->toPlainText(), editor->storage_html()};
    try {
        storage->save_scene_content(scene_id, written.content, snapshot, written.content_html);
    } catch (const std::exception& failure) {
        log_error(lcScene(), QStringLiteral("Failed to save scene %1").arg(scene_id), failure_kind(failure));
        save_state_label->setText(kSaveFailed);
        // The label stays short; its tooltip names the cause (a full disk, missing rights).
        const auto* user = dynamic_cast<const UserError*>(&failure);
        save_state_label->setToolTip(user ? user->message() : QStringLiteral("Причина записана в журнал программы."));
        _save_failed = true;
        return false;
    }
    _scene_dirty = false;
    // The store now holds exactly these texts (a save that found them unchanged wrote nothing).
    if (_shown_scene && _shown_scene->id == scene_id) _shown_scene = ShownScene{scene_id, written, editor->document_serial()};
    if (_save_failed) {
        // The failure notice would now be a lie: the text is in the store.
        _save_failed = false;
        save_state_label->setText(QStringLiteral("Черновик сохранён"));
        save_state_label->setToolTip(QString());
    }
    return true;
}

bool MainWindow::_save_before_close() {
    // The pages' unsaved edits (cards, lines, promises, notes) go in while the store is still
    // open; one the store refused is dropped only when the author says so.
    bool pages_written = true;
    for (const TabEntry& entry : std::as_const(_tab_registry)) {
        if (auto* editing = dynamic_cast<EditingPage*>(entry.page)) pages_written = editing->write_pending_edits() && pages_written;
    }
    if (!pages_written &&
        !prompter().question(this, QStringLiteral("Изменения не сохранены"),
                             QStringLiteral("Не все изменения на страницах студии удалось сохранить, они есть только в "
                                            "полях страниц.\n\nЗакрыть проект без них? Ответьте «Нет», чтобы остаться "
                                            "и поправить их."),
                             false)) {
        return false;
    }
    if (!current_scene_id) return true;
    _remember_cursor();
    if (save_current_scene(true)) return true;
    return prompter().question(
        this, QStringLiteral("Текст не сохранён"),
        QStringLiteral("Не удалось сохранить открытую сцену, её последние изменения есть только в редакторе.\n\n"
                       "Закрыть проект без них? Ответьте «Нет», чтобы остаться и попробовать сохранить ещё раз."),
        false);
}

void MainWindow::_schedule_quick_save() {
    if (!current_scene_id) return;
    _scene_dirty = true;
    save_state_label->setText(QStringLiteral("Есть изменения…"));
    quick_save_timer->start();
    comment_refresh_timer->start();
    if (json_bool(json_member(settings.get_map("editor_assistance"), "live_proofreading"), true)) {
        proofread_timer->start(650);
    }
}

void MainWindow::_quick_save() {
    if (!save_current_scene(false)) return;
    save_state_label->setText(QStringLiteral("Черновик сохранён"));
    _retrain_after_quick_save();
}

void MainWindow::_manual_save() {
    // Saving is what the author tries once the book can be written again.
    if (_read_only_reason) {
        _reopen_for_writing();
        return;
    }
    const bool saved = save_current_scene(true);
    _update_status();
    if (current_scene_id && !saved) return;
    statusBar()->showMessage(QStringLiteral("Сохранено ✓"), 3000);
}

// ---- Overview and structure -----------------------------------------------------------------

void MainWindow::_show_dashboard(bool save_scene) {
    if (!storage) return;
    const bool saved = !save_scene || !current_scene_id || save_current_scene(false);
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) {
        overview->bind(storage.get(), backup.get(), _protected_copy_reader());
    }
    if (dashboard) central_stack->setCurrentWidget(dashboard);
    // A failed save keeps its notice: the author must still see that the text is not stored.
    if (saved) save_state_label->setText(QStringLiteral("Обзор книги"));
}

void MainWindow::_on_structure_changed() {
    if (!storage) return;
    if (current_scene_id && !storage->scene(*current_scene_id)) {
        current_scene_id.reset();
        _scene_dirty = false;
        _save_failed = false;
        _shown_scene.reset();
        editor->set_scene(std::nullopt);
        format_bar->setEnabled(false);
        if (auto* card = page_as<SceneCardPage>(*this, "scene_details")) card->clear();
        // The pages that link to the open scene must not offer a scene that is gone.
        for (const char* attribute : {"plotlines_panel", "story_promises_panel"}) {
            if (auto* follower = page_as<SceneFollowingPage>(*this, attribute)) follower->set_current_scene(std::nullopt);
        }
        breadcrumb_label->setText(kNoScene);
        chapter_label->clear();
        scene_label->clear();
    } else if (current_scene_id) {
        _remember_cursor();
        // The open scene's text did not change: the editor keeps its document, and with it
        // the author's undo history; only the titles around it follow. The save keeps the
        // pages reloaded below in step with the text on screen.
        save_current_scene(false);
        if (const auto row = storage->scene(*current_scene_id)) {
            const QString scene_title = _show_scene_titles(*row);
            _shown_findings_scene.reset();
            if (auto* coach = page_as<WritingCoachPage>(*this, "writing_coach_panel"))
                coach->set_scene(*current_scene_id, scene_title);
            if (auto* card = page_as<SceneCardPage>(*this, "scene_details")) card->load_scene(*current_scene_id);
        }
        if (book_tree) book_tree->show_scene(*current_scene_id);
    }
    for (const char* attribute : {"storyboard_panel", "plotlines_panel", "story_promises_panel"}) {
        if (auto* board = page_as<ReloadablePage>(*this, attribute)) board->reload();
    }
    if (auto* analyser = page_as<StoragePage>(*this, "review_panel")) analyser->set_storage(storage.get());
    _update_status();
}

void MainWindow::_on_board_structure_changed() {
    if (!storage) return;
    if (book_tree) book_tree->reload(current_scene_id);
    if (auto* analyser = page_as<StoragePage>(*this, "review_panel")) analyser->set_storage(storage.get());
    for (const char* attribute : {"plotlines_panel", "story_promises_panel"}) {
        if (auto* board = page_as<ReloadablePage>(*this, attribute)) board->reload();
    }
    _update_status();
}

// ---- Editor look and selection ---------------------------------------------------------------

void MainWindow::_on_selection_changed() {
    QString selected = editor->textCursor().selectedText();
    selected.replace(QChar(0x2029), QLatin1Char('\n'));
    if (selected.trimmed().isEmpty()) {
        selection_label->clear();
        return;
    }
    selection_label->setText(QStringLiteral("Выделено: %1 сл. / %2 зн.")
                                 .arg(grouped(count_words(selected)), grouped(code_point_count(selected))));
}

void MainWindow::_apply_editor_style() {
    const Json style = settings.get_map("editor_style");
    const QString stored = json_text(json_member(style, "family"));
    const QString family = safe_font_family(stored);
    if (family != stored || !style.contains("family")) {
        editor_style_map(settings)["family"] = family.toStdString();
        _save_settings_noting_failure();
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
    editor->apply_style(look);
    editor->set_typewriter(json_bool(json_member(style, "typewriter"), false));
}

void MainWindow::_apply_editor_font(const QString& family, int size) {
    config::set_editor_font(settings, safe_font_family(family), size);
    _save_settings_noting_failure();
    _apply_editor_style();
}

void MainWindow::_zoom_editor(int step) {
    Json& style = editor_style_map(settings);
    const int size = std::clamp(json_int(json_member(style, "size"), kDefaultSize) + step, kMinSize, kMaxSize);
    style["size"] = size;
    _save_settings_noting_failure();
    _apply_editor_style();
    statusBar()->showMessage(QStringLiteral("Размер текста: %1 pt (Ctrl+0 — обычный)").arg(size), 3000);
}

void MainWindow::_zoom_reset() {
    editor_style_map(settings)["size"] = kDefaultSize;
    _save_settings_noting_failure();
    _apply_editor_style();
    statusBar()->showMessage(QStringLiteral("Размер текста: 18 pt"), 3000);
}

// ---- Glue between the editor, the pages and the store ------------------------------------------

void MainWindow::_add_favorite(const QString& text) {
    if (!storage) return;
    storage->add_favorite(text);
    if (auto* favorites = page_as<ReloadablePage>(*this, "favorites_panel")) favorites->reload();
    statusBar()->showMessage(QStringLiteral("Фрагмент добавлен в избранное"), 3000);
}

void MainWindow::_on_series_reference_applied(const QString& kind) {
    const char* attribute = kind == QStringLiteral("characters") ? "characters_tab"
                            : kind == QStringLiteral("locations") ? "world_tab"
                                                                  : nullptr;
    if (!attribute) return;
    if (auto* cards = page_as<ReloadablePage>(*this, attribute)) cards->reload();
}

}  // namespace orvel
