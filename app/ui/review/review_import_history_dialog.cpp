/*
 * Shows the review rounds already imported into the project and lets the author take a whole round
 * back. The list rows carry little more than a round id. When the current row changes, or a
 * removal is asked for, the round is read again from the store through that id, so the details and
 * the question describe what is stored now. Store calls go through `guarded_store_call` with the
 * dialog's prompter, which therefore has to be set before the first `reload`. A successful removal
 * sets `changed`, refills the list and then reports the counts.
 */
#include "app/ui/review/review_import_history_dialog.h"

#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The round's id sits under this role in column 0; `reload` writes it and `_selected_row` reads it
// back, so both must use the same role and column.
constexpr int RoundIdRole = Qt::UserRole;

// A null string counts as empty here too, but a value of blanks is kept as it is. The fallbacks
// are Cyrillic literals, hence the decoding from UTF-8.
QString or_default(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Shared by the list and the removal question, so a nameless round is called the same in both.
QString round_label(const StorageRow& round) {
    return or_default(round.text(QStringLiteral("round_label")), "Раунд без названия");
}

}  // namespace

ReviewImportHistoryDialog::ReviewImportHistoryDialog(Storage& storage, QWidget* parent, Prompter* prompter)
    : QDialog(parent), storage_(storage), prompter_(prompter) {
    // `prompter_` is a plain pointer to either the caller's prompter, which must outlive the
    // dialog, or the one owned here. The rest of the class uses it without asking which.
    if (!prompter_) {
        own_prompter_ = std::make_unique<QtPrompter>();
        prompter_ = own_prompter_.get();
    }
    // Set before `reload` below, which passes `windowTitle()` to the guarded store call.
    setWindowTitle(QStringLiteral("История редакторских раундов"));
    setMinimumSize(760, 520);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plain_label(QStringLiteral("ИСТОРИЯ ПРИЁМКИ"), object_names::panelEyebrow, this));
    layout->addWidget(plain_label(QStringLiteral("Редакторские раунды"), object_names::sectionTitle, this));
    layout->addWidget(plain_label(QStringLiteral("Здесь собраны только правки, импортированные из внешних пакетов. "
                                                 "Ручные комментарии автора в этот журнал не входят."),
                                  QLatin1StringView(), this, true));

    list = new QTreeWidget(this);
    list->setColumnCount(4);
    list->setHeaderLabels({QStringLiteral("Раунд"), QStringLiteral("Редактор"), QStringLiteral("Добавлено"),
                           QStringLiteral("Дата")});
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    // The last section would otherwise stretch as well; with this off, the round's name in column
    // 0 takes the spare width and the other three columns fit their contents.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column) list->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(list, 1);

    details_label = plain_label(QString(), object_names::emptyStateHint, this, true);
    details_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(details_label);

    auto* buttons = new QHBoxLayout;
    remove_button = new QPushButton(icon("trash-light"), QStringLiteral("Отменить импорт"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter could trigger the
    // removal.
    remove_button->setAutoDefault(false);
    remove_button->setEnabled(false);
    close_button = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(remove_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    connect(list, &QTreeWidget::currentItemChanged, this, &ReviewImportHistoryDialog::_selection_changed);
    connect(remove_button, &QPushButton::clicked, this, &ReviewImportHistoryDialog::_remove_selected);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because it fills the widgets built above and relies on the connected
    // `currentItemChanged`.
    reload();
}

// Defined here, where `Prompter` is a complete type: the header only declares it, and `unique_ptr`
// needs the full type to delete it.
ReviewImportHistoryDialog::~ReviewImportHistoryDialog() = default;

QString ReviewImportHistoryDialog::_display_date(const QString& value) {
    return shown_stamp(value);
}

void ReviewImportHistoryDialog::reload() {
    StorageRows rounds;
    // The rows are fetched before the list is touched, and `rounds` stays empty if the call does
    // not fill it.
    guarded_store_call(*prompter_, this, windowTitle(), [&] { rounds = storage_.review_imports(); });
    {
        // Clearing the list can change the current item, which would run `_selection_changed` and
        // a store read against a half-filled list. The inner scope ends the blocking before a row
        // is made current.
        const QSignalBlocker blocker(list);
        list->clear();
        for (const StorageRow& round : std::as_const(rounds)) {
            auto* row = new QTreeWidgetItem(list);
            row->setData(0, RoundIdRole, round.id());
            row->setText(0, round_label(round));
            row->setText(1, or_default(round.text(QStringLiteral("reviewer")), "Редактор не указан"));
            // The three words are the Russian forms used after 1, 2 and 5: 1 замена, 2 замены, 5
            // замен.
            row->setText(
                2, grouped(round.integer(QStringLiteral("comment_count"))) + QStringLiteral(" комм. · ") +
                       plural_count(round.integer(QStringLiteral("suggestion_count")), u"замена", u"замены", u"замен"));
            row->setText(3, _display_date(round.text(QStringLiteral("imported_at"))));
            // The file's name and the package id come from the editor's file: shown as typed.
            row->setToolTip(0, plain_tool_tip(
                                   QStringLiteral("Файл: ") +
                                   or_default(round.text(QStringLiteral("source_file")), "Имя файла не сохранено") +
                                   QStringLiteral("\nПакет: ") +
                                   or_default(round.text(QStringLiteral("package_id")), "без идентификатора пакета")));
        }
    }
    if (list->topLevelItemCount() > 0) {
        list->setCurrentItem(list->topLevelItem(0));
    }
    // With no rows, no item becomes current and the signal from clearing was blocked, so this call
    // is what puts up the empty-history text and disables the button.
    _selection_changed();
}

// Returns a copy of the stored round, so it stays valid after the list rows are deleted. The
// result is empty without a current row, and also when the store call yields no round.
std::optional<StorageRow> ReviewImportHistoryDialog::_selected_row() {
    const QTreeWidgetItem* row = list->currentItem();
    if (!row) return std::nullopt;
    std::optional<StorageRow> round;
    guarded_store_call(*prompter_, this, windowTitle(),
                       [&] { round = storage_.review_import(row->data(0, RoundIdRole).toLongLong()); });
    return round;
}

// Tells three cases apart: an empty list, a list without a readable current round, and a round to
// describe. The removal button is enabled only in the last one.
void ReviewImportHistoryDialog::_selection_changed() {
    if (list->topLevelItemCount() == 0) {
        remove_button->setEnabled(false);
        details_label->setText(
            QStringLiteral("История пока пуста. Она появится после первого импорта правок редактора."));
        return;
    }
    const std::optional<StorageRow> round = _selected_row();
    remove_button->setEnabled(round.has_value());
    if (!round) {
        details_label->setText(QStringLiteral("Выберите раунд, чтобы увидеть источник импорта."));
        return;
    }
    // A round with 3 comments and 2 suggestions reads "принято 5".
    const qint64 accepted =
        round->integer(QStringLiteral("comment_count")) + round->integer(QStringLiteral("suggestion_count"));
    details_label->setText(or_default(round->text(QStringLiteral("source_file")), "Файл не указан") +
                           QStringLiteral(" · принято ") + QString::number(accepted) +
                           QStringLiteral(" · рукопись при импорте не изменялась"));
}

void ReviewImportHistoryDialog::_remove_selected() {
    // Held by value through the question, the deletion and the refill: the id deleted is that of
    // the round named in the question.
    const std::optional<StorageRow> round = _selected_row();
    if (!round) return;
    if (!prompter_->question(this, QStringLiteral("Отменить импорт раунда?"),
                             QStringLiteral("Из проекта будут удалены комментарии и предложения раунда «") +
                                 round_label(*round) +
                                 QStringLiteral("».\n\nТекст рукописи не изменится. Если предложенная замена уже "
                                                "была принята, её текст останется в сцене."))) {
        return;
    }
    ReviewImportRemoval removed;
    // One transaction in the store: a refusal leaves the whole round in place.
    if (!guarded_store_call(*prompter_, this, QStringLiteral("Импорт не отменён"),
                            [&] { removed = storage_.delete_review_import(round->id()); })) {
        return;
    }
    // Reached only after the store call succeeded, so a declined question or a refused removal
    // leaves the flag as it was.
    changed = true;
    // Refilled before the message appears, so the removed round is already gone from the list
    // behind it.
    reload();
    prompter_->information(this, QStringLiteral("Импорт отменён"),
                           QStringLiteral("Удалено комментариев: %1.\nУдалено предложений: %2.\nРукопись не изменена.")
                               .arg(removed.comments)
                               .arg(removed.suggestions));
}

}  // namespace orvel
