/*
 * Lets the author fill in a book's publication card, checks its text for an age label and legal
 * risks, links to publishing platforms and asks the AI for a publication plan. set_storage binds a
 * book and loads the card; saving writes the card back and then runs the checks, which read the
 * book from storage. The plan is asked for on a worker thread, one at a time, and its answer
 * returns to the panel through signals. A binding number tells whether the answer still belongs to
 * the bound book. Without a storage the save, check and AI buttons are disabled.
 */
#include "app/ui/release/publication_panel.h"

#include "app/ai/ai_client.h"
#include "app/core/storage.h"
#include "app/product/product.h"
#include "app/services/release/publication_checks.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/worker.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace orvel {

// Suggestions rather than a closed set: the combo box is editable, and _write_card stores whatever
// text it holds.
const QStringList PublicationPanel::GENRES{
    QStringLiteral("Роман"),          QStringLiteral("Фэнтези"),           QStringLiteral("Фантастика"),
    QStringLiteral("Детектив"),       QStringLiteral("Триллер"),           QStringLiteral("Любовный роман"),
    QStringLiteral("Детская книга"),  QStringLiteral("Подростковая проза"), QStringLiteral("Нон-фикшн"),
    QStringLiteral("Учебная литература"), QStringLiteral("Поэзия"),       QStringLiteral("Другое"),
};

namespace {

const QString kAgeKey = QStringLiteral("age_rating");

}  // namespace

PublicationPanel::PublicationPanel(config::Settings& settings, AIClient& ai, QWidget* parent)
    : QWidget(parent), _settings(settings), _ai(ai) {
    QWidget* body = make_scrolling_body(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 18);
    column->setSpacing(9);

    column->addWidget(wrapped_label(QStringLiteral("ПУБЛИКАЦИЯ И ЗАКОН"), object_names::panelEyebrow));
    column->addWidget(wrapped_label(QStringLiteral("Подготовьте карточку книги, найдите площадку и получите "
                                                   "предварительную возрастную и правовую проверку. Это помощник, а не "
                                                   "заключение юриста."),
                                    object_names::contextHint));

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    genre_combo = new QComboBox(body);
    fit_combo_to_width(genre_combo);
    // Also needed for loading: in an editable box setCurrentText shows any stored genre, while a
    // fixed list would ignore one it does not contain.
    genre_combo->setEditable(true);
    genre_combo->addItems(GENRES);
    reader_edit = new QLineEdit(body);
    reader_edit->setPlaceholderText(QStringLiteral("Для кого эта книга"));
    keep_placeholder_readable(reader_edit);
    annotation_edit = new QPlainTextEdit(body);
    annotation_edit->setMaximumHeight(110);
    annotation_edit->setPlaceholderText(QStringLiteral("Короткая аннотация для магазина"));
    form->addRow(QStringLiteral("Жанр:"), genre_combo);
    form->addRow(QStringLiteral("Читатель:"), reader_edit);
    form->addRow(QStringLiteral("Аннотация:"), annotation_edit);
    column->addLayout(form);

    rights_check = new WrappingCheckBox(QStringLiteral("Я имею права на текст, цитаты и изображения"), body);
    column->addWidget(rights_check);

    auto* actions = new FlowLayout();
    save_button = new WrappingButton(icon("floppy-disk-light"), QStringLiteral("Сохранить данные"), body);
    check_button = new WrappingButton(icon("shield-check-light"), QStringLiteral("Проверить возраст и риски"), body);
    connect(save_button, &QPushButton::clicked, this, &PublicationPanel::_save_metadata);
    // A direct connection would pass the button's `checked` flag, false here, as replace_label and
    // so keep an old label. The lambda leaves the argument at its default.
    connect(check_button, &QPushButton::clicked, this, [this] { run_check(); });
    actions->addWidget(save_button);
    actions->addWidget(check_button);
    column->addLayout(actions);

    result_list = new QListWidget(body);
    result_list->setWordWrap(true);
    fit_list_to_width(result_list);
    result_list->setMinimumHeight(190);
    column->addWidget(result_list);

    column->addWidget(wrapped_label(QStringLiteral("ГДЕ ПУБЛИКОВАТЬ"), object_names::panelEyebrow));
    for (const product::Platform& platform : product::PLATFORMS) {
        auto* button = new QPushButton(icon("arrow-square-out-light"), platform.name, body);
        button->setToolTip(platform.suits + QStringLiteral(". Подходит: ") + platform.genres);
        // The handler keeps its own link, because the loop's reference is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, link = platform.link] {
            if (!_prompter->open_url(QUrl(link))) {
                _prompter->warning(this, QStringLiteral("Публикация"),
                                   QStringLiteral("Не удалось открыть ссылку %1 в браузере.").arg(link));
            }
        });
        platform_buttons.append(button);
        column->addWidget(button);
    }

    ai_button = new WrappingButton(icon("robot-light"), QStringLiteral("ИИ: составить план публикации"), body);
    connect(ai_button, &QPushButton::clicked, this, &PublicationPanel::_run_ai_plan);
    column->addWidget(ai_button);
    plan_edit = new QPlainTextEdit(body);
    plan_edit->setReadOnly(true);
    plan_edit->setMinimumHeight(180);
    plan_edit->setPlaceholderText(QStringLiteral("Здесь появится план публикации."));
    column->addWidget(plan_edit);

    // Has to come last: it uses the buttons, the list and the plan field created above. It puts
    // the panel into its state without a book.
    set_storage(nullptr);
}

// _worker is set from the request for a plan until its thread has finished. The worker is a child
// of the panel, and Qt aborts the program when a QThread is destroyed while still running, so it
// must be released before the base destructor deletes the children.
PublicationPanel::~PublicationPanel() {
    // Waiting would hold the window for as long as the service takes.
    if (_worker) _worker->release_when_finished();
}

void PublicationPanel::set_storage(Storage* storage) {
    _storage = storage;
    // Makes any plan still under way stale. One asked for under binding 3 no longer matches once
    // another book makes it 4, and its text is dropped.
    ++_binding;
    _check_pending = false;
    save_button->setEnabled(storage != nullptr);
    check_button->setEnabled(storage != nullptr);
    // A plan for the previous book may still be running, and a second one cannot start beside it.
    ai_button->setEnabled(storage != nullptr && !_worker);
    if (!storage) {
        result_list->clear();
        plan_edit->clear();
        return;
    }
    const QString genre = storage->get_meta(QStringLiteral("book_genre"), QStringLiteral("Роман"));
    genre_combo->setCurrentText(genre);
    reader_edit->setText(storage->get_meta(QStringLiteral("target_audience")));
    annotation_edit->setPlainText(storage->get_meta(QStringLiteral("book_annotation")));
    // Only the exact word "yes" ticks the box; _write_card stores an empty value for an unticked
    // one.
    rights_check->setChecked(storage->get_meta(QStringLiteral("rights_confirmed")) == QLatin1String("yes"));
    // The checks read the whole book: a page out of sight runs them once it is shown. A book
    // without a label gets the one found at once, as every opening has stored it.
    if (isVisible() || storage->get_meta(kAgeKey).trimmed().isEmpty()) {
        // False keeps a label that is already stored and fills in a missing one.
        run_check(false);
    } else {
        result_list->clear();
        _check_pending = true;
    }
}

// Runs the checks that set_storage put off. run_check drops the flag first, so hiding and showing
// the panel again does not read the whole book a second time.
void PublicationPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_check_pending) _prompter.guard(this, QStringLiteral("Проверка не выполнена"), [this] { run_check(false); });
}

// Fills the list in a fixed order: the label with its reason, the legal risks, then the checklist.
// With replace_label the fresh rating overwrites the stored one; without it the rating is stored
// just when the label is blank, and the list may show a rating that differs from the stored label.
void PublicationPanel::run_check(bool replace_label) {
    _check_pending = false;
    // Cleared before the test for a storage, so that a panel without a book shows no old results.
    result_list->clear();
    if (!_storage) return;
    const QString text = _storage->all_text();
    const AgeResult age = classify_age(text);
    if (replace_label || _storage->get_meta(kAgeKey).trimmed().isEmpty()) {
        // When the label cannot be stored the checks stop here and the list stays empty.
        if (!_prompter.guard(this, QStringLiteral("Маркировка не сохранена"),
                             [&] { _storage->set_meta(kAgeKey, age.rating); })) {
            return;
        }
    }
    const QString signals_text = age.matches.isEmpty() ? QStringLiteral("нет") : age.matches.join(QStringLiteral(", "));
    result_list->addItem(QStringLiteral("Предварительная маркировка: %1\nПричина: %2. Сигналы: %3.")
                             .arg(age.rating, age.reason, signals_text));
    for (const LegalRisk& risk : legal_risks(text)) result_list->addItem(risk.law + QLatin1Char('\n') + risk.advice);
    // Comes after the label is stored, since the checklist is built from the storage and not from
    // `age`.
    for (const ChecklistItem& item : publication_checklist(*_storage)) {
        result_list->addItem((item.ready ? QStringLiteral("Готово") : QStringLiteral("Нужно сделать")) +
                             QStringLiteral(" · ") + item.label);
    }
}

// Requires a bound storage, which both callers test first. The result is false when the write
// failed, and the callers then go no further.
bool PublicationPanel::_write_card() {
    return _prompter.guard(this, QStringLiteral("Данные не сохранены"), [this] {
        _storage->set_meta(QStringLiteral("book_genre"), genre_combo->currentText());
        _storage->set_meta(QStringLiteral("target_audience"), reader_edit->text().trimmed());
        _storage->set_meta(QStringLiteral("book_annotation"), annotation_edit->toPlainText().trimmed());
        _storage->set_meta(QStringLiteral("rights_confirmed"), rights_check->isChecked() ? QStringLiteral("yes") : QString());
    });
}

void PublicationPanel::_save_metadata() {
    if (!_storage) return;
    // The checks replace the stored label and read the card from storage, so they follow a
    // successful write.
    if (_write_card()) run_check();
}

void PublicationPanel::_run_ai_plan() {
    // The button alone is not relied on: a call while a worker exists would overwrite the pointer
    // to it.
    if (!_storage || _worker) return;
    if (!_write_card()) return;
    run_check();
    const QString title = _storage->get_meta(QStringLiteral("title"), QStringLiteral("Без названия"));
    // One arg() call with four values fills all the places in a single pass, so a title containing
    // "%2" is kept as typed. Chained calls would put the genre into it.
    const QString user =
        QStringLiteral("Книга: %1. Жанр: %2. Аудитория: %3. Аннотация: %4.\n\n")
            .arg(title, genre_combo->currentText(), reader_edit->text().trimmed(), annotation_edit->toPlainText().trimmed()) +
        QStringLiteral("Составь практический план публикации на русском языке: подготовка файла, обложка, возрастная "
                       "маркировка, выбор между ЛитРес Авторы, Ridero, Author.Today и Литнет, модерация, цена, "
                       "продвижение и контроль отзывов. Не выдавай юридическое заключение и явно укажи, что правила "
                       "площадок нужно перепроверить.");
    // This text also serves as a marker: a stale answer clears the field only if it still reads
    // exactly so. Both literals must stay the same.
    plan_edit->setPlainText(QStringLiteral("ИИ готовит план…"));
    ai_button->setEnabled(false);

    // The settings are read here, on the GUI thread; the worker only uses this copy.
    const AIClient client = _ai.frozen();
    const quint64 asked_for = _binding;
    // The job holds copies of the client and the prompt and touches no member of the panel, which
    // belongs to the GUI thread.
    _worker = new Worker(
        [client, user] { return QVariant(client.ask(QStringLiteral("Ты помощник независимого автора по публикации книги."),
                                                    user, 1800)); },
        this);
    // Shared by success and failure, so an error for a book no longer bound is dropped just like a
    // plan.
    const auto answer = [this, asked_for](const QString& text) {
        if (asked_for == _binding) {
            _ai_done(text);
        } else if (plan_edit->toPlainText() == QStringLiteral("ИИ готовит план…")) {
            // The plan was for a book that is no longer bound.
            plan_edit->clear();
        }
        ai_button->setEnabled(_storage != nullptr);
    };
    // With `this` as the context the handlers run on the panel's thread and are disconnected when
    // the panel is destroyed.
    connect(_worker, &Worker::done, this, answer);
    connect(_worker, &Worker::failed, this,
            [answer](const QString& error) { answer(QStringLiteral("Не удалось получить план: ") + error); });
    // Compares with the captured pointer so as not to clear a newer worker. deleteLater is needed
    // because the object is still sending this signal.
    connect(_worker, &QThread::finished, this, [this, worker = _worker] {
        if (_worker == worker) _worker = nullptr;
        worker->deleteLater();
        ai_button->setEnabled(_storage != nullptr);
    });
    // Started after all the connections are made, so that a quick answer is not missed.
    _worker->start();
}

// Receives a plan or an error message alike, once the binding number has matched.
void PublicationPanel::_ai_done(const QString& text) {
    plan_edit->setPlainText(with_short_runs(text));
    ai_button->setEnabled(_storage != nullptr && !_worker);
}

}  // namespace orvel
