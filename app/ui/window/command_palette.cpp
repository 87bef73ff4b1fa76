/*
 * Scores the palette's entries against the typed words, lists the matches best first and keeps the
 * one the author picks. The constructor prepares lower-cased search data once; after that each
 * change of the field or the section box runs `_filter`, which refills the list from scratch.
 * Every row carries its entry's index in `_entries`, by which the size cache, `_run` and
 * `shown_titles` find the entry again, so `_entries` and the parallel `_titles` must keep their
 * order while the dialog lives.
 */
#include "app/ui/window/command_palette.h"

#include "app/ui/page/labels.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

// A value is compared exactly with an entry's `section`, so an entry whose section is not in this
// table is listed only under "all".
const std::array<CommandPalette::Section, 9> CommandPalette::SECTIONS{{
    {"Все", "all"},
    {"Разделы", "Разделы"},
    {"Рукопись", "Рукопись"},
    {"Сюжет", "Сюжет"},
    {"Мир", "Мир"},
    {"Редактура", "Редактура"},
    {"Оформление", "Оформление"},
    {"Выпуск", "Выпуск"},
    {"Действия", "Действия"},
}};

namespace {

// Lower-cased, split at any white space (Unicode's too: a no-break space in a title or a query
// separates words as a plain one does).
QStringList words_of(const QString& text) {
    // `simplified` turns each run of white space into one plain space, so one separator is enough;
    // blank text gives an empty list.
    return text.simplified().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Adds one penalty per token, taken from its strongest match, so the tests must run from strict to
// loose. Title and tokens must already be lower-cased. For the title "новая сцена", "новая" costs
// 2 and "сцена" 5, so both together score 7, while "цена" alone costs 9. No tokens give 0, which
// matches everything.
std::optional<int> score_of(const QString& title, const QStringList& title_words, const QString& search_text,
                            const QStringList& tokens) {
    int score = 0;
    for (const QString& token : tokens) {
        if (title == token) {
            score += 0;
        } else if (title.startsWith(token)) {
            score += 2;
        } else if (std::any_of(title_words.begin(), title_words.end(),
                               [&](const QString& word) { return word.startsWith(token); })) {
            score += 5;
        } else if (title.contains(token)) {
            score += 9;
        } else if (search_text.contains(token)) {
            // A token found in the title was caught above, so this is a hit in the hint, section
            // or keywords.
            score += 15;
        } else {
            return std::nullopt;
        }
    }
    return score;
}

// Sizes the rows once per opening. A row's size depends only on its entry's text and the
// list's width, while the list asks again for every row after every keystroke: with a
// thousand word-wrapped rows that measuring was most of a keystroke's time.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The entry's index fills the upper 32 bits, the row's width and the viewport's 16 bits
        // each: entry 3 at widths 600 and 580 gives (3 << 32) | (600 << 16) | 580. The row number
        // would not do, since filtering puts other entries in the same row.
        const quint64 key = (quint64(index.data(Qt::UserRole).toUInt()) << 32) |
                            (quint64(quint16(option.rect.width())) << 16) | quint16(list_->viewport()->width());
        auto found = sizes_.constFind(key);
        if (found == sizes_.constEnd()) found = sizes_.insert(key, QStyledItemDelegate::sizeHint(option, index));
        return *found;
    }

private:
    QListWidget* list_;
    // Mutable because `sizeHint` is const. Nothing is removed from it; it goes with the delegate,
    // which the list deletes as its parent.
    mutable QHash<quint64, QSize> sizes_;
};

}  // namespace

CommandPalette::CommandPalette(QList<PaletteEntry> entries, QWidget* parent)
    : QDialog(parent), _entries(std::move(entries)) {
    _titles.reserve(_entries.size());
    for (PaletteEntry& entry : _entries) {
        // Replaces whatever the caller put in `search_text`. The joining spaces keep a token,
        // which has no white space, from matching across two fields.
        entry.search_text =
            QStringList{entry.title, entry.hint, entry.section, entry.keywords}.join(QLatin1Char(' ')).toLower();
        _titles.append({entry.title.toLower(), words_of(entry.title)});
    }
    setObjectName(object_names::commandPalette);
    setWindowTitle(QStringLiteral("Навигатор ORVEL"));
    setMinimumSize(720, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(10);

    auto* eyebrow = new QLabel(QStringLiteral("НАВИГАТОР ORVEL"), this);
    eyebrow->setObjectName(object_names::paletteEyebrow);
    auto* title = new QLabel(QStringLiteral("Найти и открыть"), this);
    title->setObjectName(object_names::paletteTitle);
    auto* subtitle = new QLabel(QStringLiteral("Команды, разделы студии и материалы текущего проекта в одном поиске."), this);
    subtitle->setObjectName(object_names::paletteSubtitle);
    subtitle->setWordWrap(true);
    layout->addWidget(eyebrow);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(4);

    search = new QLineEdit(this);
    search->setObjectName(object_names::paletteSearch);
    search->setClearButtonEnabled(true);
    search->setPlaceholderText(QStringLiteral("Сцена, герой, правка, экспорт…"));
    section = new QComboBox(this);
    section->setObjectName(object_names::paletteSection);
    section->setAccessibleName(QStringLiteral("Раздел навигатора"));
    for (const Section& choice : SECTIONS) section->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(search, 1);
    row->addWidget(section);
    layout->addLayout(row);

    count_label = new QLabel(this);
    count_label->setObjectName(object_names::paletteCount);
    layout->addWidget(count_label);
    empty_label = new QLabel(QStringLiteral("Ничего не найдено. Измените запрос или раздел."), this);
    empty_label->setObjectName(object_names::emptyStateHint);
    empty_label->setAlignment(Qt::AlignCenter);
    empty_label->setWordWrap(true);
    layout->addWidget(empty_label);
    list = new QListWidget(this);
    list->setObjectName(object_names::paletteList);
    list->setAlternatingRowColors(false);
    list->setWordWrap(true);
    list->setItemDelegate(new RowDelegate(list));
    // A scroll bar that came and went would change the width and measure every row twice;
    // batches let the first rows show while the rest are laid out between keystrokes.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(60);
    layout->addWidget(list, 1);

    // Connected only now: filling the section box moves its current index from -1 to 0, which
    // would call `_filter` before the list exists.
    connect(search, &QLineEdit::textChanged, this, &CommandPalette::_filter);
    connect(search, &QLineEdit::returnPressed, this, &CommandPalette::_run);
    connect(section, &QComboBox::currentIndexChanged, this, &CommandPalette::_filter);
    connect(list, &QListWidget::itemActivated, this, &CommandPalette::_run);
    search->installEventFilter(this);
    _filter();
    search->setFocus();
}

// Works out the title's words afresh, where `_filter` uses the stored ones. `entry.search_text`
// must already be filled, or only title matches count.
std::optional<int> CommandPalette::_score(const PaletteEntry& entry, const QStringList& tokens) {
    return score_of(entry.title.toLower(), words_of(entry.title), entry.search_text, tokens);
}

void CommandPalette::_filter() {
    const QStringList tokens = words_of(search->text());
    const QString chosen = section->currentData().toString();
    QList<std::pair<int, int>> ranked;  // score, position
    for (int i = 0; i < _entries.size(); ++i) {
        if (chosen != QLatin1String("all") && !chosen.isEmpty() && _entries[i].section != chosen) continue;
        if (const auto score = score_of(_titles[i].title, _titles[i].words, _entries[i].search_text, tokens))
            ranked.append({*score, i});
    }
    // Pairs compare by score, then by position, so equal scores keep the order the entries came
    // in: (5, 0), (2, 3), (5, 1) lists entries 3, 0, 1.
    std::stable_sort(ranked.begin(), ranked.end());
    list->clear();
    for (const auto& [score, index] : ranked) {
        const PaletteEntry& entry = _entries[index];
        QString head = entry.section.toUpper();
        if (!entry.badge.isEmpty()) head += QStringLiteral("  ·  ") + entry.badge;
        QString text = head + QLatin1Char('\n') + entry.title;
        if (!entry.hint.isEmpty()) text += QLatin1Char('\n') + entry.hint;
        // Rows are plain text; tool tips would render markup, and hints carry the book's own text.
        // Filled before it joins the list: its size is looked up by the entry it carries.
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, index);
        item->setData(Qt::AccessibleTextRole, entry.title + QStringLiteral(". ") + entry.hint);
        item->setToolTip(plain_tool_tip(entry.hint));
        list->addItem(item);
    }
    // Makes the best match current, so Enter runs it without an arrow key.
    if (list->count() > 0) list->setCurrentRow(0);
    count_label->setText(QStringLiteral("Найдено: %1").arg(list->count()));
    empty_label->setVisible(list->count() == 0);
    list->setVisible(list->count() > 0);
}

void CommandPalette::_run() {
    QListWidgetItem* item = list->currentItem();
    if (!item) return;
    // The choice is stored before `accept`, so that code reacting to the acceptance finds it in
    // place.
    selected_entry = _entries[item->data(Qt::UserRole).toInt()];
    selected = selected_entry->callback;
    accept();
}

QStringList CommandPalette::shown_titles() const {
    QStringList titles;
    for (int row = 0; row < list->count(); ++row) titles << _entries[list->item(row)->data(Qt::UserRole).toInt()].title;
    return titles;
}

// Takes Up and Down even at the ends: Up on row 0 asks for -1, is clamped to 0 and still returns
// true. An empty list returns false and leaves the key to the usual handling.
bool CommandPalette::_move(int key) {
    if (list->count() == 0 || (key != Qt::Key_Down && key != Qt::Key_Up)) return false;
    const int row = list->currentRow() + (key == Qt::Key_Down ? 1 : -1);
    list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
    return true;
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search && event->type() == QEvent::KeyPress && _move(static_cast<QKeyEvent*>(event)->key())) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Gets the keys that the focused child did not take; those `_move` refuses go on to QDialog, where
// Escape closes the dialog.
void CommandPalette::keyPressEvent(QKeyEvent* event) {
    if (_move(event->key())) return;
    QDialog::keyPressEvent(event);
}

}  // namespace orvel
