/*
 * Shows the book as a tree of chapters and their scenes, and turns buttons, menu entries and drops
 * into writes to the store. An edit asks through the prompter where it needs an answer, writes,
 * rebuilds the tree with reload and then emits structure_changed. Items carry their kind and id in
 * ROLE, and scene_items_ leads back from a scene id to its item until the next rebuild. Rebuilding
 * runs with the tree's signals blocked, while select_scene and _on_selection share announced_ to
 * settle which of them reports the scene.
 */
#include "app/core/number_format.h"
#include "app/ui/book/project_tree.h"

#include "app/core/count_words.h"
#include "app/core/storage_outline.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/product/product.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/theme/theme.h"
#include "app/ui/page/prompter.h"

#include <QComboBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvel {

namespace {

// References to the shared kind strings, so the value stored in an item's ROLE and the one it is
// compared with have a single source.
const QString& kChapter = kChapterKind;
const QString& kScene = kSceneKind;


// Buttons made with an empty text show an icon alone, so the accessible name is what a screen
// reader has to read out.
QPushButton* tool_button(const QString& text, icons::IconName icon_name, const QString& tip,
                         const QString& accessible, QWidget* parent) {
    auto* button = new QPushButton(icon(icon_name), text, parent);
    button->setObjectName(object_names::treeToolButton);
    button->setToolTip(tip);
    button->setAccessibleName(accessible);
    // The style's floor of 80 px for a button with text would hold the dock wider than its
    // 200 px minimum; in a narrow dock the text may be cut, the icon stays.
    if (!text.isEmpty()) button->setMinimumWidth(28);
    return button;
}

}  // namespace


// A status not listed here gives an invalid QColor. Callers test isValid and then leave the item
// in the tree's default text colour.
QColor ProjectTreePanel::status_color(const QString& status) {
    if (status == QStringLiteral("Готово")) return QColor(QStringLiteral("#8fb9a0"));
    if (status == QStringLiteral("Корректура")) return QColor(QStringLiteral("#c7b87b"));
    if (status == QStringLiteral("Редактура")) return QColor(QStringLiteral("#9aa9c7"));
    if (status == QStringLiteral("Задумка")) return QColor(QStringLiteral("#8a948e"));
    return {};
}

// Empty parts take their separator with them: status "Готово" with tags "море" and "ночь" gives
// the word count followed by " · Готово · море, ночь", and a scene with neither gives the count
// alone.
QString ProjectTreePanel::scene_tooltip(qint64 words, const QString& status, const QStringList& tags) {
    QString tip = plural_count(words, u"слово", u"слова", u"слов");
    if (!status.isEmpty()) tip += QStringLiteral(" · ") + status;
    if (!tags.isEmpty()) tip += QStringLiteral(" · ") + tags.join(QStringLiteral(", "));
    return tip;
}

ProjectTreePanel::ProjectTreePanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(10);

    auto* caption = new QLabel(QStringLiteral("ПРОЕКТ"), this);
    caption->setObjectName(object_names::panelEyebrow);
    layout->addWidget(caption);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Найти в структуре…"));
    // The clear button's picture is looked up in the system's icon theme, which costs the
    // start-up a few milliseconds: it is asked for with the first letter typed, before it shows.
    connect(search_, &QLineEdit::textChanged, search_, [field = search_](const QString& text) {
        if (!text.isEmpty() && !field->isClearButtonEnabled()) field->setClearButtonEnabled(true);
    });
    search_->setObjectName(object_names::projectSearch);
    layout->addWidget(search_);

    auto* filters = new QHBoxLayout;
    status_filter_ = new QComboBox(this);
    // The entry for all stages carries an empty string as its data, which _filter_tree reads as no
    // restriction; the tag box works the same way.
    status_filter_->addItem(QStringLiteral("Все этапы"), QString());
    for (const QString& status : product::SCENE_STATUSES) status_filter_->addItem(status, status);
    tag_filter_ = new QComboBox(this);
    tag_filter_->addItem(QStringLiteral("Все теги"), QString());
    // Sized by the space the dock gives rather than by the longest tag of the book.
    for (QComboBox* box : {status_filter_, tag_filter_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
        box->setMinimumWidth(60);
    }
    filters->addWidget(status_filter_);
    filters->addWidget(tag_filter_);
    layout->addLayout(filters);

    tree_ = new _BookTree(this);
    tree_->setColumnCount(1);
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With InternalMove the view rearranges its own items on a drop, so the store learns of the
    // new order only when _on_dropped reads it out of the tree.
    tree_->setDragDropMode(QAbstractItemView::InternalMove);
    tree_->setDefaultDropAction(Qt::MoveAction);
    tree_->setDragEnabled(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree_, 1);

    stats_label_ = new QLabel(this);
    stats_label_->setObjectName(object_names::projectStats);
    stats_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(stats_label_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    add_chapter_button_ = tool_button(QStringLiteral("Глава"), "folder-plus-light", QStringLiteral("Добавить главу"),
                                      QStringLiteral("Добавить главу"), this);
    add_scene_button_ = tool_button(QStringLiteral("Сцена"), "file-plus-light", QStringLiteral("Добавить сцену"),
                                    QStringLiteral("Добавить сцену"), this);
    delete_button_ = tool_button(QString(), "trash-light", QStringLiteral("Удалить выбранное"),
                                 QStringLiteral("Удалить выбранную главу или сцену"), this);
    up_button_ = tool_button(QString(), "arrow-up-light", QStringLiteral("Переместить выше"),
                             QStringLiteral("Переместить выбранное выше"), this);
    down_button_ = tool_button(QString(), "arrow-down-light", QStringLiteral("Переместить ниже"),
                               QStringLiteral("Переместить выбранное ниже"), this);
    buttons->addWidget(add_chapter_button_);
    buttons->addWidget(add_scene_button_);
    buttons->addWidget(delete_button_);
    buttons->addStretch(1);
    buttons->addWidget(up_button_);
    buttons->addWidget(down_button_);
    layout->addLayout(buttons);
    // Kept so that fit_button_texts can measure the row.
    button_row_ = buttons;

    // Connected after the widgets are made and filled: the first entry added to a combo box
    // changes its index, and _filter_tree would then run before tree_ exists.
    connect(search_, &QLineEdit::textChanged, this, [this] { _filter_tree(); });
    connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] { _filter_tree(); });
    connect(tag_filter_, &QComboBox::currentIndexChanged, this, [this] { _filter_tree(); });
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { _on_selection(); });
    // Reports a scene the author clicked or activated, even when it is already current and no
    // selection change follows. Chapters are ignored. A double click can report the same scene
    // more than once, so receivers have to accept a repeated id.
    const auto choose = [this](QTreeWidgetItem* item) {
        const auto ref = item_ref(item);
        if (ref && ref->kind == kScene) emit scene_chosen(ref->id);
    };
    connect(tree_, &QTreeWidget::itemClicked, this, choose);
    connect(tree_, &QTreeWidget::itemActivated, this, choose);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { _context_menu(pos); });
    connect(tree_, &_BookTree::dropped, this, [this] { _on_dropped(); });
    connect(add_chapter_button_, &QPushButton::clicked, this, [this] { _add_chapter(); });
    connect(add_scene_button_, &QPushButton::clicked, this, [this] { _add_scene(); });
    connect(delete_button_, &QPushButton::clicked, this, [this] { _delete(); });
    connect(up_button_, &QPushButton::clicked, this, [this] { _move(-1); });
    connect(down_button_, &QPushButton::clicked, this, [this] { _move(1); });
}

ProjectTreePanel::~ProjectTreePanel() = default;

// A theme change keeps each status colour readable on the tree's new ground.
void ProjectTreePanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // The colour is worked out from the status kept in ROLE_STATUS, not from the present
    // foreground, so repeated theme changes do not build on an already adjusted colour, and the
    // store is not read.
    for (QTreeWidgetItem* item : std::as_const(scene_items_)) {
        const QColor color = readable_item_color(status_color(item->data(0, ROLE_STATUS).toString()));
        if (color.isValid() && item->foreground(0).color() != color) item->setForeground(0, color);
    }
}

void ProjectTreePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_button_texts();
}

// The full texts are put back before measuring, because a row of bare icons would seem to fit and
// the words would never return. With side margins of 12 px each, a row that asks for 250 px needs
// 274: at 260 the words go, at 274 they stay.
void ProjectTreePanel::fit_button_texts() {
    // The theme's padding makes the row wider than a narrow dock; then the two add buttons
    // show their icons only (their tool tips still say what they do) instead of cut words.
    add_chapter_button_->setText(QStringLiteral("Глава"));
    add_scene_button_->setText(QStringLiteral("Сцена"));
    // Drops the cached size hint, so the row is measured with the texts just restored.
    button_row_->invalidate();
    const QMargins margins = layout()->contentsMargins();
    if (width() < button_row_->sizeHint().width() + margins.left() + margins.right()) {
        add_chapter_button_->setText(QString());
        add_scene_button_->setText(QString());
    }
}

void ProjectTreePanel::set_prompter(std::function<Prompter&()> provider) { prompter_ = std::move(provider); }

void ProjectTreePanel::set_before_delete(std::function<bool()> hook) { before_delete_ = std::move(hook); }

// A provider set from outside is asked on each call. Without one, a QtPrompter is made on first
// use and belongs to the panel, so the reference must not outlive it.
Prompter& ProjectTreePanel::prompter() {
    if (prompter_) return prompter_();
    if (!own_prompter_) own_prompter_ = std::make_unique<QtPrompter>();
    return *own_prompter_;
}

// The pointer is kept as given and used by later edits, so it has to stay valid until another is
// set. Null empties the tree and turns the edit actions into no-ops.
void ProjectTreePanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

// ROLE holds a list of exactly two values, kind and id, such as kChapter and 7. A null item or any
// other content gives nullopt. The result is a copy, so it stays usable after reload has deleted
// the item.
std::optional<ProjectTreePanel::ItemRef> ProjectTreePanel::item_ref(const QTreeWidgetItem* item) {
    if (!item) return std::nullopt;
    const QVariantList pair = item->data(0, ROLE).toList();
    if (pair.size() != 2) return std::nullopt;
    return ItemRef{pair.at(0).toString(), pair.at(1).toLongLong()};
}

std::optional<ProjectTreePanel::ItemRef> ProjectTreePanel::current_ref() const {
    return item_ref(tree_->currentItem());
}

// Rebuilds the whole tree from the store, which invalidates item pointers taken earlier. Given a
// scene id, it ends in select_scene and scene_selected is emitted; without one, the previous
// current item is restored silently.
void ProjectTreePanel::reload(std::optional<qint64> select) {
    // Without a scene to select, the item that was current stays current (the open scene
    // stays marked when a chapter is added), and quietly: nothing was chosen anew.
    const std::optional<ItemRef> kept = select ? std::nullopt : current_ref();
    {
        // Clearing the tree and setting the current item would otherwise reach _on_selection and
        // report scenes in the middle of the rebuild.
        const QSignalBlocker block_tree(tree_);
        tree_->clear();
        // Emptied together with the tree, since clear() deletes the items these pointers lead to.
        scene_items_.clear();
        if (storage_) {
            // Remembered by value, because the list is refilled below and the tag's index may
            // shift.
            const QString chosen_tag = tag_filter_->currentData().toString();
            {
                // Refilling the box changes its index, which would run _filter_tree before the new
                // items exist.
                const QSignalBlocker block_tags(tag_filter_);
                tag_filter_->clear();
                tag_filter_->addItem(QStringLiteral("Все теги"), QString());
                for (const QString& name : storage_->tag_names()) tag_filter_->addItem(name, name);
                const int index = tag_filter_->findData(chosen_tag);
                // A tag that has gone from the book falls back to the first entry, all tags.
                tag_filter_->setCurrentIndex(index >= 0 ? index : 0);
            }
            const QIcon chapter_icon = icon("folder-light");
            const QIcon scene_icon = icon("file-text-light");
            // The outline carries no scene text, and the tag links come in one read for the
            // whole book (ordered by name under NOCASE, as the store orders a scene's tags).
            const QHash<qint64, QStringList> tags_of = storage_->tags_by_scene();
            const BookOutline outline = storage_->outline();
            for (const OutlineChapter& chapter : outline.chapters) {
                auto* chapter_item = new QTreeWidgetItem(tree_, {chapter.title});
                chapter_item->setData(0, ROLE, QVariantList{kChapter, chapter.id});
                QFont bold = chapter_item->font(0);
                bold.setBold(true);
                chapter_item->setFont(0, bold);
                chapter_item->setIcon(0, chapter_icon);
                for (const OutlineScene& scene : chapter.scenes) {
                    const QStringList tags = tags_of.value(scene.id);
                    // The folded tags are for _filter_tree, which folds the chosen tag the same
                    // way; the tool tip below keeps the tags as written.
                    QStringList folded;
                    folded.reserve(tags.size());
                    for (const QString& tag : tags) folded << full_case_fold(tag);
                    auto* item = new QTreeWidgetItem(chapter_item, {scene.title});
                    item->setData(0, ROLE, QVariantList{kScene, scene.id});
                    item->setData(0, ROLE_TAGS, folded);
                    item->setData(0, ROLE_STATUS, scene.status);
                    item->setIcon(0, scene_icon);
                    const QColor color = readable_item_color(status_color(scene.status));
                    if (color.isValid()) item->setForeground(0, color);
                    item->setToolTip(0, scene_tooltip(scene.words, scene.status, tags));
                    scene_items_.insert(scene.id, item);
                }
            }
            tree_->expandAll();
            if (kept) {
                QTreeWidgetItem* again = nullptr;
                if (kept->kind == kScene) {
                    again = scene_items_.value(kept->id);
                } else {
                    // Chapters have no map like scene_items_, so the top level is searched. It was
                    // built from chapters alone, so the id is enough to decide.
                    for (int i = 0; i < tree_->topLevelItemCount() && !again; ++i) {
                        const auto ref = item_ref(tree_->topLevelItem(i));
                        if (ref && ref->id == kept->id) again = tree_->topLevelItem(i);
                    }
                }
                // An item whose row is gone, as after a deletion, is not found, and nothing is
                // made current here.
                if (again) tree_->setCurrentItem(again);
            }
            // A filter the author set stays in force over the rebuilt tree.
            _filter_tree();
            refresh_stats();
        } else {
            stats_label_->clear();
        }
    }
    // Placed after the blocker's scope has ended, so that the selection change can reach
    // _on_selection.
    if (select) select_scene(*select);
}

void ProjectTreePanel::refresh_stats() {
    if (!storage_) {
        stats_label_->clear();
        return;
    }
    const TextStats stats = storage_->text_stats();
    stats_label_->setText(QStringLiteral("Слов: %1    Знаков: %2").arg(grouped(stats.words), grouped(stats.characters)));
}

// Emits scene_selected by one of two routes. If setCurrentItem changes the selection,
// _on_selection emits it and sets announced_; if scene 12 was already current and selected, no
// change fires, announced_ stays false and the signal is emitted here. An id that is not in the
// tree does nothing.
void ProjectTreePanel::select_scene(qint64 sid) {
    QTreeWidgetItem* item = scene_items_.value(sid);
    if (!item) return;
    // A current item that is not selected still fires a selection change when made current,
    // so "already current" is judged by whether the change announced the scene itself.
    announced_ = false;
    tree_->setCurrentItem(item);
    if (!announced_) emit scene_selected(sid);
}

// Marks a scene without emitting scene_selected, unlike select_scene. The blocker silences the
// tree widget only; its selection model is a separate object, so the highlight still moves.
void ProjectTreePanel::show_scene(qint64 sid) {
    QTreeWidgetItem* item = scene_items_.value(sid);
    if (!item) return;
    const QSignalBlocker block(tree_);
    tree_->setCurrentItem(item);
}

// Selecting a chapter emits nothing. The flag is set before the signal so that select_scene does
// not report the scene a second time.
void ProjectTreePanel::_on_selection() {
    const auto ref = current_ref();
    if (!ref || ref->kind != kScene) return;
    announced_ = true;
    emit scene_selected(ref->id);
}

// A scene is shown when it passes the text, stage and tag tests together. A match in the chapter's
// title passes the text test for all its scenes, but stage and tag still apply: if the needle is
// found in the title of a chapter of five scenes and two have the chosen stage, those two are
// shown.
void ProjectTreePanel::_filter_tree() {
    const QString needle = full_case_fold(search_->text().trimmed());
    const QString stage = status_filter_->currentData().toString();
    const QString tag = full_case_fold(tag_filter_->currentData().toString());
    const bool active = !needle.isEmpty() || !stage.isEmpty() || !tag.isEmpty();
    for (int c = 0; c < tree_->topLevelItemCount(); ++c) {
        QTreeWidgetItem* chapter = tree_->topLevelItem(c);
        const bool chapter_matches = full_case_fold(chapter->text(0)).contains(needle);
        int shown = 0;
        for (int s = 0; s < chapter->childCount(); ++s) {
            QTreeWidgetItem* scene = chapter->child(s);
            const bool text_ok =
                needle.isEmpty() || chapter_matches || full_case_fold(scene->text(0)).contains(needle);
            const bool stage_ok = stage.isEmpty() || scene->data(0, ROLE_STATUS).toString() == stage;
            const bool tag_ok = tag.isEmpty() || scene->data(0, ROLE_TAGS).toStringList().contains(tag);
            const bool show = text_ok && stage_ok && tag_ok;
            scene->setHidden(!show);
            if (show) ++shown;
        }
        // Under a filter, a chapter without a shown scene is hidden, even if its own title
        // matches. With no filter, chapters must stay visible regardless of the count, or a new
        // chapter without scenes would vanish.
        if (active) {
            chapter->setHidden(shown == 0);
            if (shown > 0) chapter->setExpanded(true);
        } else {
            chapter->setHidden(false);
        }
    }
}

void ProjectTreePanel::_on_dropped() {
    if (!storage_) return;
    // No value means that the items no longer form a structure that can be stored. Nothing is
    // written then, and the reload below brings back the stored order.
    const std::optional<BookStructure> structure = book_structure_of(*tree_);
    const bool valid = structure.has_value();
    const auto current = current_ref();
    // Only a scene is passed on to be selected again; a current chapter is restored by reload
    // itself.
    const std::optional<qint64> reselect =
        current && current->kind == kScene ? std::optional<qint64>(current->id) : std::nullopt;
    if (valid) {
        try {
            storage_->apply_structure(*structure);
        } catch (...) {
            // The tree already shows the new order; put the stored one back before the
            // failure travels on, so the author never sees an order that was not written.
            reload(reselect);
            throw;
        }
    }
    // Run after a successful write too, so the tree shows what the store holds rather than what
    // the drop left behind.
    reload(reselect);
    if (valid) emit structure_changed();
}

void ProjectTreePanel::add_chapter_dialog() { _add_chapter(); }

void ProjectTreePanel::add_scene_dialog() { _add_scene(); }

void ProjectTreePanel::_add_chapter() {
    if (!storage_) return;
    // The suggested number is the count plus one: four chapters give "Глава 5". After a deletion
    // it can repeat an existing title, which is harmless to the store call because chapters are
    // addressed by id.
    const qsizetype n = storage_->chapters().size() + 1;
    const auto answer = prompter().text(this, QStringLiteral("Новая глава"), QStringLiteral("Название главы:"),
                                        QStringLiteral("Глава %1").arg(n));
    // A cancelled prompt and, below, a blank title both leave the store untouched.
    if (!answer) return;
    const QString title = answer->trimmed();
    if (title.isEmpty()) return;
    storage_->add_chapter(title);
    reload();
    emit structure_changed();
    // The keys go back to the text the author was writing, not to the tree's button.
    if (const auto ref = current_ref(); ref && ref->kind == kScene) emit scene_chosen(ref->id);
}

void ProjectTreePanel::_add_scene() {
    if (!storage_) return;
    const StorageRows chapters = storage_->chapters();
    if (chapters.isEmpty()) {
        prompter().information(this, QStringLiteral("Нет глав"), QStringLiteral("Сначала добавьте главу."));
        return;
    }
    // The new scene goes into the current chapter or the current scene's chapter, and into the
    // last one when nothing is current or the scene's row is not found. The check above guarantees
    // that there is a last chapter.
    qint64 chapter_id = chapters.last().id();
    if (const auto ref = current_ref()) {
        if (ref->kind == kChapter) {
            chapter_id = ref->id;
        } else if (const auto row = storage_->scene(ref->id)) {
            chapter_id = row->integer(QStringLiteral("chapter_id"));
        }
    }
    // Counted within the target chapter, not the whole book: two scenes there give "Сцена 3".
    const qsizetype k = storage_->scenes(chapter_id).size() + 1;
    const auto answer = prompter().text(this, QStringLiteral("Новая сцена"), QStringLiteral("Название сцены:"),
                                        QStringLiteral("Сцена %1").arg(k));
    if (!answer) return;
    const QString title = answer->trimmed();
    if (title.isEmpty()) return;
    const qint64 sid = storage_->add_scene(chapter_id, title);
    // Emits scene_selected for the new scene, so listeners get that signal first, then
    // structure_changed, then scene_chosen.
    reload(sid);
    emit structure_changed();
    // The new scene is where the author writes next: its first words go to the editor.
    emit scene_chosen(sid);
}

void ProjectTreePanel::_context_menu(const QPoint& pos) {
    // The entries act on the current item; pos only decides where the menu opens.
    if (!storage_ || !tree_->currentItem()) return;
    QMenu menu(this);
    QAction* rename = menu.addAction(QStringLiteral("Переименовать"));
    QAction* up = menu.addAction(QStringLiteral("Выше"));
    QAction* down = menu.addAction(QStringLiteral("Ниже"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Удалить"));
    // The position of a scroll area's context menu is in viewport coordinates, so the viewport
    // does the mapping. A dismissed menu returns null, which matches none of the actions below.
    QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(pos));
    if (chosen == rename) _rename();
    else if (chosen == up) _move(-1);
    else if (chosen == down) _move(1);
    else if (chosen == remove) _delete();
}

void ProjectTreePanel::_rename() {
    QTreeWidgetItem* item = tree_->currentItem();
    const auto ref = item_ref(item);
    if (!storage_ || !ref) return;
    const auto answer =
        prompter().text(this, QStringLiteral("Переименовать"), QStringLiteral("Новое название:"), item->text(0));
    if (!answer) return;
    const QString title = answer->trimmed();
    if (title.isEmpty()) return;
    // From here on ref is used rather than item, which reload deletes. A renamed chapter is
    // restored silently, while a renamed scene is selected again and so reported through
    // scene_selected.
    if (ref->kind == kChapter) {
        storage_->rename_chapter(ref->id, title);
        reload();
    } else {
        storage_->rename_scene(ref->id, title);
        reload(ref->id);
    }
    emit structure_changed();
}

// A delta of -1 moves the item up and 1 moves it down. The ends of the list are not checked here:
// the store gets the request as it is, and the tree is rebuilt whatever came of it.
void ProjectTreePanel::_move(int delta) {
    const auto ref = current_ref();
    if (!storage_ || !ref) return;
    if (ref->kind == kChapter) {
        storage_->move_chapter(ref->id, delta);
        reload();
    } else {
        storage_->move_scene(ref->id, delta);
        reload(ref->id);
    }
    emit structure_changed();
}

// The order matters: confirm, run the hook, capture, delete, rebuild, then hand out the captured
// record.
void ProjectTreePanel::_delete() {
    const auto ref = current_ref();
    if (!storage_ || !ref) return;
    const bool chapter = ref->kind == kChapter;
    const QString label = chapter ? QStringLiteral("главу со всеми её сценами") : QStringLiteral("сцену");
    if (!prompter().question(this, QStringLiteral("Удаление"),
                             QStringLiteral("Удалить %1? Сразу после удаления внизу окна появится кнопка "
                                            "«Отменить» (10 секунд).")
                                 .arg(label)))
        return;
    // The hook can stop the deletion by returning false. It runs before the capture, so whatever
    // it writes to the store is there to be captured.
    if (before_delete_ && !before_delete_()) return;
    std::optional<CapturePayload> record;
    if (chapter) {
        // Captured while the rows still exist; after the deletion there would be nothing left to
        // read.
        record = storage_->capture_chapter(ref->id);
        storage_->delete_chapter(ref->id);
    } else {
        record = storage_->capture_scene(ref->id);
        storage_->delete_scene(ref->id);
    }
    reload();
    emit structure_changed();
    // Sent last, when the tree and the listeners of structure_changed have already seen the
    // deletion. If nothing was captured, no record is sent.
    if (record) emit item_deleted(*record);
}

}  // namespace orvel
