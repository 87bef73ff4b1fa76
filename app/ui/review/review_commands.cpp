/*
 * Carries an editor's comments and suggested replacements through their life in a book: adding
 * them, keeping their marks on the right text, deciding on them, and exchanging them as packages
 * and feedback files. Commands and page signals lead to handlers that check for an open book, ask
 * the user, write to the store, and then refresh the page and the marks. _refresh_review_marks is
 * the shared step: it finds the stored fragments in the editor's current text and hands the editor
 * their ranges. Handlers run it before they focus or replace a fragment. The session's open scene
 * decides what is painted, and the manuscript is altered only by accepting a suggestion.
 */
#include "app/ui/review/review_commands.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/diagnostics.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/exchange/file_names.h"
#include "app/services/review/review_import.h"
#include "app/services/review/review_package.h"
#include "app/services/review/text_anchors.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/world_file.h"
#include "app/ui/review/review_comments_panel.h"
#include "app/ui/review/review_import_dialog.h"
#include "app/ui/review/review_import_history_dialog.h"
#include "app/ui/review/suggestion_dialog.h"

#include <QLoggingCategory>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcReview, "app.ui.review")

namespace orvel {

namespace {

const QString PACKAGE_TITLE = QStringLiteral("Пакет редактора");
const QString IMPORT_TITLE = QStringLiteral("Замечания редактора");
const QString IMPORT_FAILED = QStringLiteral("Не удалось импортировать замечания");
const QString JOURNAL_TITLE = QStringLiteral("История редакторских раундов");
const QString COMMENT_TITLE = QStringLiteral("Комментарий");
const QString SUGGESTION_TITLE = QStringLiteral("Предложение");
const QString NOT_APPLIED = QStringLiteral("Предложение не применено");
constexpr qsizetype PROMPT_QUOTE_LIMIT = 180;

// The remark prompt quotes the fragment's start, never half a surrogate pair.
QString remark_prompt(const QString& quote) {
    return QStringLiteral("«") + cut_preview(quote, PROMPT_QUOTE_LIMIT, PROMPT_QUOTE_LIMIT) +
           QStringLiteral("»\n\nЗамечание:");
}

// Flattens the resolved pairs into the rows the editor paints, keeping their order. Comments and
// suggestions both pass through here.
QList<ReviewMarkRow> mark_rows(const QList<std::pair<qint64, TextAnchor>>& resolved) {
    QList<ReviewMarkRow> rows;
    rows.reserve(resolved.size());
    for (const auto& [id, anchor] : resolved) rows.append({id, anchor.start, anchor.end});
    return rows;
}

}  // namespace

// Sets up the delayed refresh and follows the session. Starting a running timer restarts it, so a
// burst of typing costs one refresh: edits at 0, 200 and 400 ms lead to a single run at about 750
// ms.
ReviewCommands::ReviewCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    comment_refresh_timer = new QTimer(this);
    comment_refresh_timer->setObjectName(QStringLiteral("comment_refresh_timer"));
    comment_refresh_timer->setInterval(350);
    comment_refresh_timer->setSingleShot(true);
    connect(comment_refresh_timer, &QTimer::timeout, this, &ReviewCommands::_refresh_review_marks);

    BookSession& session = _context.session();
    // A scene just shown is the «Правки» page's current scene and gets its marks at once; a
    // changed text gets them a moment after the last key.
    connect(&session, &BookSession::scene_loaded, this, [this](qint64 scene_id) {
        // The page may not have been made yet. In that case connect_pages gives it the open scene
        // later, while the marks in the editor are painted regardless.
        if (ReviewCommentsPanel* panel = _review_comments_page()) panel->set_current_scene(scene_id);
        _refresh_review_marks();
    });
    // The overload without arguments is chosen so that the timer keeps its own interval.
    connect(&session, &BookSession::scene_edited, comment_refresh_timer, qOverload<>(&QTimer::start));
}

// ---- The «Правки» page ------------------------------------------------------------------------

QWidget* ReviewCommands::make_review_comments_panel(StudioContext& context, QWidget* parent) {
    // The parent owns the panel. The prompter is looked up through the context at each use, so the
    // context captured by reference has to outlive the panel.
    auto* panel = new ReviewCommentsPanel(parent);
    panel->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return panel;
}

// Does nothing while the page does not exist. Requests from the page are routed to handlers here,
// so the page needs no knowledge of the editor or the session.
void ReviewCommands::connect_pages() {
    ReviewCommentsPanel* panel = _review_comments_page();
    if (!panel) return;
    connect(panel, &ReviewCommentsPanel::scene_requested, this, [this](qint64 scene_id) { _context.open_scene(scene_id); });
    connect(panel, &ReviewCommentsPanel::comment_requested, this, &ReviewCommands::_open_review_comment);
    connect(panel, &ReviewCommentsPanel::suggestion_requested, this, &ReviewCommands::_open_review_suggestion);
    connect(panel, &ReviewCommentsPanel::suggestion_action_requested, this, &ReviewCommands::_apply_review_suggestion);
    // A change made on the page alters which items exist, so the editor is repainted at once
    // instead of at the next keystroke.
    connect(panel, &ReviewCommentsPanel::comments_changed, this, &ReviewCommands::_refresh_review_marks);
    // Made after the scene was shown: it follows that scene from now on.
    const BookSession& session = _context.session();
    if (session.store() && session.open_scene()) panel->set_current_scene(*session.open_scene());
}

// With build set, the context is asked to make a page that is not there yet. The result can still
// be null, and callers test it in both cases.
ReviewCommentsPanel* ReviewCommands::_review_comments_page(bool build) {
    return _context.page<ReviewCommentsPanel>(build);
}

// Needs an open store and does not test for one, so callers check first. Both call it inside a
// guarded store call, where a failed read is reported like a failed write. A blank name falls back
// to a general word.
QString ReviewCommands::_review_author() const {
    const QString author = _context.session().store()->get_meta(QStringLiteral("author")).trimmed();
    return author.isEmpty() ? QStringLiteral("Автор") : author;
}

QString ReviewCommands::_review_location() const {
    // The titles over the editor: the open scene's chapter and its own, as the store holds them.
    Storage* const storage = _context.session().store();
    const std::optional<qint64>& scene_id = _context.session().open_scene();
    // No book, no open scene, or a scene that is no longer stored all give an empty location.
    if (!storage || !scene_id) return QString();
    const std::optional<StorageRow> scene = storage->scene(*scene_id);
    if (!scene) return QString();
    QStringList parts;
    for (const QString& title : {storage->chapter_title(scene->integer(QStringLiteral("chapter_id"))),
                                 scene->text(QStringLiteral("title"))}) {
        // Empty titles are left out so that no stray separator appears: chapter "I" with an
        // untitled scene gives "I", and with a scene "Снег" gives "I / Снег".
        if (!title.isEmpty()) parts << title;
    }
    return parts.join(QStringLiteral(" / "));
}

// ---- Adding items -----------------------------------------------------------------------------

void ReviewCommands::_add_review_comment(const QString& quote, int anchor_start, int anchor_end) {
    // Adding a comment stores the quoted fragment together with its offsets. The offsets say where
    // it was, and the quote lets later refreshes find it again after the text has moved.
    Storage* const storage = _context.session().store();
    const std::optional<qint64>& current_scene_id = _context.session().open_scene();
    if (!storage || !current_scene_id) {
        _context.prompter().information(_context.dialog_parent(), COMMENT_TITLE,
                                        QStringLiteral("Сначала откройте сцену."));
        return;
    }
    const std::optional<QString> remark =
        _context.prompter().multiline_text(_context.dialog_parent(), QStringLiteral("Комментарий к фрагменту"),
                                           remark_prompt(quote));
    // A cancelled prompt and a remark of blanks alone both end here, before anything is stored.
    if (!remark || remark->trimmed().isEmpty()) return;
    // Copied by value, so the item stays tied to the scene that was checked above whatever the
    // session does later.
    const qint64 scene_id = *current_scene_id;
    qint64 comment_id = 0;
    // Location and author are read inside the guarded call too, so that trouble with those reads
    // is reported to the user and leaves no item behind.
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), COMMENT_TITLE, [&] {
            comment_id = storage->add_review_comment(scene_id, _review_location(), quote, *remark, anchor_start,
                                                     anchor_end, _review_author());
        })) {
        return;
    }
    // The order matters: the page is made and told to select the item, then the refresh gives the
    // editor its range, and only then can the editor focus it. Focusing first would ask for an
    // item the editor has not been told about.
    ReviewCommentsPanel* panel = _review_comments_page(true);
    if (panel) panel->select_comment(comment_id);
    _refresh_review_marks();
    _context.editor().focus_comment(comment_id);
    if (panel) _context.open_tab(panel);
    _context.show_status(QStringLiteral("Комментарий добавлен"), 3000);
}

void ReviewCommands::_add_review_suggestion(const QString& quote, int anchor_start, int anchor_end) {
    // Follows the same path as a comment, but stores a replacement and a note from the dialog. The
    // scene's text is not changed; that waits for the decision on the suggestion.
    Storage* const storage = _context.session().store();
    const std::optional<qint64>& current_scene_id = _context.session().open_scene();
    if (!storage || !current_scene_id) {
        _context.prompter().information(_context.dialog_parent(), SUGGESTION_TITLE,
                                        QStringLiteral("Сначала откройте сцену."));
        return;
    }
    SuggestionDialog dialog(quote, _context.dialog_parent());
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted) return;
    const SuggestionDialog::Values values = dialog.values();
    // An exact comparison, so a change of case or spacing alone still counts as a suggestion. An
    // identical text would leave nothing to accept.
    if (values.replacement == quote) {
        _context.prompter().information(_context.dialog_parent(), SUGGESTION_TITLE,
                                        QStringLiteral("Новый вариант совпадает с исходным текстом."));
        return;
    }
    const qint64 scene_id = *current_scene_id;
    qint64 suggestion_id = 0;
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), SUGGESTION_TITLE, [&] {
            suggestion_id = storage->add_review_suggestion(scene_id, _review_location(), quote, values.replacement,
                                                           values.note, anchor_start, anchor_end, _review_author());
        })) {
        return;
    }
    // Select, repaint, focus, then open the tab: the mark has to exist before the editor is asked
    // to jump to it.
    ReviewCommentsPanel* panel = _review_comments_page(true);
    if (panel) panel->select_suggestion(suggestion_id);
    _refresh_review_marks();
    _context.editor().focus_suggestion(suggestion_id);
    if (panel) _context.open_tab(panel);
    _context.show_status(QStringLiteral("Предложение добавлено"), 3000);
}

// ---- Marks ------------------------------------------------------------------------------------

void ReviewCommands::_refresh_review_marks() {
    // Re-finds each stored fragment in the text on screen, repaints the marks, and writes back the
    // ranges that have moved. It runs from the timer as well as from handlers, so failures of the
    // store are logged and no dialog interrupts the typing.
    Storage* const storage = _context.session().store();
    const std::optional<qint64>& current_scene_id = _context.session().open_scene();
    // Without an open scene the ranges are cleared, so that marks of the scene shown before do not
    // remain in the editor.
    if (!storage || !current_scene_id) {
        _context.editor().set_comment_ranges({});
        _context.editor().set_suggestion_ranges({});
        return;
    }
    const qint64 scene_id = *current_scene_id;
    // The editor's text, edits not saved yet included: the reference of every offset.
    const QString text = _context.editor().toPlainText();
    StorageRows comments;
    StorageRows suggestions;
    try {
        comments = storage->review_comments(false, scene_id);
        suggestions = storage->review_suggestions(false, scene_id);
    } catch (const std::exception& failure) {
        // A timer slot: the marks painted last go on following the text.
        diagnostics::log_error(lcReview(), QStringLiteral("Review items of scene %1 not read").arg(scene_id),
                               diagnostics::failure_kind(failure));
        return;
    }

    QList<ReviewAnchorMove> moves;
    // Resolves the rows of one kind and, as a side effect, collects into the shared list the
    // ranges that differ from the stored ones. The flag travels with each move because comments
    // and suggestions have separate ids that may coincide.
    const auto resolve = [&](const StorageRows& rows, bool comment) {
        QList<std::pair<qint64, TextAnchor>> resolved;
        for (const StorageRow& row : rows) {
            const qint64 start = row.integer(QStringLiteral("anchor_start"));
            const qint64 end = row.integer(QStringLiteral("anchor_end"));
            const std::optional<TextAnchor> found =
                resolve_text_anchor(text, row.text(QStringLiteral("quote")), start, end);
            // Not found: unpainted, and the stored range stays for a later edit to restore.
            if (!found) continue;
            resolved.append({row.id(), *found});
            // Say a fragment is stored at 10 to 15 and three letters are typed before it. It is
            // found at 13 to 18, gets painted there, and its new range is queued. A fragment still
            // at 10 to 15 is painted but not queued.
            if (found->start != start || found->end != end) moves.append({row.id(), comment, found->start, found->end});
        }
        return resolved;
    };
    // Both kinds are resolved before the write below, so that the list of moves is complete when
    // it is handed to the store.
    const auto painted_comments = resolve(comments, true);
    const auto painted_suggestions = resolve(suggestions, false);

    // When nothing has moved, the refresh does not write to the store at all.
    if (!moves.isEmpty()) {
        // One refresh writes its moves in one commit: a key typed before every item moves all
        // of them, and a commit per item would make the pause after typing noticeable.
        try {
            storage->move_review_anchors(moves);
        } catch (const std::exception& failure) {
            // A timer slot: the marks are still painted where the text holds them, and the next
            // refresh writes the moves again.
            QStringList ids;
            // std::as_const keeps the range loop from detaching the Qt list. The ids are logged
            // with a prefix for the kind, for example "c12 s7", because a bare number could mean
            // either.
            for (const ReviewAnchorMove& move : std::as_const(moves)) {
                ids << (move.comment ? QStringLiteral("c") : QStringLiteral("s")) + QString::number(move.id);
            }
            diagnostics::log_error(lcReview(),
                                   QStringLiteral("Moved review anchors of scene %1 not stored: %2")
                                       .arg(scene_id)
                                       .arg(ids.join(QLatin1Char(' '))),
                                   diagnostics::failure_kind(failure));
        }
    }
    // The editor gets the ranges found in its own text, not those in the store, so a failed write
    // above does not misplace the marks.
    _context.editor().set_comment_ranges(mark_rows(painted_comments));
    _context.editor().set_suggestion_ranges(mark_rows(painted_suggestions));
}

// ---- Jumps ----------------------------------------------------------------------------------

void ReviewCommands::_open_review_comment(qint64 scene_id, qint64 comment_id) {
    // Jumps from the page to a comment, switching the scene if needed.
    Storage* const storage = _context.session().store();
    // Taken before the scene is opened and read after it: the check below relies on this reference
    // following the session's current value.
    const std::optional<qint64>& current_scene_id = _context.session().open_scene();
    if (!storage) return;
    // Loading the scene refreshes its marks.
    _context.open_scene(scene_id);
    // The switch may be refused, for example when the scene on screen could not be saved. Focusing
    // then would search for the comment in the wrong scene.
    if (current_scene_id != scene_id) return;
    // False means the fragment could not be focused. The scene stays open and the status line
    // explains why the cursor did not move.
    if (!_context.editor().focus_comment(comment_id)) {
        _context.show_status(QStringLiteral("Фрагмент изменён: сцена открыта, но точный якорь не найден"), 5000);
    }
}

void ReviewCommands::_open_review_suggestion(qint64 scene_id, qint64 suggestion_id) {
    // The same jump for a suggestion, with the same check that the requested scene is really the
    // one open.
    Storage* const storage = _context.session().store();
    const std::optional<qint64>& current_scene_id = _context.session().open_scene();
    if (!storage) return;
    _context.open_scene(scene_id);
    if (current_scene_id != scene_id) return;
    // If this scene was already open, a recent edit may still be waiting for the timer. Refreshing
    // now makes the ranges match the text before one of them is focused.
    _refresh_review_marks();
    if (!_context.editor().focus_suggestion(suggestion_id)) {
        _context.show_status(QStringLiteral("Исходный фрагмент изменён: точный якорь предложения не найден"), 5000);
    }
}

// ---- Decisions ------------------------------------------------------------------------------

void ReviewCommands::_apply_review_suggestion(qint64 /*scene_id*/, qint64 suggestion_id, const QString& status) {
    // Handles three transitions: rejected to open, open to rejected, and open to accepted. Other
    // combinations return without a message, which makes a repeated click on a suggestion already
    // decided harmless.
    Storage* const storage = _context.session().store();
    const std::optional<qint64>& current_scene_id = _context.session().open_scene();
    if (!storage) return;
    // The row is read afresh from the store, because the page that sent the request may show an
    // older status. A failed read and a missing suggestion both end the action.
    std::optional<StorageRow> suggestion;
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), SUGGESTION_TITLE,
                            [&] { suggestion = storage->review_suggestion(suggestion_id); }) ||
        !suggestion) {
        return;
    }
    const QString stored = suggestion->text(QStringLiteral("status"));
    ReviewCommentsPanel* panel = _review_comments_page();

    // Reopening applies to rejected suggestions only. An accepted one has already changed the
    // text, so putting its status back would not undo it.
    if (status == QLatin1String("open")) {
        if (stored != QLatin1String("rejected")) return;
        if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), SUGGESTION_TITLE,
                                [&] { storage->set_review_suggestion_status(suggestion_id, status); })) {
            return;
        }
        if (panel) panel->select_suggestion(suggestion_id);
        _refresh_review_marks();
        return;
    }
    if (status != QLatin1String("rejected") && status != QLatin1String("accepted")) return;
    // From here on a suggestion must still be undecided, which also keeps an accepted replacement
    // from being applied a second time.
    if (stored != QLatin1String("open")) return;

    // A rejection touches the status alone. The text stays as it is, and the refresh brings the
    // marks in line with the new status.
    if (status == QLatin1String("rejected")) {
        if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), SUGGESTION_TITLE,
                                [&] { storage->set_review_suggestion_status(suggestion_id, status); })) {
            return;
        }
        if (panel) panel->reload();
        _refresh_review_marks();
        _context.show_status(QStringLiteral("Предложение отклонено"), 3000);
        return;
    }

    // Accepting is the one way review changes the manuscript: exactly the marked fragment,
    // once, with the text from before it kept in the scene's history.
    const qint64 scene_id = suggestion->integer(QStringLiteral("scene_id"));
    // The replacement is made in the editor, so the suggestion's own scene has to be the open one,
    // whichever scene was shown when the button was pressed.
    _context.open_scene(scene_id);
    if (current_scene_id != scene_id) {
        // The open scene could not be saved (the switch was refused) or the scene is gone.
        const bool exists = storage->scene(scene_id).has_value();
        _context.prompter().warning(_context.dialog_parent(), NOT_APPLIED,
                           exists ? QStringLiteral("Открытую сцену не удалось сохранить, поэтому сцена предложения не "
                                                   "открыта. Текст и предложение остались как были.")
                                  : QStringLiteral("Сцена этого предложения не найдена в книге."));
        return;
    }
    // Brings the suggestion's range up to date with the text on screen, since the replacement
    // below finds its fragment by the suggestion's id.
    _refresh_review_marks();
    // Saves the text as it is before the replacement. A failure stops here while neither the
    // editor nor the status has changed, so there is nothing to undo.
    if (!_context.session().save_open_scene(true)) {
        _context.prompter().warning(_context.dialog_parent(), NOT_APPLIED,
                           QStringLiteral("Сцену не удалось сохранить перед заменой, поэтому текст не изменён. "
                                          "Предложение осталось открытым."));
        return;
    }
    // Returns false when the marked fragment can no longer be replaced. The text is then unchanged
    // and the suggestion remains open.
    if (!_context.editor().apply_suggestion(suggestion_id, suggestion->text(QStringLiteral("replacement")))) {
        _context.prompter().warning(_context.dialog_parent(), NOT_APPLIED,
                           QStringLiteral("Исходный фрагмент уже изменён. Проверьте сцену и создайте предложение "
                                          "заново."));
        return;
    }
    _context.mark_scene_unsaved();
    // The changed text and the accepted status are stored together or not at all: a text
    // saved with the status still open would offer the same replacement again.
    bool stored_both = false;
    try {
        // The batch spans the scene's save and the status. It is committed only after both have
        // succeeded; a refused save or an exception leaves the block without a commit. It also
        // ends with the try block, before the outcome is examined below.
        Storage::Batch both(*storage);
        if (_context.session().save_open_scene(false)) {
            storage->set_review_suggestion_status(suggestion_id, status);
            both.commit();
            stored_both = true;
        }
    } catch (const std::exception& failure) {
        diagnostics::log_error(lcReview(), QStringLiteral("Accepted suggestion %1 not stored").arg(suggestion_id),
                               diagnostics::failure_kind(failure));
    }
    // Runs for both outcomes, because the text in the editor has changed even if it could not be
    // stored.
    _context.invalidate_scene_documents(QList<qint64>{scene_id});
    if (!stored_both) {
        // The text stays in the editor, unsaved; the autosave tries again.
        _context.mark_scene_unsaved(true);
        _context.prompter().warning(_context.dialog_parent(), QStringLiteral("Предложение не сохранено"),
                           QStringLiteral("Текст изменён в редакторе, но книгу не удалось сохранить."));
        return;
    }
    // The page is reloaded before the marks are refreshed, and both now see the accepted status in
    // the store.
    if (panel) panel->reload();
    _refresh_review_marks();
    _context.show_status(QStringLiteral("Предложение принято и сохранено"), 3500);
}

void ReviewCommands::_create_review_package() {
    // Writes the open book into a package for an editor. A folder is required as well as a store,
    // so the command stops with a hint when no project is open.
    Storage* const storage = _context.session().store();
    if (!storage || !_context.session().folder()) {
        _context.prompter().information(_context.dialog_parent(), PACKAGE_TITLE,
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    const std::optional<QString> path =
        ask_target_file(_context, PACKAGE_TITLE, QStringLiteral("Сохранить пакет для редактора"),
                        QStringLiteral("_для_редактора.zip"), QStringLiteral("Пакет редактора (*.zip)"),
                        QStringLiteral(".zip"));
    // The target is asked for first, so cancelling that dialog ends the command before the open
    // scene is dealt with. The scene comes next because the package is made from the store, not
    // from the text on screen.
    if (!path || !scene_saved_or_accepted(_context, PACKAGE_TITLE)) return;

    QString written;
    try {
        // The path reported to the user is the one returned here, not the one that was asked for.
        written = review::create_review_package(*storage, *path);
    } catch (const std::exception& failure) {
        _context.prompter().critical(_context.dialog_parent(), QStringLiteral("Пакет не создан"),
                                     failure_message(failure));
        return;
    }
    _context.prompter().information(_context.dialog_parent(), QStringLiteral("Пакет редактора готов"),
        QStringLiteral("Редактор открывает HTML в браузере, выделяет фразы, оставляет комментарии или предлагает "
                       "замены, указывает имя и раунд проверки, а затем возвращает вам один JSON-файл.\n\nПакет: ") +
            written);
}

// ---- Taking feedback back in ----------------------------------------------------------------

void ReviewCommands::_import_review_comments() {
    // The import goes through stages: read the file, compare book ids, save the open scene,
    // analyse, let the user choose, store. Nothing from the feedback is written to the book until
    // the last stage, so leaving at any earlier one adds no items.
    Storage* const storage = _context.session().store();
    if (!storage || !_context.session().folder()) {
        _context.prompter().information(_context.dialog_parent(), IMPORT_TITLE,
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    const std::optional<QString> path =
        _context.prompter().open_file(_context.dialog_parent(), QStringLiteral("Файл замечаний редактора"), QString(),
                                      QStringLiteral("Замечания (*.json *.zip);;Все файлы (*)"));
    if (!path) return;

    review::ReviewFeedback feedback;
    try {
        feedback = review::read_review_feedback(*path);
    } catch (const UserError& failure) {
        _context.prompter().critical(_context.dialog_parent(), IMPORT_FAILED, failure.message());
        return;
    }
    QString book_id;
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), IMPORT_FAILED,
                            [&] { book_id = storage->get_meta(QStringLiteral("review_project_id")).trimmed(); })) {
        return;
    }
    // The question comes up only when both ids are known and differ. A feedback file without an
    // id, or a book that has none yet, passes without it, since there is nothing to compare.
    if (!feedback.project_id.isEmpty() && !book_id.isEmpty() && feedback.project_id != book_id &&
        !_context.prompter().question(_context.dialog_parent(), QStringLiteral("Правки от другой книги"),
                             QStringLiteral("Идентификатор пакета не совпадает с открытой книгой. Импортировать "
                                            "правки всё равно?"),
                             false)) {
        return;
    }

    // Statuses and offsets are weighed against the stored text: the text on screen goes there
    // first. A failed save does not stop the import, which never changes the manuscript; the
    // save label already tells the author, and the marks re-find every item in the editor.
    _context.session().save_open_scene(false);
    review::ReviewImportAnalysis analysis;
    try {
        analysis = review::analyze_review_feedback(*storage, feedback);
    } catch (const UserError& failure) {
        _context.prompter().critical(_context.dialog_parent(), IMPORT_FAILED, failure.message());
        return;
    }
    // The dialog works on the finished analysis and returns the ticked items, which are read only
    // after acceptance.
    ReviewImportDialog dialog(analysis, _context.dialog_parent(), &_context.prompter());
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted) return;
    const ReviewImportDialog::Selection chosen = dialog.selected_feedback();

    ReviewImportResult result;
    try {
        // The reviewer's name and round, the package id and the path of the file are stored along
        // with the chosen items, so the round can be shown later in the history.
        result = storage->import_review_feedback(chosen.comments, chosen.suggestions, analysis.reviewer.name,
                                                 analysis.reviewer.round, analysis.package_id, *path);
    } catch (const UserError& failure) {
        // One transaction: nothing of the round was kept.
        _context.prompter().critical(_context.dialog_parent(), IMPORT_FAILED, failure.message());
        return;
    }

    // The page is made if necessary and brought to the front, because the imported items are
    // decided on there.
    if (ReviewCommentsPanel* panel = _review_comments_page(true)) {
        panel->reload();
        _context.open_tab(panel);
    }
    // New items of the open scene are painted now, not at the next keystroke.
    _refresh_review_marks();

    // Three numbers are compared: items analysed, ticked and really added. With 10 analysed, 7
    // ticked, and 4 comments and 2 suggestions added, the message reports 3 as not chosen or
    // blocked and 1 as not added after the check. Lines with a zero difference are left out.
    const qsizetype ticked = chosen.size();
    const qsizetype added = result.comments + result.suggestions;
    QStringList lines{QStringLiteral("Добавлено комментариев: %1.").arg(result.comments),
                      QStringLiteral("Добавлено предложений: %1.").arg(result.suggestions)};
    const qsizetype not_chosen = analysis.items.size() - ticked;
    if (not_chosen > 0) lines << QStringLiteral("Не выбрано или заблокировано: %1.").arg(not_chosen);
    if (added < ticked) lines << QStringLiteral("Не удалось добавить после проверки: %1.").arg(ticked - added);
    // An id of 0 means that no round was recorded, so the history is not mentioned.
    if (result.id != 0) lines << QStringLiteral("Раунд сохранён в истории приёмки.");
    _context.prompter().information(_context.dialog_parent(), QStringLiteral("Правки импортированы"),
                                    lines.join(QLatin1Char('\n')));
}

void ReviewCommands::_show_review_import_history() {
    // Shows the earlier import rounds. The dialog works directly on the store, so the store has to
    // stay open while it runs.
    Storage* const storage = _context.session().store();
    if (!storage || !_context.session().folder()) {
        _context.prompter().information(_context.dialog_parent(), JOURNAL_TITLE,
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    ReviewImportHistoryDialog dialog(*storage, _context.dialog_parent(), &_context.prompter());
    _context.prompter().run_dialog(dialog);
    // The dialog tells through this flag whether it altered anything. If not, page and marks are
    // still right and no refresh is needed.
    if (!dialog.changed) return;
    // The page is not built just for this; if it does not exist there is nothing to reload, while
    // the marks in the editor are refreshed either way.
    if (ReviewCommentsPanel* panel = _review_comments_page()) panel->reload();
    _refresh_review_marks();
}

// ---- Commands ------------------------------------------------------------------------------

void ReviewCommands::register_commands(CommandTable& table) {
    // The editor exists once the commands are registered: its comment and suggestion
    // requests (the format bar, the context menu, the two commands below) come here.
    SceneEditor& editor = _context.editor();
    // The quote and offsets come from the editor with the signal, so the handlers work on the
    // selection as the editor reported it.
    connect(&editor, &SceneEditor::comment_requested, this, &ReviewCommands::_add_review_comment);
    connect(&editor, &SceneEditor::suggestion_requested, this, &ReviewCommands::_add_review_suggestion);

    // The commands capture this object, which therefore has to live as long as the table can run
    // them. Checks for an open book are made in the handlers, not here.
    table.add({
        .id = QStringLiteral("create_review_package"),
        .title = QStringLiteral("Создать пакет для редактора…"),
        .palette_hint = QStringLiteral("Офлайн-HTML для комментариев и замен"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _create_review_package(); },
    });
    table.add({
        .id = QStringLiteral("import_review_comments"),
        .title = QStringLiteral("Проверить и импортировать правки…"),
        .palette_title = QStringLiteral("Импортировать правки редактора"),
        .palette_hint = QStringLiteral("Комментарии и предложения из JSON"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _import_review_comments(); },
    });
    table.add({
        .id = QStringLiteral("review_import_history"),
        .title = QStringLiteral("История редакторских раундов…"),
        .palette_hint = QStringLiteral("Редактор, источник и состав каждого импорта"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _show_review_import_history(); },
    });
    // Goes the long way round on purpose of the data flow: the command asks the editor, the editor
    // adds the selection and emits its request, and that reaches _add_review_comment. The lambda
    // captures the editor object itself, not the local name, so it remains valid after this method
    // returns.
    table.add({
        .id = QStringLiteral("review_comment"),
        .title = QStringLiteral("Комментарий к выделению"),
        .shortcuts = keys("Ctrl+Alt+M"),
        .palette_hint = QStringLiteral("{shortcut} — заметка без изменения текста"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [&editor] { editor.request_comment(); },
    });
    // Takes the same route through the editor and ends in _add_review_suggestion.
    table.add({
        .id = QStringLiteral("review_suggestion"),
        .title = QStringLiteral("Предложить замену"),
        .shortcuts = keys("Ctrl+Alt+R"),
        .palette_hint = QStringLiteral("{shortcut} — вариант для принятия или отклонения"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [&editor] { editor.request_suggestion(); },
    });
}

}  // namespace orvel
