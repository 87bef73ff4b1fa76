/*
 * Shows and edits a series of books kept in one JSON file that several books can share.
 * set_storage finds the file linked to the open book and _load reads it into two copies: the
 * document shown, and the base against which later changes on disk are detected. Button handlers
 * ask the user first and then pass a small change to _commit, which re-reads, compares, writes and
 * replaces both copies. After a successful commit the handler refreshes just the part of the page
 * it affected. Cards travel both ways: from the book into the series reference, and from the
 * reference back into the book's own storage.
 */
#include "app/core/number_format.h"
#include "app/ui/release/series_panel.h"

#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

using config::json_text;

namespace {

// The folder and kind roles share one number without clashing because they belong to different
// lists: the folder is set on items of book_list, kind and name on items of reference_list.
constexpr int kFolderRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

const QString kTitle = QStringLiteral("Серия");

QString text_of(const SeriesJson& map, const char* key) { return json_text(config::json_member(map, key)); }

// Recurring names of one kind: folded name -> (first spelling, books holding it).
using NameCounts = QMap<QString, QPair<QString, int>>;

// Called once per book, so the number grows by books and not by mentions. With "Анна" and "анна "
// in the first book the folded key is the same and counts once; "АННА" in the second book raises
// it to 2.
void count_names(NameCounts& counts, const QStringList& names) {
    QStringList seen;
    for (const QString& name : names) {
        const QString key = full_case_fold(name.trimmed());
        // Names that are blank after trimming are skipped, as is a name already met in this same
        // book. Without the second test, one book with a duplicate card would look like two books.
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.append(key);
        auto found = counts.find(key);
        if (found == counts.end()) {
            // The spelling of the first book that holds the name is kept for display; later books
            // raise the count but do not change the spelling.
            counts.insert(key, {name, 1});
        } else {
            ++found->second;
        }
    }
}

// Turns the counts into display lines, dropping names held by a single book.
QStringList recurring(const NameCounts& counts, const QString& label) {
    QList<QPair<QString, int>> kept;
    // Iterating a QMap yields its values, so each entry is the pair of spelling and book count;
    // the folded key is no longer needed here.
    for (const auto& entry : counts) {
        if (entry.second > 1) kept.append(entry);
    }
    // The map is ordered by folded key, while the user sees the original spellings, so the lines
    // are sorted again by what is displayed.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return code_point_less(a.first, b.first); });
    QStringList lines;
    for (const auto& [name, books] : kept)
        lines.append(
            QStringLiteral("%1 · %2 · в %3").arg(label, name, plural_count(books, u"книге", u"книгах", u"книгах")));
    return lines;
}

}  // namespace

// Builds the widgets first, then the connections, and ends with _clear so that the page starts in
// the same state as after a book without a series. The connections come after all widgets exist
// because the handlers use several of them at once.
SeriesPanel::SeriesPanel(QWidget* parent) : QWidget(parent) {
    QWidget* body = make_scrolling_body(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 12);
    column->addWidget(wrapped_label(QStringLiteral("СЕРИЯ КНИГ"), object_names::panelEyebrow));
    status_label = wrapped_label(QString(), object_names::contextHint);
    column->addWidget(status_label);
    auto* row = new FlowLayout();
    create_button = new CompactButton(icon("plus-light"), QStringLiteral("Создать серию"), body);
    open_button = new CompactButton(icon("folder-open-light"), QStringLiteral("Открыть серию"), body);
    row->addWidget(create_button);
    row->addWidget(open_button);
    column->addLayout(row);

    tab_widget = new QTabWidget(body);
    column->addWidget(tab_widget, 1);

    auto* books_page = new QWidget(tab_widget);
    auto* books = new QVBoxLayout(books_page);
    books->setContentsMargins(0, 10, 0, 0);
    add_book_button = new CompactButton(icon("book-open-light"), QStringLiteral("Добавить эту книгу"), books_page);
    books->addWidget(add_book_button);
    books->addWidget(plain_label(QStringLiteral("Книги серии (двойной щелчок — открыть)"), {}, books_page, true));
    book_list = new QListWidget(books_page);
    fit_list_to_width(book_list);
    books->addWidget(book_list, 1);
    remove_book_button = new CompactButton(icon("trash-light"), QStringLiteral("Убрать книгу из серии"), books_page);
    books->addWidget(remove_book_button);
    books->addWidget(plain_label(QStringLiteral("Общие заметки серии"), {}, books_page, true));
    notes_edit = new QPlainTextEdit(books_page);
    notes_edit->setPlaceholderText(QStringLiteral("Общие правила мира, сквозные тайны, порядок книг…"));
    books->addWidget(notes_edit, 1);
    save_notes_button = new CompactButton(icon("floppy-disk-light"), QStringLiteral("Сохранить общие заметки"), books_page);
    books->addWidget(save_notes_button);
    books->addWidget(plain_label(QStringLiteral("Повторяющиеся персонажи и места"), {}, books_page, true));
    recurring_list = new QListWidget(books_page);
    fit_list_to_width(recurring_list);
    books->addWidget(recurring_list);
    tab_widget->addTab(books_page, QStringLiteral("Книги"));

    auto* reference_page = new QWidget(tab_widget);
    auto* reference = new QVBoxLayout(reference_page);
    reference->setContentsMargins(0, 10, 0, 0);
    reference_hint = wrapped_label(QString(), object_names::contextHint);
    reference->addWidget(reference_hint);
    save_cards_button =
        new WrappingButton(icon("arrows-clockwise-light"), QStringLiteral("Сохранить карточки этой книги"), reference_page);
    reference->addWidget(save_cards_button);
    reference_list = new QListWidget(reference_page);
    fit_list_to_width(reference_list);
    reference->addWidget(reference_list, 1);
    reference->addWidget(plain_label(QStringLiteral("Карточка серии"), {}, reference_page, true));
    preview_edit = new QPlainTextEdit(reference_page);
    preview_edit->setReadOnly(true);
    preview_edit->setPlaceholderText(QStringLiteral("Выберите персонажа или место из справочника."));
    reference->addWidget(preview_edit, 1);
    auto* entry_row = new FlowLayout();
    copy_button = new CompactButton(icon("copy-light"), QStringLiteral("Скопировать в текущую книгу"), reference_page);
    remove_reference_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить из справочника"), reference_page);
    entry_row->addWidget(copy_button);
    entry_row->addWidget(remove_reference_button);
    reference->addLayout(entry_row);
    tab_widget->addTab(reference_page, QStringLiteral("Справочник"));
    fit_tabs_to_width(tab_widget);

    connect(create_button, &QPushButton::clicked, this, &SeriesPanel::_create_series);
    connect(open_button, &QPushButton::clicked, this, &SeriesPanel::_open_series);
    connect(add_book_button, &QPushButton::clicked, this, &SeriesPanel::_add_this_book);
    connect(remove_book_button, &QPushButton::clicked, this, &SeriesPanel::_remove_book);
    connect(save_notes_button, &QPushButton::clicked, this, &SeriesPanel::_save_notes);
    connect(save_cards_button, &QPushButton::clicked, this, &SeriesPanel::_save_cards);
    connect(copy_button, &QPushButton::clicked, this, &SeriesPanel::_copy_to_book);
    connect(remove_reference_button, &QPushButton::clicked, this, &SeriesPanel::_remove_reference);
    // Also fires when code moves the current row, not just on a click. _reload_reference relies on
    // this to fill the preview for the first card.
    connect(reference_list, &QListWidget::currentItemChanged, this, &SeriesPanel::_show_reference);
    // The folder is checked again at the double click because it may have been moved or deleted
    // since the list was built. The panel does not open the book itself; it emits the request for
    // a listener to act on.
    connect(book_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString folder = item->data(kFolderRole).toString();
        if (QFileInfo(folder).isDir()) emit project_requested(folder);
    });

    _clear();
}

// Picks the Russian noun form for a count. The numbers 11 to 14 are tested first, on the last two
// digits, because their last digit would otherwise choose the wrong form: 21 gives "карточка", 3
// gives "карточки", while 12 and 111 both give "карточек".
QString SeriesPanel::_card_word(int count) {
    const int hundreds = count % 100;
    if (hundreds >= 11 && hundreds <= 14) return QStringLiteral("карточек");
    if (count % 10 == 1) return QStringLiteral("карточка");
    if (count % 10 >= 2 && count % 10 <= 4) return QStringLiteral("карточки");
    return QStringLiteral("карточек");
}

// Path, document and base are dropped together, since _commit treats them as one state. The
// document must be empty before _reload_reference runs, because that call then shows the "no
// series" hint and leaves the card buttons disabled. The link stored in the book is not touched.
void SeriesPanel::_clear() {
    series_path.clear();
    document.reset();
    _base.reset();
    status_label->setText(QStringLiteral("Создайте серию или откройте существующий series.json"));
    book_list->clear();
    recurring_list->clear();
    notes_edit->clear();
    _reload_reference();
}

// Clearing comes before anything else so that no series of the previous book stays on the page
// when the new one has none, or when its file cannot be read. A null storage means no book is
// open: the page is emptied and disabled.
void SeriesPanel::set_storage(Storage* storage) {
    _storage = storage;
    _clear();
    setEnabled(storage != nullptr);
    if (!storage) return;
    const QString stored = storage->get_meta(QStringLiteral("series_file")).trimmed();
    // A relative link is resolved against the book's folder and an absolute one is used as it is.
    // For a book in /saga/one, a stored "../series.json" leads to /saga/series.json.
    const QString path = stored.isEmpty() ? QString() : QDir(storage->project_dir()).absoluteFilePath(stored);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        _load(path);
    } else {
        status_label->setText(QStringLiteral("Книга пока не входит в серию. Создайте серию или откройте series.json."));
    }
}

QString SeriesPanel::_series_name() const { return document ? text_of(*document, "name") : QString(); }

// Reads into a local first, so a file that fails to load leaves the series shown before it intact.
// Opening a series also links the current book to it, even if the book is not yet in the series'
// own list; _add_this_book makes that second entry.
void SeriesPanel::_load(const QString& path) {
    SeriesJson read;
    try {
        read = load_series(path);
    } catch (const UserError& error) {
        _prompter->warning(this, kTitle, QStringLiteral("Не удалось открыть файл серии:\n") + error.message());
        return;
    }
    series_path = QFileInfo(path).absoluteFilePath();
    // Both copies start equal. _commit later compares the file with the base to tell whether
    // somebody else wrote it in between.
    document = read;
    _base = read;
    // Must follow the assignment of the document, from which _series_name reads the name.
    status_label->setText(QStringLiteral("Серия: %1\nФайл: %2").arg(_series_name(), QDir::toNativeSeparators(series_path)));
    notes_edit->setPlainText(text_of(read, "notes"));
    if (_storage) {
        // Relative to the book, so a book and its series move together; absolute only when
        // they lie on different drives.
        const QString relative = QDir(_storage->project_dir()).relativeFilePath(series_path);
        // The result of the guard is not used: once it returns, the page goes on to show the
        // series whether or not the link was stored in the book.
        _prompter.guard(this, kTitle, [&] {
            _storage->set_meta(QStringLiteral("series_file"),
                               QDir::isAbsolutePath(relative) ? QDir::toNativeSeparators(series_path) : relative);
        });
    }
    reload();
}

// The change runs at most once, on a copy, and before this method returns; callers can therefore
// capture locals by reference and write results back through them. After true the lists are still
// the old ones, and the caller rebuilds those its change affects.
bool SeriesPanel::_commit(const std::function<void(SeriesJson&)>& change) {
    if (!document) return false;
    SeriesJson on_disk;
    try {
        on_disk = load_series(series_path);
    } catch (const UserError& error) {
        _prompter->warning(this, kTitle, QStringLiteral("Не удалось сохранить файл серии:\n") + error.message());
        return false;
    }
    // Contents are compared, not file times: a file rewritten with equal contents does not count
    // as changed.
    if (!_base || on_disk != *_base) {
        // The page moves over to the file's state as a whole, so that a repeated action starts
        // from an up-to-date base and passes the comparison next time.
        document = on_disk;
        _base = on_disk;
        notes_edit->setPlainText(text_of(on_disk, "notes"));
        reload();
        status_label->setText(
            QStringLiteral("Файл серии изменился в другой книге. Серия перечитана — повторите действие."));
        return false;
    }
    // Working on a copy keeps the document shown free of a change that never reached the disk.
    SeriesJson next = *document;
    change(next);
    try {
        save_series(series_path, next);
    } catch (const UserError& error) {
        _prompter->warning(this, kTitle, QStringLiteral("Не удалось сохранить файл серии:\n") + error.message());
        // After a failed write the file may not hold what the base says, so it is read again to
        // bring both copies in line with it. If that read fails too, the earlier document stays on
        // the page. The notes field is left alone here, so typed text is not lost along with the
        // failed save.
        try {
            document = load_series(series_path);
            _base = document;
        } catch (const UserError&) {
            // The warning above already names the trouble with the file.
        }
        reload();
        return false;
    }
    // Document and base advance together; if the base stayed behind, the next commit would take
    // this page's own write for a foreign one.
    document = next;
    _base = next;
    return true;
}

// Opens the summary of each listed book anew, so titles, word counts and recurring names are as
// current as this call. That also makes it the costlier refresh; handlers that touch just the
// cards call _reload_reference instead.
void SeriesPanel::reload() {
    book_list->clear();
    recurring_list->clear();
    if (document) {
        NameCounts characters;
        NameCounts locations;
        int number = 0;
        for (const SeriesJson& book : (*document)["books"]) {
            ++number;
            // Book paths in the file are resolved from the location of the series file, not from
            // the book that is open now.
            const QString folder = resolve_book_path(series_path, text_of(book, "path"));
            QString line;
            // A missing or unreadable book still gets a row, without contributing names. Skipping
            // it would shift the later rows, and _remove_book uses the row number as the index
            // into the book array.
            if (!QFileInfo(folder).isDir()) {
                line = QStringLiteral("%1. %2 · 0 слов · папка не найдена").arg(number).arg(QFileInfo(folder).fileName());
            } else {
                const BookSummary summary = book_summary(folder);
                if (!summary.readable) {
                    line = QStringLiteral("%1. %2 · книга не читается").arg(number).arg(QFileInfo(folder).fileName());
                } else {
                    line = QStringLiteral("%1. %2 · %3")
                               .arg(number)
                               .arg(summary.title, plural_count(summary.words, u"слово", u"слова", u"слов"));
                    count_names(characters, summary.characters);
                    count_names(locations, summary.locations);
                }
            }
            // Passing the list as parent appends the item at once, so rows follow the order of the
            // array.
            auto* item = new QListWidgetItem(line, book_list);
            item->setData(kFolderRole, folder);
        }
        const QStringList lines =
            recurring(characters, QStringLiteral("Персонаж")) + recurring(locations, QStringLiteral("Место"));
        recurring_list->addItems(lines.isEmpty() ? QStringList{QStringLiteral("Повторяющиеся имена пока не найдены")}
                                                 : lines);
    }
    _reload_reference();
}

// Rebuilds the card list, and resets the preview and both buttons by hand because the signal that
// normally does so is muted while the list is emptied.
void SeriesPanel::_reload_reference() {
    {
        // Emptying the list can change its current item and would run _show_reference halfway
        // through the rebuild. The block ends with this scope, before the list is filled, so that
        // selecting the first row below is heard again.
        const QSignalBlocker quiet(reference_list);
        reference_list->clear();
    }
    preview_edit->clear();
    copy_button->setEnabled(false);
    remove_reference_button->setEnabled(false);
    if (!document) {
        reference_hint->setText(QStringLiteral("Откройте или создайте серию, чтобы вести общий справочник."));
        return;
    }
    const auto pairs = series_reference(*document);
    for (const auto& [kind, entry] : pairs) {
        const QString source = text_of(entry, "source");
        // Just the last path segment is shown: a source of "../one" appears as "one". The full
        // text is kept for the preview.
        const QString shown_source = source.isEmpty() ? QStringLiteral("без источника")
                                                       : QDir::fromNativeSeparators(source).section(QLatin1Char('/'), -1);
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 · %2 · %3")
                .arg(kind == QLatin1String("characters") ? QStringLiteral("Персонаж") : QStringLiteral("Место"),
                     text_of(entry, "name"), shown_source),
            reference_list);
        // The item carries the kind and name that look the card up again, not the card itself, so
        // the preview reads from the current document.
        item->setData(kKindRole, kind);
        item->setData(kNameRole, text_of(entry, "name"));
    }
    reference_hint->setText(pairs.isEmpty()
                                ? QStringLiteral("Добавьте карточки текущей книги в общий справочник серии.")
                                : QStringLiteral("В справочнике %1 %2. Они хранятся рядом с series.json.")
                                      .arg(pairs.size())
                                      .arg(_card_word(int(pairs.size()))));
    // Triggers _show_reference, which fills the preview and enables the two buttons. With an empty
    // list they stay disabled.
    if (reference_list->count() > 0) reference_list->setCurrentRow(0);
}

// Looks the selected card up in the document by kind and name. The kind is written out as soon as
// an item is selected, even if the lookup then finds nothing; with no item or no document it is
// left untouched. Callers must test the returned value before using either.
std::optional<SeriesJson> SeriesPanel::_current_entry(QString* kind) const {
    const QListWidgetItem* item = reference_list->currentItem();
    if (!item || !document) return std::nullopt;
    const QString item_kind = item->data(kKindRole).toString();
    if (kind) *kind = item_kind;
    return find_series_reference(*document, item_kind, item->data(kNameRole).toString());
}

// Both buttons follow the lookup, not the selection, so they are enabled only for a card the
// document really holds.
void SeriesPanel::_show_reference() {
    const auto entry = _current_entry();
    copy_button->setEnabled(entry.has_value());
    remove_reference_button->setEnabled(entry.has_value());
    if (!entry) {
        preview_edit->clear();
        return;
    }
    // An entry was found, which implies a current item, so the pointer needs no check here.
    const QString kind = reference_list->currentItem()->data(kKindRole).toString();
    const QString source = text_of(*entry, "source");
    const QString stamp = shown_stamp(text_of(*entry, "updated_at"));
    const QString card = text_of(*entry, "card");
    preview_edit->setPlainText(
        (kind == QLatin1String("characters") ? QStringLiteral("ПЕРСОНАЖ") : QStringLiteral("МЕСТО")) +
        QStringLiteral(" / ") + text_of(*entry, "name") + QStringLiteral("\nИсточник: ") +
        (source.isEmpty() ? QStringLiteral("не указан") : source) + QStringLiteral("\nОбновлено: ") +
        (stamp.isEmpty() ? QStringLiteral("не указано") : stamp) + QStringLiteral("\n\n") +
        (card.isEmpty() ? QStringLiteral("Описание пока не заполнено.") : card));
}

// Each cancelled prompt ends the method before anything is written. The file is created on disk
// first and then opened through _load, which sets up the path and base that the commit in
// _add_this_book needs.
void SeriesPanel::_create_series() {
    if (!_storage) return;
    const auto name = _prompter->text(this, QStringLiteral("Новая серия"), QStringLiteral("Название серии:"));
    if (!name || name->trimmed().isEmpty()) return;
    // The dialog starts in the parent of the book's folder: for a book in /saga/one it offers
    // /saga, which places the series file beside the books.
    const QString start = QFileInfo(_storage->project_dir()).absolutePath();
    const auto folder = _prompter->folder(this, QStringLiteral("Папка серии"), start);
    if (!folder) return;
    const QString path = QDir(*folder).filePath(QStringLiteral("series.json"));
    if (QFileInfo::exists(path) &&
        !_prompter->question(this, QStringLiteral("Файл существует"), QStringLiteral("Заменить существующий series.json?"))) {
        return;
    }
    try {
        new_series(path, name->trimmed());
    } catch (const UserError& error) {
        _prompter->warning(this, kTitle, QStringLiteral("Не удалось сохранить файл серии:\n") + error.message());
        return;
    }
    _load(path);
    _add_this_book();
}

void SeriesPanel::_open_series() {
    const auto path = _prompter->open_file(this, QStringLiteral("Открыть серию"), QString(),
                                           QStringLiteral("Серия книг (series.json);;JSON (*.json)"));
    if (path) _load(*path);
}

// Duplicates are found by comparing path text exactly, which works because the new path is
// produced by the same function as the one stored on an earlier add.
void SeriesPanel::_add_this_book() {
    if (!_storage || !document) return;
    const QString path = portable_book_path(series_path, _storage->project_dir());
    for (const SeriesJson& book : (*document)["books"]) {
        if (text_of(book, "path") == path) {
            _prompter->information(this, kTitle, QStringLiteral("Эта книга уже добавлена."));
            return;
        }
    }
    // The full reload is needed since a new book changes the numbering and possibly the recurring
    // names. When the commit finds a changed file it reloads the page by itself, so nothing is
    // done here on false.
    if (_commit([&path](SeriesJson& next) { next["books"].push_back(SeriesJson{{"path", path.toStdString()}}); })) reload();
}

// The current row is -1 when nothing is selected. It is taken before the question, so the answer
// applies to the book selected when the button was pressed.
void SeriesPanel::_remove_book() {
    const int row = book_list->currentRow();
    if (!document || row < 0) return;
    if (!_prompter->question(this, QStringLiteral("Убрать книгу"),
                             QStringLiteral("Убрать книгу из серии? Сам проект не удалится."))) {
        return;
    }
    // The row is a valid index because a commit goes ahead only if the file still equals the base
    // the list was built from; the size test covers a row beyond the array.
    if (_commit([row](SeriesJson& next) {
            if (row < int(next["books"].size())) next["books"].erase(next["books"].begin() + row);
        })) {
        reload();
    }
}

// The text is taken out of the field before the commit, which may refill that field from the file.
// Empty notes are stored as empty text. No list depends on the notes, so just the status line
// changes.
void SeriesPanel::_save_notes() {
    if (!document) return;
    const QString notes = notes_edit->toPlainText().trimmed();
    if (_commit([&notes](SeriesJson& next) { next["notes"] = notes.toStdString(); })) {
        status_label->setText(QStringLiteral("Серия: %1 · заметки сохранены").arg(_series_name()));
    }
}

// Runs the merge twice: first on a throwaway copy to learn what would change, then inside the
// commit on the data really written. The book's cards are read once, so both runs merge the same
// input.
void SeriesPanel::_save_cards() {
    if (!_storage || !document) return;
    const auto cards = [](const StorageRows& rows) {
        QList<SeriesCard> result;
        for (const StorageRow& row : rows) result.append({row.text(QStringLiteral("name")), row.text(QStringLiteral("card"))});
        return result;
    };
    const QList<SeriesCard> characters = cards(_storage->characters());
    const QList<SeriesCard> locations = cards(_storage->locations());
    const QString source = portable_book_path(series_path, _storage->project_dir());
    // The trial copy is never stored; it serves to count additions and updates for the question.
    SeriesJson trial = *document;
    const SeriesSyncCounts counts = sync_series_reference(trial, characters, locations, source);
    if (counts.added == 0 && counts.updated == 0) {
        _prompter->information(this, QStringLiteral("Справочник серии"),
                               QStringLiteral("Все карточки уже совпадают со справочником (%1).").arg(counts.unchanged));
        return;
    }
    // Asks only when existing cards would be overwritten. New cards alone, for example 3 added and
    // 0 updated, go in without a question.
    if (counts.updated > 0 &&
        !_prompter->question(this, QStringLiteral("Обновить общий справочник?"),
                             QStringLiteral("Будет добавлено: %1\nБудет обновлено из этой книги: %2\n\nКарточки других "
                                            "книг не изменятся. Продолжить?")
                                 .arg(counts.added)
                                 .arg(counts.updated))) {
        return;
    }
    // Merged again into the file as it is at the save, so a stamp is written once.
    SeriesSyncCounts written;
    if (!_commit([&](SeriesJson& next) { written = sync_series_reference(next, characters, locations, source); })) return;
    _reload_reference();
    // Reports the counts of the merge that was saved, not those of the trial.
    status_label->setText(QStringLiteral("Серия: %1 · справочник обновлён: +%2, изменено %3")
                              .arg(_series_name())
                              .arg(written.added)
                              .arg(written.updated));
}

// Moves the selected card from the series into the open book. The series file is not written; the
// change goes to the book's storage.
void SeriesPanel::_copy_to_book() {
    QString kind;
    const auto entry = _current_entry(&kind);
    if (!_storage || !entry) return;
    const QString name = text_of(*entry, "name");
    const QString card = text_of(*entry, "card");
    const bool characters = kind == QLatin1String("characters");
    const std::optional<StorageRow> existing = characters ? _storage->find_character(name) : _storage->find_location(name);
    if (existing) {
        const QString book_name = existing->text(QStringLiteral("name"));
        // A match needs the same spelling of the name as well as the same text. A card found under
        // a different spelling still leads to the question, and a replacement then writes the
        // spelling of the series.
        if (book_name == name && existing->text(QStringLiteral("card")).trimmed() == card) {
            _prompter->information(this, QStringLiteral("Справочник серии"), QStringLiteral("Карточка в книге уже совпадает."));
            return;
        }
        if (!_prompter->question(this, QStringLiteral("Заменить карточку в книге?"),
                                 QStringLiteral("В этой книге уже есть карточка %1 «%2».\nЗаменить её версией из общего "
                                                "справочника?")
                                     .arg(characters ? QStringLiteral("персонажа") : QStringLiteral("места"), book_name))) {
            return;
        }
    }
    // Exactly one of the four conditions holds, since they cover the combinations of "already in
    // the book" and "is a character". An update keeps the id of the existing row.
    const bool done = _prompter.guard(this, QStringLiteral("Карточка не скопирована"), [&] {
        if (existing && characters) _storage->update_character(existing->id(), name, card);
        if (existing && !characters) _storage->update_location(existing->id(), name, card);
        if (!existing && characters) _storage->add_character(name, card);
        if (!existing && !characters) _storage->add_location(name, card);
    });
    if (!done) return;
    // Emitted only after the book was changed, so a listener that re-reads the cards of this kind
    // finds the new text.
    emit reference_applied(kind);
    status_label->setText(QStringLiteral("Серия: %1 · «%2» скопировано в книгу").arg(_series_name(), name));
}

// Kind and name are copied before the question and the commit, so the removal does not depend on
// the selection staying the same while the dialog is open.
void SeriesPanel::_remove_reference() {
    QString kind;
    const auto entry = _current_entry(&kind);
    if (!entry) return;
    const QString name = text_of(*entry, "name");
    if (!_prompter->question(this, QStringLiteral("Удалить из справочника?"),
                             QStringLiteral("Удалить «%1» только из общего справочника серии?\nКарточки в книгах "
                                            "останутся без изменений.")
                                 .arg(name))) {
        return;
    }
    // Books and recurring names do not depend on the reference, so rebuilding the card part is
    // enough and spares reading each book again.
    if (_commit([&](SeriesJson& next) { remove_series_reference(next, kind, name); })) _reload_reference();
}

}  // namespace orvel
