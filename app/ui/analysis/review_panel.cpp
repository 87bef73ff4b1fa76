/*
 * Lists the unfinished scenes for revision and runs text and logic checks over the book in
 * storage_. Everything hangs on that pointer: set_storage() changes it, reload() fills the chapter
 * chooser and then refresh_queue() the queue, and without a storage the page is empty. Queue rows
 * carry scene ids, which opening and marking a scene read back. The checks all end in
 * show_items(), which replaces the result list, and save_report() writes the texts of that list
 * rather than analysing again when there is something in it.
 */
#include "app/ui/analysis/review_panel.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One constant serves as the button's caption, the status written to the scene and the value that
// drops a scene from the queue. Changing it would make scenes already stored with the old word
// show up as unfinished.
const QString kReady = QStringLiteral("Готово");

// The statuses in the order of work; an empty status is the first.
const QStringList& stages() {
    // The finished status is left out on purpose: this list fills the filter, and the queue never
    // shows finished scenes.
    static const QStringList list{QStringLiteral("Задумка"), QStringLiteral("Черновик"), QStringLiteral("Редактура"),
                                  QStringLiteral("Корректура")};
    return list;
}

// Puts the scenes of a chapter together in the order the storage gives them, with a blank line
// between them so that the last paragraph of one does not run into the next. A chapter without
// scenes gives an empty string.
QString joined_chapter_text(Storage& storage, qint64 chapter_id) {
    QStringList texts;
    for (const StorageRow& scene : storage.scenes(chapter_id)) texts << scene.text(QStringLiteral("content"));
    return texts.join(QStringLiteral("\n\n"));
}

}  // namespace

QString ReviewPanel::level_label(const QString& level) {
    if (level == QLatin1String("error")) return QStringLiteral("Ошибка");
    if (level == QLatin1String("warning")) return QStringLiteral("Проверьте");
    if (level == QLatin1String("tip")) return QStringLiteral("Совет");
    if (level == QLatin1String("ok")) return QStringLiteral("Готово");
    if (level == QLatin1String("info")) return QStringLiteral("Информация");
    return level;
}

QString ReviewPanel::report_text(const QStringList& item_texts) {
    // Two items "a" and "b" give the heading, "a" and "b" with one blank line between neighbours;
    // with no items the heading stands alone.
    return (QStringList{QStringLiteral("АНАЛИЗ РУКОПИСИ")} + item_texts).join(QStringLiteral("\n\n"));
}

// Builds the page and ends with no storage, so that it starts empty until set_storage() is called
// with a book.
ReviewPanel::ReviewPanel(QWidget* parent) : QWidget(parent) {
    // The page scrolls in a short dock rather than squeezing its texts into each other.
    auto* layout = new QVBoxLayout(make_scrolling_body(this));
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(9);

    layout->addWidget(wrapped_label(QStringLiteral("АНАЛИЗАТОР РУКОПИСИ"), object_names::panelEyebrow));
    layout->addWidget(wrapped_label(QStringLiteral("Работает без интернета. Ищет повторы, пустые сцены, забытые "
                                                   "сюжетные линии и логические несостыковки."),
                                    QLatin1StringView()));
    layout->addWidget(new QLabel(QStringLiteral("Редакторский проход"), this));

    stage_ = new QComboBox(this);
    // The empty data string is the mark for "no filter" that refresh_queue() tests; the other
    // entries carry the status itself.
    stage_->addItem(QStringLiteral("Все незавершённые"), QString());
    for (const QString& stage : stages()) stage_->addItem(stage, stage);
    layout->addWidget(stage_);

    queue_ = new QListWidget(this);
    queue_->setMaximumHeight(145);
    fit_list_to_width(queue_);
    layout->addWidget(queue_);

    next_ = new WrappingButton(icon("arrow-right-light"), QStringLiteral("Открыть следующую"), this);
    layout->addWidget(next_);
    auto* marks = new FlowLayout();
    to_proofreading_ = new WrappingButton(QStringLiteral("На корректуру"), this);
    done_ = new WrappingButton(kReady, this);
    marks->addWidget(to_proofreading_);
    marks->addWidget(done_);
    layout->addLayout(marks);

    chapter_ = new QComboBox(this);
    layout->addWidget(chapter_);
    check_chapter_ = new WrappingButton(icon("magnifying-glass-light"), QStringLiteral("Проверить главу"), this);
    check_logic_ = new WrappingButton(icon("shield-check-light"), QStringLiteral("Проверить логику книги"), this);
    check_all_ = new WrappingButton(icon("checks-light"), QStringLiteral("Анализировать всю рукопись"), this);
    save_report_ = new WrappingButton(icon("export-light"), QStringLiteral("Сохранить отчёт"), this);
    // The save button belongs to this group as well, so reload() switches it on and off together
    // with the three checks.
    for (QPushButton* button : check_buttons()) layout->addWidget(button);

    results_ = new QListWidget(this);
    results_->setObjectName(object_names::reviewResults);
    results_->setWordWrap(true);
    // The remarks are what the page is for: a few of them stay readable in a short dock.
    results_->setMinimumHeight(160);
    layout->addWidget(results_, 1);

    // The studio dock may be narrower than the buttons' texts: they give way (the tool tip
    // keeps the whole text), and long chapter titles do not widen the dock either.
    for (QPushButton* button : {next_, to_proofreading_, done_, check_chapter_, check_logic_, check_all_, save_report_}) {
        button->setMinimumWidth(60);
        button->setToolTip(button->text());
    }
    for (QComboBox* chooser : {stage_, chapter_}) {
        fit_combo_to_width(chooser);
        chooser->setMinimumContentsLength(12);
    }
    // Connected after the entries were added: the first entry put into an empty combo box changes
    // its index and would otherwise start a queue refresh while the page is still being built.
    connect(stage_, &QComboBox::currentIndexChanged, this, &ReviewPanel::refresh_queue);
    connect(queue_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit scene_requested(item->data(ROLE).toLongLong()); });
    connect(next_, &QPushButton::clicked, this, &ReviewPanel::open_current);
    connect(to_proofreading_, &QPushButton::clicked, this, [this] { mark_current(QStringLiteral("Корректура")); });
    connect(done_, &QPushButton::clicked, this, [this] { mark_current(kReady); });
    connect(check_chapter_, &QPushButton::clicked, this, &ReviewPanel::run_text_check);
    connect(check_logic_, &QPushButton::clicked, this, &ReviewPanel::run_logic_check);
    connect(check_all_, &QPushButton::clicked, this, &ReviewPanel::run_full_check);
    connect(save_report_, &QPushButton::clicked, this, &ReviewPanel::save_report);

    // Goes through the ordinary path for "no book", which clears the lists and disables the
    // chapter chooser and the check buttons.
    set_storage(nullptr);
}

ReviewPanel::~ReviewPanel() = default;

void ReviewPanel::set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

void ReviewPanel::set_storage(Storage* storage) {
    storage_ = storage;
    // Remarks and the chosen chapter belong to the previous book. If the chooser were not cleared,
    // reload() would carry its chapter id over and could select an unrelated chapter that happens
    // to have the same id.
    results_->clear();
    chapter_->clear();
    reload();
}

void ReviewPanel::reload() {
    // A store that refuses the read (a closed book) leaves the page as it was.
    StorageRows chapters;
    // Without a storage the read is skipped and chapters stays empty, so the rest of the method
    // empties and disables the page instead of returning early.
    if (storage_ && !prompter_.guard(this, QStringLiteral("Анализатор"), [&] { chapters = storage_->chapters(); })) return;
    const QVariant chosen = chapter_->currentData();
    {
        // Listeners on the chooser do not see the short-lived states between clearing and
        // restoring the choice.
        const QSignalBlocker quiet(chapter_);
        chapter_->clear();
        for (const StorageRow& chapter : std::as_const(chapters)) chapter_->addItem(chapter.text(QStringLiteral("title")), chapter.id());
        // The choice is found by chapter id, so it survives renaming and reordering. If the
        // chapter is gone findData() gives -1 and the first one is taken; in an empty chooser
        // nothing becomes current.
        chapter_->setCurrentIndex(std::max(0, chapter_->findData(chosen)));
    }
    chapter_->setEnabled(storage_ != nullptr);
    for (QPushButton* button : check_buttons()) button->setEnabled(storage_ != nullptr);
    refresh_queue();
}

// Refills the queue for the chosen stage and keeps the current scene if it still belongs there. It
// runs after a reload, a new filter or a changed status.
void ReviewPanel::refresh_queue() {
    const QListWidgetItem* shown = queue_->currentItem();
    // The id is copied out because clear() deletes the item it comes from.
    const QVariant kept = shown ? shown->data(ROLE) : QVariant();
    queue_->clear();
    if (!storage_) return;
    const QString stage = stage_->currentData().toString();
    // The outline: the queue shows titles and stages, never the texts.
    for (const OutlineChapter& chapter : storage_->outline().chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            QString status = scene.status;
            if (status.isEmpty()) status = stages().first();
            // An empty stage lets every unfinished scene through. A scene without a status was
            // given the first stage above, so it is also found under "Задумка"; one whose status
            // is not in stages() appears just in the unfiltered queue.
            if (status == kReady || (!stage.isEmpty() && status != stage)) continue;
            auto* item = new QListWidgetItem(QStringLiteral("%1 · %2 — %3").arg(status, chapter.title, scene.title), queue_);
            item->setData(ROLE, scene.id);
            if (kept.isValid() && kept.toLongLong() == scene.id) queue_->setCurrentItem(item);
        }
    }
    // Applies when the kept scene dropped out or there was none. Marking a scene as finished
    // therefore moves the selection to the top of the queue.
    if (queue_->count() > 0 && !queue_->currentItem()) queue_->setCurrentRow(0);
}

void ReviewPanel::open_current() {
    if (QListWidgetItem* item = queue_->currentItem()) emit scene_requested(item->data(ROLE).toLongLong());
}

// Writes the status of the current scene, then refreshes the queue and tells the listeners. When
// the write fails, neither of the last two happens, so the queue keeps showing the stored state.
void ReviewPanel::mark_current(const QString& status) {
    QListWidgetItem* item = queue_->currentItem();
    if (!item || !storage_) return;
    // Taken before refresh_queue(), which deletes this item; the signal at the end still needs the
    // id.
    const qint64 scene_id = item->data(ROLE).toLongLong();
    if (!prompter_.guard(this, QStringLiteral("Статус не изменён"),
                         [&] { storage_->set_scene_status(scene_id, status); })) {
        return;
    }
    refresh_queue();
    emit status_changed(scene_id);
}

// Replaces the earlier remarks, so the list holds the outcome of one check at a time. The row text
// built here is also what the report file receives.
void ReviewPanel::show_items(const AdviceItems& items) {
    results_->clear();
    for (const AdviceItem& advice : items) {
        auto* item = new QListWidgetItem(level_label(advice.level) + QStringLiteral(" · ") + advice.title +
                                             QLatin1Char('\n') + advice.detail,
                                         results_);
        item->setData(ROLE, advice.level);
        // The detail carries chapter and scene titles: never read as markup.
        item->setToolTip(plain_tool_tip(advice.detail));
    }
}

void ReviewPanel::run_text_check() {
    // The index is negative when the book has no chapters.
    if (!storage_ || chapter_->currentIndex() < 0) return;
    const qint64 chapter_id = chapter_->currentData().toLongLong();
    show_items(analyze_text(joined_chapter_text(*storage_, chapter_id), chapter_->currentText()));
}

void ReviewPanel::run_logic_check() {
    if (!storage_) return;
    show_items(consistency_issues(*storage_));
}

// Gathers the remarks of each chapter in book order, then those on consistency, then those on the
// manuscript as a whole. storage_ must be set; run_full_check() tests that before the call.
AdviceItems ReviewPanel::full_analysis() {
    AdviceItems items;
    for (const StorageRow& chapter : storage_->chapters()) {
        // Each chapter is analysed separately under its own title, the same way as in the check of
        // a single chapter.
        items += analyze_text(joined_chapter_text(*storage_, chapter.id()), chapter.text(QStringLiteral("title")));
    }
    items += consistency_issues(*storage_);
    items += manuscript_issues(*storage_);
    return items;
}

void ReviewPanel::run_full_check() {
    if (!storage_) return;
    show_items(full_analysis());
}

// Saves what is listed now, so after a check of one chapter the file holds the remarks on that
// chapter. Cancelling the file dialog writes nothing.
void ReviewPanel::save_report() {
    if (!storage_) return;
    // The file is never empty of remarks.
    if (results_->count() == 0) run_full_check();
    const auto path = prompter_->save_file(this, QStringLiteral("Сохранить анализ рукописи"),
                                           QStringLiteral("анализ_рукописи.txt"), QStringLiteral("Текст (*.txt)"));
    if (!path || path->isEmpty()) return;
    QStringList texts;
    for (int row = 0; row < results_->count(); ++row) texts << results_->item(row)->text();
    try {
        write_file_atomically(*path, report_text(texts).toUtf8());
    } catch (const UserError& error) {
        prompter_->warning(this, QStringLiteral("Отчёт не сохранён"), error.message());
    }
}

}  // namespace orvel
