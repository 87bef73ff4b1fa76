/*
 * Shows a book's review comments and suggested replacements in two tabs, a list with a detail area
 * under each, and turns the buttons into storage writes or signals. Both lists are filled by
 * reload(), which reads the storage, counts, filters and restores the selection, then has the
 * detail methods read the selected entry again by its id. List items carry the id, scene id and
 * state in data roles, and the actions work from an Entry copied out of them. Replying, resolving
 * and deleting write through call() and finish in changed(), while jumps and suggestion decisions
 * are only emitted as signals for others to carry out. Until set_storage() supplies a storage the
 * lists stay empty.
 */
#include "app/core/number_format.h"
#include "app/ui/review/review_comments_panel.h"

#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Handed to the prompter with each guarded storage operation, see call().
const QString kTitle = QStringLiteral("Правки");
// Data roles of the list items in both lists: reload() writes them and entry_of() reads them back.
// The state role differs by list: "1" or "0" for a resolved or unresolved comment, the stored
// status text for a suggestion.
constexpr int kIdRole = Qt::UserRole;
constexpr int kSceneRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;

// Labels for stored text of unknown length. The label is created first and parented afterwards;
// the caller still has to put it into a layout.
QLabel* dock_label(const QString& text, QLatin1StringView object_name, QWidget* parent) {
    QLabel* label = wrapped_label(text, object_name);
    label->setParent(parent);
    // A word longer than the dock is wide (a link, a run of dashes) must not widen the dock.
    label->setMinimumWidth(1);
    return label;
}

// One setup for the comment, suggestion and reply lists. Entries wrap in full instead of being
// elided, so rows can be tall and of different heights; scrolling by pixel keeps such rows
// readable where scrolling by item would jump over them.
QListWidget* entry_list(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    fit_list_to_width(list);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Thousands of word-wrapped entries are measured in batches while the event loop runs,
    // not all at once inside a reload.
    list->setLayoutMode(QListView::Batched);
    // With 1000 entries the layout is done in five passes of 200.
    list->setBatchSize(200);
    return list;
}

// A row of buttons that share its width equally.
FlowLayout* equal_row(std::initializer_list<QPushButton*> buttons) {
    // The layout is created without a parent; the caller must pass it to addLayout(), which takes
    // ownership. The buttons already belong to their tab page.
    auto* row = new FlowLayout();
    for (QPushButton* button : buttons) row->addWidget(button);
    return row;
}

// The row whose item has this id, -1 when it is not listed.
int row_of(const QListWidget* list, qint64 id) {
    // A linear scan by stored id, since row numbers change with every reload and filter. Passing
    // the -1 on to setCurrentRow() leaves the list with no current item, which reload() relies on.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(kIdRole).toLongLong() == id) return row;
    }
    return -1;
}

}  // namespace

// Maps a stored status to its label through SUGGESTION_LABELS. A status missing from the table
// gets the label of the first entry, so the order of the table matters: that entry must stay the
// open one.
QString ReviewCommentsPanel::suggestion_label(const QString& status) {
    for (const StatusLabel& entry : SUGGESTION_LABELS) {
        if (status == QLatin1String(entry.status)) return QString::fromUtf8(entry.label);
    }
    return QString::fromUtf8(SUGGESTION_LABELS[0].label);
}

// Flattens text to one line for a list entry and shortens it. The limit counts the dots: with a
// limit of 90 the cut length passed on is 87, leaving three places for "...".
QString ReviewCommentsPanel::entry_preview(const QString& text, int limit) {
    QString line = text;
    // Has to run before the loop below: "a\r\nb" becomes "a b" here, while the loop alone would
    // turn the pair into two spaces.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& ch : line) {
        if (ch == u'\n' || ch == u'\r' || ch == QChar(0x2028) || ch == QChar(0x2029)) ch = u' ';
    }
    return cut_preview(line, limit, limit - 3, u"...");
}

// Builds both tabs first and connects signals last. The widgets are children of the panel or of a
// tab page, so Qt deletes them with it. No storage is known yet, so the panel ends up with both
// hints shown and both detail areas cleared.
ReviewCommentsPanel::ReviewCommentsPanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(this, QStringLiteral("ПРАВКИ"), QString(), QString());
    // Each tab has its own hint for an empty list, so the one of the page frame is not used.
    frame.empty_hint->hide();
    QVBoxLayout* layout = frame.layout;

    // Stays only until the first reload(), which replaces it with the open counts.
    summary = dock_label(QStringLiteral("Комментарии и предложенные замены появятся здесь."), QLatin1StringView(), this);
    layout->addWidget(summary);

    auto* filter_row = new QHBoxLayout();
    scope_box = new QComboBox(this);
    scope_box->setAccessibleName(QStringLiteral("Какие правки показывать"));
    // The data strings, not the visible captions, are what scene_filter() and set_current_scene()
    // compare. Rewording a caption is harmless; changing "scene" means changing those comparisons
    // too.
    scope_box->addItem(QStringLiteral("Вся книга"), QStringLiteral("all"));
    scope_box->addItem(QStringLiteral("Текущая сцена"), QStringLiteral("scene"));
    // The page fits the studio dock at its narrowest: the box then elides its choice.
    fit_combo_to_width(scope_box);
    scope_box->setMinimumWidth(40);
    closed_check = new QCheckBox(QStringLiteral("Закрытые"), this);
    filter_row->addWidget(scope_box, 1);
    filter_row->addWidget(closed_check);
    layout->addLayout(filter_row);

    tabs = new QTabWidget(this);
    tabs->setUsesScrollButtons(true);
    layout->addWidget(tabs, 1);

    // Comments.
    auto* comments = new QWidget(tabs);
    auto* comments_layout = new QVBoxLayout(comments);
    comments_layout->setContentsMargins(0, 10, 0, 0);
    comments_layout->setSpacing(8);
    comment_hint = dock_label(QStringLiteral("Выделите фрагмент и нажмите кнопку комментария на панели текста."),
                               object_names::emptyStateHint, comments);
    comment_list = entry_list(comments);
    comment_list->setAccessibleName(QStringLiteral("Комментарии"));
    comment_meta = dock_label(QString(), object_names::mutedLabel, comments);
    comment_quote = dock_label(QString(), object_names::commentQuote, comments);
    comment_text = dock_label(QString(), QLatin1StringView(), comments);
    auto* replies_caption = dock_label(QStringLiteral("ОТВЕТЫ"), object_names::panelEyebrow, comments);
    reply_list = entry_list(comments);
    reply_list->setAccessibleName(QStringLiteral("Ответы"));
    // The reply list is capped so that a long discussion scrolls inside it; the comment list,
    // added with stretch 1, takes the height that is left over.
    reply_list->setMaximumHeight(140);
    reply_field = new QLineEdit(comments);
    reply_field->setPlaceholderText(QStringLiteral("Ответ"));
    reply_button = new CompactButton(icon("chat-circle-text-light"), QStringLiteral("Ответить"), comments);
    auto* reply_row = new QHBoxLayout();
    reply_row->addWidget(reply_field, 1);
    reply_row->addWidget(reply_button);
    comment_jump_button = new CompactButton(icon("arrow-square-out-light"), QStringLiteral("К фрагменту"), comments);
    resolve_button = new CompactButton(icon("check-light"), QStringLiteral("Решено"), comments);
    delete_comment_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), comments);
    comments_layout->addWidget(comment_hint);
    comments_layout->addWidget(comment_list, 1);
    comments_layout->addWidget(comment_meta);
    comments_layout->addWidget(comment_quote);
    comments_layout->addWidget(comment_text);
    comments_layout->addWidget(replies_caption);
    comments_layout->addWidget(reply_list);
    comments_layout->addLayout(reply_row);
    comments_layout->addWidget(comment_jump_button);
    comments_layout->addLayout(equal_row({resolve_button, delete_comment_button}));
    tabs->addTab(comments, QStringLiteral("Комментарии"));

    // Suggestions.
    auto* suggestions = new QWidget(tabs);
    auto* suggestions_layout = new QVBoxLayout(suggestions);
    suggestions_layout->setContentsMargins(0, 10, 0, 0);
    suggestions_layout->setSpacing(8);
    suggestion_hint = dock_label(QStringLiteral("Выделите фразу и нажмите кнопку замены на панели текста."),
                                  object_names::emptyStateHint, suggestions);
    suggestion_list = entry_list(suggestions);
    suggestion_list->setAccessibleName(QStringLiteral("Предложения"));
    suggestion_meta = dock_label(QString(), object_names::mutedLabel, suggestions);
    suggestion_original = dock_label(QString(), object_names::suggestionOriginal, suggestions);
    // The minimum heights keep the original, replacement and note areas from collapsing when their
    // labels are cleared, so the buttons below move less between selections.
    suggestion_original->setMinimumHeight(34);
    suggestion_replacement = dock_label(QString(), object_names::suggestionReplacement, suggestions);
    suggestion_replacement->setMinimumHeight(34);
    suggestion_note = dock_label(QString(), QLatin1StringView(), suggestions);
    suggestion_note->setMinimumHeight(26);
    suggestion_jump_button =
        new CompactButton(icon("arrow-square-out-light"), QStringLiteral("К фрагменту"), suggestions);
    accept_button = new CompactButton(accent_icon("check-light"), QStringLiteral("Принять"), suggestions);
    accept_button->setObjectName(object_names::primaryAction);
    reject_button = new CompactButton(icon("eraser-light"), QStringLiteral("Отклонить"), suggestions);
    reopen_button =
        new CompactButton(icon("arrow-counter-clockwise-light"), QStringLiteral("Вернуть в работу"), suggestions);
    delete_suggestion_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), suggestions);
    suggestions_layout->addWidget(suggestion_hint);
    suggestions_layout->addWidget(suggestion_list, 1);
    suggestions_layout->addWidget(suggestion_meta);
    suggestions_layout->addWidget(dock_label(QStringLiteral("БЫЛО"), object_names::panelEyebrow, suggestions));
    suggestions_layout->addWidget(suggestion_original);
    suggestions_layout->addWidget(dock_label(QStringLiteral("ПРЕДЛАГАЕТСЯ"), object_names::panelEyebrow, suggestions));
    suggestions_layout->addWidget(suggestion_replacement);
    suggestions_layout->addWidget(suggestion_note);
    suggestions_layout->addWidget(suggestion_jump_button);
    suggestions_layout->addLayout(equal_row({accept_button, reject_button}));
    suggestions_layout->addLayout(equal_row({reopen_button, delete_suggestion_button}));
    tabs->addTab(suggestions, QStringLiteral("Предложения"));
    fit_tabs_to_width(tabs);

    // Connected only now because filling the combo box above already changes its index from -1 to
    // 0; an earlier connection would have run reload() while the lists did not exist yet.
    connect(scope_box, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(closed_check, &QCheckBox::toggled, this, [this] { reload(); });
    // These fire for a selection made by the user or by select_comment() and select_suggestion().
    // reload() blocks them and refreshes the details itself.
    connect(comment_list, &QListWidget::currentRowChanged, this, [this] { show_comment_detail(); });
    connect(suggestion_list, &QListWidget::currentRowChanged, this, [this] { show_suggestion_detail(); });
    connect(comment_list, &QListWidget::itemDoubleClicked, this, [this] { _jump_to_comment(); });
    connect(suggestion_list, &QListWidget::itemDoubleClicked, this, [this] { _jump_to_suggestion(); });
    connect(resolve_button, &QPushButton::clicked, this, &ReviewCommentsPanel::_toggle_resolved);
    connect(reply_button, &QPushButton::clicked, this, &ReviewCommentsPanel::_reply);
    connect(reply_field, &QLineEdit::returnPressed, this, &ReviewCommentsPanel::_reply);
    connect(delete_comment_button, &QPushButton::clicked, this, &ReviewCommentsPanel::_delete_comment);
    connect(comment_jump_button, &QPushButton::clicked, this, &ReviewCommentsPanel::_jump_to_comment);
    connect(suggestion_jump_button, &QPushButton::clicked, this, &ReviewCommentsPanel::_jump_to_suggestion);
    // The three decisions share one path and differ only in the status text, which goes out
    // unchanged in suggestion_action_requested.
    connect(accept_button, &QPushButton::clicked, this, [this] { _request_status(QStringLiteral("accepted")); });
    connect(reject_button, &QPushButton::clicked, this, [this] { _request_status(QStringLiteral("rejected")); });
    connect(reopen_button, &QPushButton::clicked, this, [this] { _request_status(QStringLiteral("open")); });
    connect(delete_suggestion_button, &QPushButton::clicked, this, &ReviewCommentsPanel::_delete_suggestion);

    comment_hint->setVisible(true);
    suggestion_hint->setVisible(true);
    clear_comment_detail();
    clear_suggestion_detail();
}

// Runs a storage operation under the prompter's guard; callers take false as a failure and give up
// their next step. Callers capture locals by reference and use them right after, so the operation
// must be finished when this returns.
bool ReviewCommentsPanel::call(const std::function<void()>& operation) {
    return prompter_.guard(this, kTitle, operation);
}

// A null storage is accepted: every use of the pointer tests it first, and reload() then shows
// empty lists. The panel keeps the bare pointer and does not delete it, so it must be replaced or
// set to null before the storage goes away.
void ReviewCommentsPanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

void ReviewCommentsPanel::set_current_scene(std::optional<qint64> scene_id) {
    // Scene id 0 means no scene, the same as an empty optional. Normalising it here keeps a 0 from
    // reaching the storage as a filter that asks for scene 0.
    current_scene_ = scene_id && *scene_id != 0 ? scene_id : std::nullopt;
    // With the whole book in scope the lists do not depend on the open scene, so switching scenes
    // costs no storage reads.
    if (scope_box->currentData().toString() == QLatin1String("scene")) reload();
}

// An empty result means no restriction by scene.
std::optional<qint64> ReviewCommentsPanel::scene_filter() const {
    // With no scene open the current-scene scope shows the whole book.
    if (scope_box->currentData().toString() == QLatin1String("scene")) return current_scene_;
    return std::nullopt;
}

// Copies the values out of the item, so an Entry stays usable after reload() has cleared the list
// and deleted its items. The order of the values must match the members of Entry.
ReviewCommentsPanel::Entry ReviewCommentsPanel::entry_of(const QListWidgetItem* item) {
    return {item->data(kIdRole).toLongLong(), item->data(kSceneRole).toLongLong(), item->data(kStateRole).toString()};
}

std::optional<ReviewCommentsPanel::Entry> ReviewCommentsPanel::current_comment() const {
    const QListWidgetItem* item = comment_list->currentItem();
    if (!item) return std::nullopt;
    return entry_of(item);
}

std::optional<ReviewCommentsPanel::Entry> ReviewCommentsPanel::current_suggestion() const {
    const QListWidgetItem* item = suggestion_list->currentItem();
    if (!item) return std::nullopt;
    return entry_of(item);
}

// Rebuilds both lists, the hints, the summary and the details from the storage. The selection is
// remembered by id before anything is cleared, and restored by id because rows shift when entries
// are added, closed or filtered.
void ReviewCommentsPanel::reload() {
    const std::optional<Entry> kept_comment = current_comment();
    const std::optional<Entry> kept_suggestion = current_suggestion();

    qsizetype open_comments = 0;
    qsizetype open_suggestions = 0;
    StorageRows comments;
    StorageRows suggestions;
    QHash<qint64, int> reply_counts;
    if (storage_) {
        const std::optional<qint64> filter = scene_filter();
        const bool closed = closed_check->isChecked();
        // The three reads share one guard, and a failure in any of them empties all three results.
        // Otherwise comments could be listed beside missing suggestions or wrong reply counts.
        const bool read = call([&] {
            // Closed entries are requested too, whatever the check box says, because one read
            // serves both the counting and the listing below.
            comments = storage_->review_comments(true, filter);
            suggestions = storage_->review_suggestions(true, filter);
            reply_counts = storage_->review_reply_counts(filter);
        });
        if (!read) {
            comments.clear();
            suggestions.clear();
            reply_counts.clear();
        }
        // The open counts follow the scope only; "Закрытые" changes what is listed.
        for (const StorageRow& row : std::as_const(comments)) {
            if (row.integer(QStringLiteral("resolved")) == 0) ++open_comments;
        }
        for (const StorageRow& row : std::as_const(suggestions)) {
            if (row.text(QStringLiteral("status")) == QLatin1String("open")) ++open_suggestions;
        }
        // Runs after the counting and trims only these local rows. With two open comments and one
        // resolved, the summary says two either way, while the list shows two or, with the box
        // checked, three.
        if (!closed) {
            comments.removeIf([](const StorageRow& row) { return row.integer(QStringLiteral("resolved")) != 0; });
            suggestions.removeIf(
                [](const StorageRow& row) { return row.text(QStringLiteral("status")) != QLatin1String("open"); });
        }
    }

    {
        // Clearing, filling and selecting would each emit currentRowChanged, and every emission
        // would read a detail from the storage for a half-built list. The block ends with this
        // scope.
        const QSignalBlocker block(comment_list);
        comment_list->clear();
        for (const StorageRow& row : std::as_const(comments)) {
            const qint64 id = row.id();
            const bool resolved = row.integer(QStringLiteral("resolved")) != 0;
            QString head = (resolved ? QStringLiteral("РЕШЕНО") : QStringLiteral("ОТКРЫТО")) + QStringLiteral(" · ") +
                           row.text(QStringLiteral("location"));
            // A comment without replies is absent from the hash or counted as 0; value() gives 0
            // in both cases and the suffix is left out. A resolved comment with two replies is
            // headed "РЕШЕНО · location · ответов: 2".
            if (const int replies = reply_counts.value(id)) head += QStringLiteral(" · ответов: %1").arg(replies);
            auto* item = new QListWidgetItem(head + QLatin1Char('\n') +
                                             entry_preview(row.text(QStringLiteral("comment")), 90));
            item->setData(kIdRole, id);
            item->setData(kSceneRole, row.integer(QStringLiteral("scene_id")));
            item->setData(kStateRole, resolved ? QStringLiteral("1") : QStringLiteral("0"));
            const QString quote = row.text(QStringLiteral("quote"));
            if (!quote.isEmpty()) item->setToolTip(plain_tool_tip(quote));
            comment_list->addItem(item);
        }
        // If the comment is no longer listed, for example just resolved while closed ones are
        // hidden, row_of() gives -1 and nothing is current; the loop further down then selects the
        // first row.
        if (kept_comment) comment_list->setCurrentRow(row_of(comment_list, kept_comment->id));
    }
    {
        const QSignalBlocker block(suggestion_list);
        suggestion_list->clear();
        for (const StorageRow& row : std::as_const(suggestions)) {
            const QString status = row.text(QStringLiteral("status"));
            const QString replacement = row.text(QStringLiteral("replacement"));
            // An empty replacement is a valid suggestion: it proposes deleting the quoted
            // fragment, so the entry says that instead of showing a bare arrow.
            const QString preview =
                entry_preview(replacement.isEmpty() ? QStringLiteral("[удалить фрагмент]") : replacement, 86);
            auto* item = new QListWidgetItem(suggestion_label(status) + QStringLiteral(" · ") +
                                                 row.text(QStringLiteral("location")) + QStringLiteral("\n→ ") + preview);
            item->setData(kIdRole, row.id());
            item->setData(kSceneRole, row.integer(QStringLiteral("scene_id")));
            item->setData(kStateRole, status);
            item->setToolTip(plain_tool_tip(row.text(QStringLiteral("quote"))));
            suggestion_list->addItem(item);
        }
        if (kept_suggestion) suggestion_list->setCurrentRow(row_of(suggestion_list, kept_suggestion->id));
    }

    comment_hint->setVisible(comment_list->count() == 0);
    suggestion_hint->setVisible(suggestion_list->count() == 0);
    // The three word forms are the ones Russian needs after 1, 2 and 5.
    summary->setText(QStringLiteral("Открыто: %1 · %2")
                         .arg(plural_count(open_comments, u"комментарий", u"комментария", u"комментариев"),
                              plural_count(open_suggestions, u"предложение", u"предложения", u"предложений")));

    // A list with entries always gets a current row, so the detail area is blank only when nothing
    // is listed or the read fails. The signal stays blocked because the details are refreshed just
    // below.
    for (QListWidget* list : {comment_list, suggestion_list}) {
        if (list->count() > 0 && !list->currentItem()) {
            const QSignalBlocker block(list);
            list->setCurrentRow(0);
        }
    }
    // Called even when the selection did not move: the same entry may have a new reply, status or
    // resolved mark, and no signal has announced it.
    show_comment_detail();
    show_suggestion_detail();
}

// Reloads before searching so that a comment added a moment ago can be found. The scope and the
// closed filter are left alone: a comment they hide is not selected, and the selection made by
// reload() stays.
void ReviewCommentsPanel::select_comment(qint64 comment_id) {
    tabs->setCurrentIndex(0);
    reload();
    const int row = row_of(comment_list, comment_id);
    if (row >= 0) comment_list->setCurrentRow(row);
}

// Works as select_comment() does, on the second tab. The tab indexes 0 and 1 follow the order in
// which the constructor adds the tabs.
void ReviewCommentsPanel::select_suggestion(qint64 suggestion_id) {
    tabs->setCurrentIndex(1);
    reload();
    const int row = row_of(suggestion_list, suggestion_id);
    if (row >= 0) suggestion_list->setCurrentRow(row);
}

// ---- Details --------------------------------------------------------------------------------

void ReviewCommentsPanel::clear_comment_detail() {
    comment_meta->clear();
    comment_quote->clear();
    comment_text->clear();
    reply_list->clear();
    resolve_button->setText(QStringLiteral("Решено"));
    // The same five controls are enabled again in show_comment_detail(); one added here has to be
    // added there, or it stays disabled for good.
    for (QWidget* control : std::initializer_list<QWidget*>{comment_jump_button, resolve_button,
                                                            delete_comment_button, reply_field, reply_button}) {
        control->setEnabled(false);
    }
}

// Reads the comment again by id, because the list item holds only a shortened text and no author
// or date. No selection, no storage, a failed read and a comment deleted meanwhile all end in the
// cleared state.
void ReviewCommentsPanel::show_comment_detail() {
    const std::optional<Entry> entry = current_comment();
    std::optional<StorageRow> comment;
    StorageRows replies;
    if (entry && storage_) {
        call([&] {
            comment = storage_->review_comment(entry->id);
            // Replies are asked for only when the comment still exists. The result of call() is
            // not needed: after a failed read the comment stays empty and is handled below.
            if (comment) replies = storage_->review_replies(entry->id);
        });
    }
    if (!comment) {
        clear_comment_detail();
        return;
    }
    comment_meta->setText(comment->text(QStringLiteral("author")) + QStringLiteral(" · ") +
                          shown_stamp(comment->text(QStringLiteral("created_at"))));
    const QString quote = comment->text(QStringLiteral("quote"));
    // A comment without a quote is not tied to a fragment and is presented as one on the whole
    // scene.
    comment_quote->setText(quote.isEmpty() ? QStringLiteral("Комментарий ко всей сцене")
                                           : QStringLiteral("«") + quote + QStringLiteral("»"));
    comment_text->setText(comment->text(QStringLiteral("comment")));
    reply_list->clear();
    for (const StorageRow& reply : std::as_const(replies)) {
        reply_list->addItem(reply.text(QStringLiteral("author")) + QStringLiteral(" · ") +
                            shown_stamp(reply.text(QStringLiteral("created_at"))) + QLatin1Char('\n') +
                            reply.text(QStringLiteral("message")));
    }
    const bool resolved = comment->integer(QStringLiteral("resolved")) != 0;
    // The caption names what the next click does, not the present state: a resolved comment offers
    // «Вернуть», an open one «Решено».
    resolve_button->setText(resolved ? QStringLiteral("Вернуть") : QStringLiteral("Решено"));
    for (QWidget* control : std::initializer_list<QWidget*>{comment_jump_button, resolve_button,
                                                            delete_comment_button, reply_field, reply_button}) {
        control->setEnabled(true);
    }
}

// Decision buttons are hidden, not disabled, since which of them applies depends on a status that
// is unknown here; jump and delete keep their places and are only disabled.
void ReviewCommentsPanel::clear_suggestion_detail() {
    suggestion_meta->clear();
    suggestion_original->clear();
    suggestion_replacement->clear();
    suggestion_note->clear();
    suggestion_jump_button->setEnabled(false);
    accept_button->setVisible(false);
    reject_button->setVisible(false);
    reopen_button->setVisible(false);
    delete_suggestion_button->setEnabled(false);
}

// Takes the status from the stored row, not from the list item, so the buttons follow what the
// storage holds now.
void ReviewCommentsPanel::show_suggestion_detail() {
    const std::optional<Entry> entry = current_suggestion();
    std::optional<StorageRow> suggestion;
    if (entry && storage_) call([&] { suggestion = storage_->review_suggestion(entry->id); });
    if (!suggestion) {
        clear_suggestion_detail();
        return;
    }
    const QString status = suggestion->text(QStringLiteral("status"));
    suggestion_meta->setText(suggestion_label(status) + QStringLiteral(" · ") +
                             suggestion->text(QStringLiteral("author")) + QStringLiteral(" · ") +
                             shown_stamp(suggestion->text(QStringLiteral("created_at"))));
    suggestion_original->setText(suggestion->text(QStringLiteral("quote")));
    const QString replacement = suggestion->text(QStringLiteral("replacement"));
    suggestion_replacement->setText(replacement.isEmpty() ? QStringLiteral("Удалить выделенный фрагмент") : replacement);
    const QString note = suggestion->text(QStringLiteral("note"));
    suggestion_note->setText(note.isEmpty() ? QStringLiteral("Без пояснения") : note);
    // An unknown stored status reads as open, as its label says.
    const bool open = status != QLatin1String("accepted") && status != QLatin1String("rejected");
    // An open suggestion offers jump, accept and reject; a rejected one can be reopened; an
    // accepted one offers none of these. Deleting is possible in every status.
    suggestion_jump_button->setEnabled(open);
    accept_button->setVisible(open);
    reject_button->setVisible(open);
    reopen_button->setVisible(status == QLatin1String("rejected"));
    delete_suggestion_button->setEnabled(true);
}

// ---- Actions ----------------------------------------------------------------------------------

void ReviewCommentsPanel::changed() {
    // The panel is brought up to date before the signal, so a receiver that queries it finds the
    // new lists.
    reload();
    emit comments_changed();
}

// The new value is the opposite of the state the row was listed with: "0" stores true. With closed
// comments hidden, the reload in changed() then drops the row and the selection falls to the first
// remaining one.
void ReviewCommentsPanel::_toggle_resolved() {
    const std::optional<Entry> entry = current_comment();
    if (!entry || !storage_) return;
    const bool resolved = entry->state == QLatin1String("1");
    if (!call([&] { storage_->toggle_review_comment(entry->id, !resolved); })) return;
    changed();
}

// Serves both the button and the Enter key. A message of spaces only is ignored.
void ReviewCommentsPanel::_reply() {
    const std::optional<Entry> entry = current_comment();
    const QString message = reply_field->text().trimmed();
    if (!entry || !storage_ || message.isEmpty()) return;
    const bool added = call([&] {
        // A reply to a comment deleted elsewhere is refused by the database; nothing is kept.
        if (!storage_->review_comment(entry->id)) return;
        const QString author = storage_->get_meta(QStringLiteral("author")).trimmed();
        // Replies are signed with the book's author; a missing or blank name falls back to
        // "Автор".
        storage_->add_review_reply(entry->id, message, author.isEmpty() ? QStringLiteral("Автор") : author);
    });
    // After a failed write the typed text remains in the field, so the author can send it again.
    if (!added) return;
    reply_field->clear();
    changed();
}

// The entry is taken before the question is asked. Being a copy, it still names the comment the
// author was asked about even if the list is rebuilt while the dialog is open.
void ReviewCommentsPanel::_delete_comment() {
    const std::optional<Entry> entry = current_comment();
    if (!entry || !storage_) return;
    if (!prompter_->question(this, QStringLiteral("Удалить комментарий"),
                             QStringLiteral("Удалить комментарий и все ответы к нему?"))) {
        return;
    }
    if (!call([&] { storage_->delete_review_comment(entry->id); })) return;
    changed();
}

// Asks and deletes in the same order as _delete_comment(), and a refusal or a failed write leaves
// the lists as they were.
void ReviewCommentsPanel::_delete_suggestion() {
    const std::optional<Entry> entry = current_suggestion();
    if (!entry || !storage_) return;
    if (!prompter_->question(this, QStringLiteral("Удалить предложение"),
                             QStringLiteral("Удалить предложенную замену? Текст рукописи не изменится."))) {
        return;
    }
    if (!call([&] { storage_->delete_review_suggestion(entry->id); })) return;
    changed();
}

// Reached by the button and by a double click. An entry with scene id 0 has no scene to open, so
// nothing is emitted.
void ReviewCommentsPanel::_jump_to_comment() {
    const std::optional<Entry> entry = current_comment();
    if (entry && entry->scene_id != 0) emit comment_requested(entry->scene_id, entry->id);
}

void ReviewCommentsPanel::_jump_to_suggestion() {
    const std::optional<Entry> entry = current_suggestion();
    // A double click arrives here whatever the state of the jump button, so the status is tested
    // again: accepted and rejected suggestions are not jumped to.
    if (entry && entry->scene_id != 0 && entry->state == QLatin1String("open")) {
        emit suggestion_requested(entry->scene_id, entry->id);
    }
}

// Neither writes the status nor reloads: accepting also has to change the text in the editor,
// which this panel has no access to. Whoever handles the signal stores the outcome and must
// refresh the panel afterwards, otherwise the list keeps showing the old status.
void ReviewCommentsPanel::_request_status(const QString& status) {
    const std::optional<Entry> entry = current_suggestion();
    if (entry && storage_) emit suggestion_action_requested(entry->scene_id, entry->id, status);
}

}  // namespace orvel
