/*
 * Lets the author tick which scenes of the book go into an export. The constructor builds the
 * widgets, reads the book from storage into a two-level tree once, and then wires the controls.
 * From there on the check marks in the tree are the selection and the hidden flags are the filter
 * result, each independent of the other. Filter changes go through apply_filter and bulk ticking
 * through tick_scenes, and either is followed by refresh_summary. accept closes the dialog only
 * when selection finds at least one ticked scene.
 */
#include "app/ui/exchange/export_selection_dialog.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/core/text_rules.h"
#include "app/product/product.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Keys for data kept on column 0 of the tree items. Status and words are stored on scene items
// only; the id is stored on both levels, so an id must be read together with the item's level.
enum Role { IdRole = Qt::UserRole, StatusRole, WordsRole, SceneRole };

}  // namespace

// The storage is kept by reference and a passed prompter as a bare pointer, so both must outlive
// the dialog: show_current reads the storage again on a later click.
ExportSelectionDialog::ExportSelectionDialog(Storage& storage, std::optional<qint64> current_scene_id, QWidget* parent,
                                             Prompter* prompter)
    : QDialog(parent), storage_(storage), current_scene_id_(current_scene_id), prompter_(prompter) {
    // With no prompter passed, the dialog owns a Qt one and points prompter_ at it, so later code
    // can use prompter_ without a null check.
    if (!prompter_) {
        own_prompter_ = std::make_unique<QtPrompter>();
        prompter_ = own_prompter_.get();
    }
    setWindowTitle(QStringLiteral("Что экспортировать"));
    resize(720, 600);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped_label(QStringLiteral("Отметьте главы и сцены, которые должны попасть в файл. Порядок "
                                                   "останется таким же, как в книге."),
                                    QLatin1StringView("exportSelectionHint")));

    auto* filters = new QHBoxLayout;
    search_field = new QLineEdit(this);
    search_field->setPlaceholderText(QStringLiteral("Найти главу или сцену…"));
    search_field->setClearButtonEnabled(true);
    filters->addWidget(search_field, 1);
    stage_filter = new QComboBox(this);
    // Index 0 carries an empty stage and means no stage filter. filter_active and reset_filters
    // both rely on this entry staying first.
    stage_filter->addItem(QStringLiteral("Все этапы"), QString());
    for (const QString& status : product::SCENE_STATUSES) stage_filter->addItem(status, status);
    filters->addWidget(stage_filter);
    layout->addLayout(filters);

    // Each pair holds the address of a button member and its caption; the lambda creates the
    // button and stores it through that address. Auto-default is off so that a focused quick
    // button does not take over Enter from the continue button.
    auto button_row = [&](std::initializer_list<std::pair<QPushButton**, const char*>> buttons) {
        auto* row = new QHBoxLayout;
        for (const auto& [slot, text] : buttons) {
            *slot = new QPushButton(QString::fromUtf8(text), this);
            (*slot)->setAutoDefault(false);
            row->addWidget(*slot);
        }
        row->addStretch(1);
        layout->addLayout(row);
    };
    button_row({{&whole_book_button, "Вся книга"},
                {&current_chapter_button, "Текущая глава"},
                {&current_scene_button, "Текущая сцена"},
                {&editor_button, "Для редактора"},
                {&ready_button, "Только готовые"}});
    button_row({{&tick_found_button, "Выбрать найденное"},
                {&untick_found_button, "Снять с найденного"},
                {&untick_all_button, "Снять всё"}});

    tree = new QTreeWidget(this);
    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("Содержание книги"), QStringLiteral("Этап"), QStringLiteral("Слов")});
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    tree->setAlternatingRowColors(true);
    // Row highlighting is switched off, which leaves the check boxes as the one way to mark a row.
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    tree->setUniformRowHeights(true);
    layout->addWidget(tree, 1);

    summary_label = new QLabel(this);
    summary_label->setObjectName(QStringLiteral("exportSelectionSummary"));
    summary_label->setTextFormat(Qt::PlainText);
    layout->addWidget(summary_label);

    auto* buttons = new QDialogButtonBox(this);
    continue_button = buttons->addButton(QStringLiteral("Продолжить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    continue_button->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportSelectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportSelectionDialog::reject);

    // The tree is filled before its signals are connected, so nothing recounts during loading; the
    // refresh_summary call at the end of the constructor writes the first summary.
    fill(storage);

    // The filter must run before the summary, because the found count is taken from the hidden
    // flags that apply_filter sets.
    connect(search_field, &QLineEdit::textChanged, this, [this] {
        apply_filter();
        refresh_summary();
    });
    connect(stage_filter, &QComboBox::currentIndexChanged, this, [this] {
        apply_filter();
        refresh_summary();
    });
    // A click on a chapter's box passes its state to the scenes below it, hidden ones included,
    // and the summary follows through this signal. Bulk changes raise updating_ and refresh once
    // themselves.
    connect(tree, &QTreeWidget::itemChanged, this, [this] {
        if (!updating_) refresh_summary();
    });
    // Filters are dropped first so that the rows being ticked are all in view. tick_scenes then
    // refreshes the summary, which reset_filters leaves to its caller.
    connect(whole_book_button, &QPushButton::clicked, this, [this] {
        reset_filters();
        tick_scenes([](QTreeWidgetItem*) { return true; });
    });
    connect(untick_all_button, &QPushButton::clicked, this, [this] {
        reset_filters();
        tick_scenes([](QTreeWidgetItem*) { return false; });
    });
    // The two "found" buttons keep the filters and touch visible scenes only, so a selection can
    // be built up over several searches. With no filter on, they act on the whole book.
    connect(tick_found_button, &QPushButton::clicked, this,
            [this] { tick_scenes([](QTreeWidgetItem*) { return true; }, true); });
    connect(untick_found_button, &QPushButton::clicked, this,
            [this] { tick_scenes([](QTreeWidgetItem*) { return false; }, true); });
    // Sets every scene by its stage: those in the preset's list are ticked, the rest unticked,
    // whatever was ticked before.
    connect(editor_button, &QPushButton::clicked, this, [this] {
        reset_filters();
        const QStringList statuses = product::export_preset_statuses(QStringLiteral("editor"));
        tick_scenes([&](QTreeWidgetItem* item) { return statuses.contains(item->data(0, StatusRole).toString()); });
    });
    connect(ready_button, &QPushButton::clicked, this, [this] {
        const QStringList statuses = product::export_preset_statuses(QStringLiteral("ready"));
        {
            // Both signals are blocked so that changing two fields does not run the filter twice,
            // once on a half-changed state. apply_filter is called by hand afterwards.
            const QSignalBlocker blocker(search_field);
            const QSignalBlocker stage_blocker(stage_filter);
            search_field->clear();
            // findData gives -1 for a stage missing from the combo box; the lower bound of 0 turns
            // that into "all stages" instead of an empty choice.
            stage_filter->setCurrentIndex(std::max(0, stage_filter->findData(statuses.value(0))));
        }
        apply_filter();
        tick_scenes([&](QTreeWidgetItem* item) { return statuses.contains(item->data(0, StatusRole).toString()); });
    });
    current_chapter_button->setEnabled(current_scene_id_.has_value());
    current_scene_button->setEnabled(current_scene_id_.has_value());
    connect(current_chapter_button, &QPushButton::clicked, this, [this] { show_current(true); });
    connect(current_scene_button, &QPushButton::clicked, this, [this] { show_current(false); });
    refresh_summary();
}

// Defined here and not in the header because own_prompter_ can only be destroyed where Prompter is
// a complete type, and the header merely forward-declares it.
ExportSelectionDialog::~ExportSelectionDialog() = default;

// Adds the chapters and their scenes in the order storage returns them. Every scene starts ticked,
// so accepting the dialog untouched selects all scenes.
void ExportSelectionDialog::fill(Storage& storage) {
    const QSignalBlocker blocker(tree);
    for (const StorageRow& chapter_row : storage.chapters()) {
        auto* chapter = new QTreeWidgetItem(tree);
        chapter->setText(0, chapter_row.text(QStringLiteral("title")));
        chapter->setData(0, IdRole, chapter_row.id());
        chapter->setData(0, SceneRole, false);
        // Auto-tristate makes a chapter with scenes show a state derived from them: 2 of 3 ticked
        // gives a partial mark.
        chapter->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        qint64 chapter_words = 0;
        for (const StorageRow& scene_row : storage.scenes(chapter_row.id())) {
            auto* scene = new QTreeWidgetItem(chapter);
            QString status = scene_row.text(QStringLiteral("status"));
            // A scene without a status is treated as this stage everywhere in the dialog, since
            // the filled-in value goes to both the visible column and StatusRole, which the
            // filter, presets and summary read.
            if (status.isEmpty()) status = QStringLiteral("Задумка");
            const qint64 words = text_rules::spaced_words(scene_row.text(QStringLiteral("content")));
            chapter_words += words;
            scene->setText(0, scene_row.text(QStringLiteral("title")));
            scene->setText(1, status);
            scene->setText(2, grouped(words));
            scene->setData(0, IdRole, scene_row.id());
            scene->setData(0, StatusRole, status);
            // The plain number is kept beside the grouped text so that the summary can add it up
            // without parsing the column.
            scene->setData(0, WordsRole, words);
            scene->setData(0, SceneRole, true);
            scene->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            scene->setCheckState(0, Qt::Checked);
        }
        chapter->setText(2, grouped(chapter_words));
        // Set after the scenes exist. It matters for a chapter with no scenes, which has nothing
        // to derive a state from and would otherwise show no check box.
        chapter->setCheckState(0, chapter->childCount() ? Qt::Checked : Qt::Unchecked);
    }
    tree->expandAll();
}

// A search of spaces alone does not count as a filter, matching the trimmed needle in
// apply_filter.
bool ExportSelectionDialog::filter_active() const {
    return !search_field->text().trimmed().isEmpty() || stage_filter->currentIndex() > 0;
}

void ExportSelectionDialog::reset_filters() {
    {
        const QSignalBlocker blocker(search_field);
        const QSignalBlocker stage_blocker(stage_filter);
        search_field->clear();
        stage_filter->setCurrentIndex(0);
    }
    apply_filter();
}

// Sets only hidden flags and expansion, never check marks. A scene must pass both the stage and
// the text test, and a match in the chapter title passes the text test for all its scenes. For
// example, if the title matches, the chapter has 3 scenes and 1 is at the chosen stage, that scene
// stays visible and the other 2 are hidden.
void ExportSelectionDialog::apply_filter() {
    const QString needle = full_case_fold(search_field->text().trimmed());
    const QString stage = stage_filter->currentData().toString();
    const bool active = filter_active();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = tree->topLevelItem(i);
        const bool chapter_found = !needle.isEmpty() && full_case_fold(chapter->text(0)).contains(needle);
        int visible = 0;
        for (int j = 0; j < chapter->childCount(); ++j) {
            QTreeWidgetItem* scene = chapter->child(j);
            const bool stage_ok = stage.isEmpty() || scene->data(0, StatusRole).toString() == stage;
            const bool text_ok = needle.isEmpty() || chapter_found || full_case_fold(scene->text(0)).contains(needle);
            const bool show = stage_ok && text_ok;
            scene->setHidden(!show);
            visible += show ? 1 : 0;
        }
        // While a filter is on, a chapter with no visible scene disappears, even an empty one
        // whose own title matches. With no filter, empty chapters are shown again.
        chapter->setHidden(active && visible == 0);
        if (active && visible > 0) chapter->setExpanded(true);
    }
}

void ExportSelectionDialog::tick_scenes(const std::function<bool(QTreeWidgetItem*)>& wanted, bool visible_only) {
    // Each setCheckState makes the tree emit itemChanged. Without the flag, ticking 200 scenes
    // would walk the whole tree at least 200 times.
    updating_ = true;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = tree->topLevelItem(i);
        if (visible_only && chapter->isHidden()) continue;
        for (int j = 0; j < chapter->childCount(); ++j) {
            QTreeWidgetItem* scene = chapter->child(j);
            // Skipped scenes keep the mark they had, which is what lets the "found" buttons add to
            // or take from an earlier selection.
            if (visible_only && scene->isHidden()) continue;
            scene->setCheckState(0, wanted(scene) ? Qt::Checked : Qt::Unchecked);
        }
    }
    updating_ = false;
    refresh_summary();
}

// Compares child items only, so a chapter with an equal id is never returned. Gives null when the
// tree holds no such scene.
QTreeWidgetItem* ExportSelectionDialog::scene_item(qint64 scene_id) const {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = tree->topLevelItem(i);
        for (int j = 0; j < chapter->childCount(); ++j)
            if (chapter->child(j)->data(0, IdRole).toLongLong() == scene_id) return chapter->child(j);
    }
    return nullptr;
}

void ExportSelectionDialog::show_current(bool whole_chapter) {
    if (!current_scene_id_) return;
    if (whole_chapter) {
        // The scene may have moved or gone since the dialog opened: the store knows.
        std::optional<StorageRow> scene;
        // The lookup comes before any change to the dialog: on an error or a missing scene the
        // method returns with filters and ticks as they were.
        try {
            scene = storage_.scene(*current_scene_id_);
        } catch (const UserError& error) {
            prompter_->warning(this, QStringLiteral("Что экспортировать"), error.message());
            return;
        }
        if (!scene) return;
        const qint64 chapter_id = scene->integer(QStringLiteral("chapter_id"));
        reset_filters();
        // parent() is not null here because tick_scenes passes only items that sit under a
        // chapter.
        tick_scenes([&](QTreeWidgetItem* item) { return item->parent()->data(0, IdRole).toLongLong() == chapter_id; });
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, IdRole).toLongLong() == chapter_id)
                tree->scrollToItem(tree->topLevelItem(i), QAbstractItemView::PositionAtTop);
        return;
    }
    reset_filters();
    const qint64 wanted = *current_scene_id_;
    tick_scenes([&](QTreeWidgetItem* item) { return item->data(0, IdRole).toLongLong() == wanted; });
    if (QTreeWidgetItem* item = scene_item(wanted)) tree->scrollToItem(item);
}

// Recounts from the tree each time. Ticked scenes count even when hidden, while "found" counts
// visible scenes whether ticked or not: with 7 ticked and a filter showing 3, the line reports 7
// selected and 3 found.
void ExportSelectionDialog::refresh_summary() {
    qint64 scenes = 0;
    qint64 words = 0;
    qint64 found = 0;
    QMap<QString, qint64> by_status;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = tree->topLevelItem(i);
        for (int j = 0; j < chapter->childCount(); ++j) {
            QTreeWidgetItem* scene = chapter->child(j);
            if (!chapter->isHidden() && !scene->isHidden()) ++found;
            if (scene->checkState(0) != Qt::Checked) continue;
            ++scenes;
            words += scene->data(0, WordsRole).toLongLong();
            ++by_status[scene->data(0, StatusRole).toString()];
        }
    }
    QString text =
        QStringLiteral("Выбрано: %1 · %2")
            .arg(plural_count(scenes, u"сцена", u"сцены", u"сцен"), plural_count(words, u"слово", u"слова", u"слов"));
    if (filter_active()) text += QStringLiteral(" · Найдено: %1").arg(grouped(found));
    if (scenes > 0) {
        QStringList parts;
        // Known stages are listed in the product's order, and take removes each from the map. What
        // remains are stages outside that list, which the next loop appends in key order so that
        // the stage counts still add up to the ticked total.
        for (const QString& status : product::SCENE_STATUSES)
            if (by_status.contains(status)) parts << status + QStringLiteral(": ") + QString::number(by_status.take(status));
        for (auto it = by_status.cbegin(); it != by_status.cend(); ++it)
            parts << it.key() + QStringLiteral(": ") + QString::number(it.value());
        text += QStringLiteral("\nЭтапы: ") + parts.join(QStringLiteral(" · "));
    }
    summary_label->setText(text);
}

// Maps each chapter id to the set of its ticked scene ids. Chapters without a ticked scene are
// left out, so an empty result means nothing is ticked.
ExportSelection ExportSelectionDialog::selection() const {
    ExportSelection chosen;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = tree->topLevelItem(i);
        QSet<qint64> scenes;
        for (int j = 0; j < chapter->childCount(); ++j)
            if (chapter->child(j)->checkState(0) == Qt::Checked) scenes.insert(chapter->child(j)->data(0, IdRole).toLongLong());
        if (!scenes.isEmpty()) chosen.insert(chapter->data(0, IdRole).toLongLong(), scenes);
    }
    return chosen;
}

// With nothing ticked, the author gets a message and the dialog stays open with its filters
// intact.
void ExportSelectionDialog::accept() {
    if (selection().isEmpty()) {
        prompter_->information(this, QStringLiteral("Нечего экспортировать"), QStringLiteral("Выберите хотя бы одну сцену."));
        return;
    }
    QDialog::accept();
}

}  // namespace orvel
