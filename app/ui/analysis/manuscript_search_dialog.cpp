/*
 * Searches the text of the whole manuscript and returns the one match the user picks. Typing and
 * option changes go through a short timer, while Enter and the button search at once; both ways
 * end in `_search`. That method fills `rows` from the exact or the semantic search and gives each
 * list item its index in `rows`. `_choose` follows the index back, copies the match to
 * `selected_result` and accepts the dialog. Nothing here changes the book.
 */
#include "app/ui/analysis/manuscript_search_dialog.h"

#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/analysis/smart_search.h"
#include "app/ui/page/labels.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The button shows only an icon, so its name is given separately to screen readers and as the tool
// tip.
QPushButton* arrow_button(icons::IconName glyph, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(icon(glyph), QString(), parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedWidth(38);
    button->setAutoDefault(false);
    return button;
}

const QString kPrompt = QStringLiteral("Введите запрос: результаты появятся по мере набора.");

}  // namespace

ManuscriptSearchDialog::ManuscriptSearchDialog(Storage& storage, QWidget* parent)
    : QDialog(parent), storage_(storage) {
    setObjectName(QStringLiteral("manuscriptSearchDialog"));
    setWindowTitle(QStringLiteral("Поисковый центр рукописи"));
    setMinimumSize(820, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(plain_label(QStringLiteral("РУКОПИСЬ / ПОИСКОВЫЙ ЦЕНТР"), object_names::searchCenterEyebrow, this));
    layout->addWidget(plain_label(QStringLiteral("Найти каждое вхождение"), object_names::searchCenterTitle, this));
    layout->addWidget(plain_label(QStringLiteral("Ищите по тексту всех сцен и открывайте результат сразу на нужной фразе."),
                            object_names::searchCenterSubtitle, this, true));
    layout->addSpacing(4);

    auto* query_row = new QHBoxLayout;
    query_row->setSpacing(8);
    query_ = new QLineEdit(this);
    query_->setObjectName(object_names::searchCenterInput);
    query_->setAccessibleName(QStringLiteral("Запрос по рукописи"));
    query_->setPlaceholderText(QStringLiteral("Имя, предмет, реплика или часть слова…"));
    query_->setClearButtonEnabled(true);
    auto* find = new QPushButton(accent_icon("magnifying-glass-light"), QStringLiteral("Найти"), this);
    find->setObjectName(object_names::searchCenterFind);
    // None of the dialog's buttons is auto-default, because Enter in the query field has to start
    // a search. Otherwise the same key could also press a button and, for example, open a result
    // and close the dialog.
    find->setAutoDefault(false);
    query_row->addWidget(query_, 1);
    query_row->addWidget(find);
    layout->addLayout(query_row);

    auto* options = new QHBoxLayout;
    options->setSpacing(18);
    semantic_ = new QCheckBox(QStringLiteral("По смыслу"), this);
    semantic_->setToolTip(QStringLiteral("Учитывать словоформы и встроенные синонимы без отправки текста в интернет"));
    case_ = new QCheckBox(QStringLiteral("Учитывать регистр"), this);
    whole_ = new QCheckBox(QStringLiteral("Только целые слова"), this);
    options->addWidget(semantic_);
    options->addWidget(case_);
    options->addWidget(whole_);
    options->addStretch(1);
    layout->addLayout(options);

    info_ = plain_label(kPrompt, object_names::searchCenterInfo, this, true);
    layout->addWidget(info_);
    empty_ = plain_label(QStringLiteral("Совпадений нет. Измените запрос или режим поиска."), object_names::emptyStateHint,
                   this, true);
    empty_->setAlignment(Qt::AlignCenter);
    // This label and the result list take turns: `_search` shows the label when a query finds
    // nothing and the list in the other cases.
    empty_->hide();
    layout->addWidget(empty_);
    list_ = new QListWidget(this);
    list_->setObjectName(object_names::searchCenterResults);
    list_->setWordWrap(true);
    layout->addWidget(list_, 1);

    auto* bottom = new QHBoxLayout;
    position_ = plain_label(QString(), object_names::searchCenterPosition, this);
    auto* previous = arrow_button("arrow-up-light", QStringLiteral("Предыдущее совпадение"), this);
    auto* next = arrow_button("arrow-down-light", QStringLiteral("Следующее совпадение"), this);
    auto* open = new QPushButton(accent_icon("arrow-square-out-light"), QStringLiteral("Открыть в тексте"), this);
    open->setObjectName(object_names::primaryButton);
    open->setMinimumWidth(190);
    open->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setAutoDefault(false);
    bottom->addWidget(position_);
    bottom->addStretch(1);
    bottom->addWidget(previous);
    bottom->addWidget(next);
    bottom->addWidget(open);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // A single-shot timer gives one search per pause; a repeating one would run the same query
    // again and again.
    timer_.setSingleShot(true);
    timer_.setInterval(DELAY_MS);
    connect(&timer_, &QTimer::timeout, this, [this] { _search(); });
    connect(query_, &QLineEdit::textChanged, this, [this] { _schedule_search(); });
    connect(query_, &QLineEdit::returnPressed, this, [this] { _search(); });
    connect(find, &QPushButton::clicked, this, [this] { _search(); });
    connect(case_, &QCheckBox::toggled, this, [this] { _schedule_search(); });
    connect(whole_, &QCheckBox::toggled, this, [this] { _schedule_search(); });
    connect(semantic_, &QCheckBox::toggled, this, [this] { _mode_changed(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this] { _show_position(); });
    connect(list_, &QListWidget::itemActivated, this, [this] { _choose(); });
    connect(previous, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(next, &QPushButton::clicked, this, [this] { _step(1); });
    connect(open, &QPushButton::clicked, this, [this] { _choose(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    query_->setFocus();
}

// Starting a running `QTimer` begins its interval anew. Five letters typed with gaps shorter than
// `DELAY_MS` therefore cause one search, after the last letter.
void ManuscriptSearchDialog::_schedule_search() {
    timer_.start();
}

// Case and whole words are passed only to the exact search, so the boxes are disabled in semantic
// mode. Their ticks are kept and apply again when the mode is switched back.
void ManuscriptSearchDialog::_mode_changed() {
    const bool exact = !semantic_->isChecked();
    case_->setEnabled(exact);
    whole_->setEnabled(exact);
    _schedule_search();
}

void ManuscriptSearchDialog::_search() {
    // A direct search cancels the pending delayed one, otherwise Enter right after typing would
    // run the query twice and throw the selection back to the first row.
    timer_.stop();
    const QString query = query_->text().trimmed();
    // Items hold indexes into `rows`, so the list and `rows` are emptied together. The earlier
    // choice is dropped too, so that it cannot outlive the results it came from.
    list_->clear();
    rows.clear();
    selected_result.reset();
    // A query of spaces counts as empty after trimming. The list is shown again here because an
    // earlier search without matches may have hidden it.
    if (query.isEmpty()) {
        info_->setText(kPrompt);
        empty_->hide();
        list_->show();
        position_->clear();
        return;
    }
    const bool semantic = semantic_->isChecked();
    const QString mode = semantic ? QStringLiteral("по смыслу") : QStringLiteral("точный");
    const int limit = semantic ? SEMANTIC_LIMIT : EXACT_LIMIT;
    if (semantic) {
        // Semantic hits are put into the same `rows` as exact ones, so everything below works
        // alike for both modes. The qualified name picks the free function in the namespace.
        for (const SemanticHit& hit : orvel::search(storage_, query, limit)) rows.append(hit);
    } else {
        rows = storage_.search_occurrences(query, case_->isChecked(), whole_->isChecked(), limit);
    }

    // A set counts each scene once: five matches spread over two scenes are reported as 5 found in
    // 2 scenes.
    QSet<qint64> scenes;
    for (int i = 0; i < rows.size(); ++i) {
        const SearchHit& hit = rows[i];
        scenes.insert(hit.scene_id);
        const QString place = QStringLiteral("%1  →  %2  ·  строка %3").arg(hit.chapter_title, hit.scene_title).arg(hit.line);
        // A hit may come without the matched words; the query then stands in for them between the
        // quotes.
        const QString match = hit.match.isEmpty() ? query : hit.match;
        auto* item = new QListWidgetItem(place + QStringLiteral("\n«%1»  %2").arg(match, hit.snippet), list_);
        // The index ties the item to its hit, so `_choose` does not have to read anything back
        // from the displayed text.
        item->setData(ROLE, i);
        item->setData(Qt::AccessibleTextRole,
                      QStringLiteral("%1, %2, строка %3").arg(hit.chapter_title, hit.scene_title).arg(hit.line));
        // A tool tip reads anything that looks like markup as markup: the book's text is not.
        item->setToolTip(QStringLiteral("<p>%1</p>").arg(hit.snippet.toHtmlEscaped()));
    }
    if (rows.isEmpty()) {
        info_->setText(QStringLiteral("Совпадений нет · режим: %1").arg(mode));
    } else {
        QString text = QStringLiteral("Найдено: %1 · сцен: %2 · режим: %3")
                           .arg(grouped(rows.size()), grouped(scenes.size()), mode);
        // A result as long as the limit is treated as cut off, and the user is told that these are
        // the first matches.
        if (rows.size() == limit) text += QStringLiteral(" · показаны первые результаты");
        info_->setText(text);
    }
    empty_->setVisible(rows.isEmpty());
    list_->setVisible(!rows.isEmpty());
    if (rows.isEmpty()) {
        position_->clear();
    } else {
        // Selecting the first row comes after the whole list is filled, because the signal it
        // raises leads to `_show_position`, which shows the total as well.
        list_->setCurrentRow(0);
    }
}

void ManuscriptSearchDialog::_show_position() {
    const int row = list_->currentRow();
    if (row < 0) {
        position_->clear();
        return;
    }
    // Rows count from zero and the display from one: row 0 of 7 is shown as "1 / 7".
    position_->setText(QStringLiteral("%1 / %2").arg(grouped(row + 1), grouped(list_->count())));
}

void ManuscriptSearchDialog::_step(int delta) {
    const int count = list_->count();
    if (count == 0) return;
    const int row = list_->currentRow();
    // The step wraps at both ends. With 5 results, going back from row 0 gives -1, whose remainder
    // in C++ is still -1; adding 5 makes it 4, the last row. Going forward from row 4 gives 5 and
    // then 0. With no current row either arrow starts at the first result.
    const int target = row < 0 ? 0 : ((row + delta) % count + count) % count;
    list_->setCurrentRow(target);
    list_->scrollToItem(list_->item(target));
}

// Reached by the button and by activating an item. Without a current item, or with an index
// outside `rows`, the dialog stays open. The hit is stored before `accept()`, so it is ready when
// the caller sees the dialog accepted.
void ManuscriptSearchDialog::_choose() {
    QListWidgetItem* item = list_->currentItem();
    if (!item) return;
    const int index = item->data(ROLE).toInt();
    if (index < 0 || index >= rows.size()) return;
    selected_result = rows[index];
    accept();
}

}  // namespace orvel
