/*
 * Builds the modal form for a new book and turns its fields into a folder path and a profile. The
 * constructor creates the widgets, accept() decides whether the input will do, and the caller then
 * reads project_dir() and profile(), which compute their results from the widgets at the moment of
 * the call. Messages and the folder picker go through prompter(), so the code runs the same with a
 * borrowed prompter or its own one. Nothing here creates the folder.
 */
#include "app/ui/window/new_project_dialog.h"

#include "app/core/number_format.h"
#include "app/ui/page/labels.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/page/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Suggestions only: the genre field is editable, so profile() may return text that is not listed,
// or an empty genre. The first entry is the one preselected.
const char* const GENRES[] = {"Роман",   "Фэнтези",        "Фантастика", "Детектив",  "Мистика",
                              "Любовный роман", "Повесть", "Рассказы",   "Нон-фикшн", "Другое"};

QString documents_folder() { return QDir(QDir::homePath()).filePath(QStringLiteral("Documents")); }

}  // namespace

// The result is a suggestion for the folder field and is not made unique. If a book already lives
// there, accept() refuses it later.
QString proposed_project_folder(const QString& last_project) {
    // cleanPath drops a trailing slash, which matters below: "/books/First/" becomes
    // "/books/First", whose parent is "/books", so the proposal is "/books/Новая книга" and not a
    // folder inside the last book.
    const QString last = QDir::cleanPath(QDir::fromNativeSeparators(last_project.trimmed()));
    if (!last_project.trimmed().isEmpty()) {
        return QDir::toNativeSeparators(QDir(QFileInfo(last).absolutePath()).filePath(QStringLiteral("Новая книга")));
    }
    return QDir::toNativeSeparators(QDir(documents_folder()).filePath(QStringLiteral("ORVEL/Новая книга")));
}

// The prompter is borrowed and must outlive the dialog. Widgets are created without a parent; the
// dialog becomes their owner once their layouts join the main one, so the public field pointers
// are valid as long as the dialog is.
NewProjectDialog::NewProjectDialog(const QString& start_dir, QWidget* parent, Prompter* prompter)
    : QDialog(parent), prompter_(prompter) {
    setObjectName(object_names::newProjectDialog);
    setWindowTitle(QStringLiteral("Новая книга"));
    setModal(true);
    setMinimumWidth(620);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 26, 28, 24);
    layout->setSpacing(16);
    layout->addWidget(wrapped_label(QStringLiteral("Подготовим книгу к первой сцене"), object_names::welcomeTitle));
    layout->addWidget(wrapped_label(QStringLiteral("Основные данные попадут в проект и экспорт. Всё можно изменить позже."),
                                    object_names::welcomeSubtitle));

    auto* form = new QFormLayout;
    form->setVerticalSpacing(12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // The starting folder is shown as given; it is made absolute only when project_dir() reads the
    // field.
    folder_edit = new QLineEdit(start_dir);
    folder_edit->setPlaceholderText(QStringLiteral("Папка, где будет храниться книга"));
    browse_button = new QToolButton;
    browse_button->setIcon(icon("folder-open-light"));
    browse_button->setToolTip(QStringLiteral("Выбрать папку проекта"));
    browse_button->setFixedWidth(42);
    connect(browse_button, &QToolButton::clicked, this, &NewProjectDialog::browse);
    auto* folder_row = new QHBoxLayout;
    folder_row->setContentsMargins(0, 0, 0, 0);
    folder_row->addWidget(folder_edit, 1);
    folder_row->addWidget(browse_button);
    form->addRow(QStringLiteral("Папка проекта"), folder_row);

    title_edit = new QLineEdit;
    title_edit->setPlaceholderText(QStringLiteral("Рабочее название"));
    form->addRow(QStringLiteral("Название"), title_edit);

    author_edit = new QLineEdit;
    author_edit->setPlaceholderText(QStringLiteral("Имя или псевдоним"));
    form->addRow(QStringLiteral("Автор"), author_edit);

    genre_combo = new QComboBox;
    genre_combo->setEditable(true);
    // A typed genre stays what it is: no completion into a listed one, no new list entry.
    genre_combo->setInsertPolicy(QComboBox::NoInsert);
    // Must follow setEditable(true), which creates the line edit together with a default
    // completer; a combo box without a line edit has no completer to clear.
    genre_combo->setCompleter(nullptr);
    for (const char* genre : GENRES) genre_combo->addItem(QString::fromUtf8(genre));
    genre_combo->setCurrentIndex(0);
    form->addRow(QStringLiteral("Жанр"), genre_combo);

    structure_combo = new QComboBox;
    for (const journey::StructurePreset& preset : journey::STRUCTURE_PRESETS) {
        // The label is what the author sees, the id travels as item data and is what profile()
        // returns.
        structure_combo->addItem(preset.label, preset.id);
    }
    structure_combo->setCurrentIndex(0);
    form->addRow(QStringLiteral("Стартовая структура"), structure_combo);

    goal_spin = new QSpinBox;
    // Set before the value: a new spin box stops at 99 and would clamp the default goal. The step
    // applies to the arrows only, so a typed goal may be any whole number within the range.
    goal_spin->setRange(0, MAX_GOAL);
    goal_spin->setSingleStep(GOAL_STEP);
    goal_spin->setSuffix(QStringLiteral(" слов"));
    // The noun has to agree with the number, so the suffix is rebuilt on each change. The
    // connection is made before setValue below, so the default goal already gets its form from
    // here.
    connect(goal_spin, &QSpinBox::valueChanged, goal_spin, [spin = goal_spin](int value) {
        spin->setSuffix(u' ' + plural_form(value, u"слово", u"слова", u"слов"));
    });
    // Shown in place of the number and suffix at the minimum, 0, which therefore stands for no
    // goal.
    goal_spin->setSpecialValueText(QStringLiteral("Не задан"));
    goal_spin->setValue(DEFAULT_GOAL);
    form->addRow(QStringLiteral("Ориентир по объёму"), goal_spin);

    deadline_check = new QCheckBox(QStringLiteral("Планировать срок"));
    // addMonths keeps the date valid: from 31 October it lands on the last day of February.
    deadline_edit = new QDateEdit(QDate::currentDate().addMonths(4));
    deadline_edit->setCalendarPopup(true);
    deadline_edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // toggled fires only on a change, so the state matching the unchecked box is set by hand.
    deadline_edit->setEnabled(false);
    connect(deadline_check, &QCheckBox::toggled, deadline_edit, &QWidget::setEnabled);
    auto* deadline_row = new QHBoxLayout;
    deadline_row->setContentsMargins(0, 0, 0, 0);
    deadline_row->addWidget(deadline_check);
    deadline_row->addWidget(deadline_edit, 1);
    form->addRow(QStringLiteral("Срок"), deadline_row);

    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox;
    create_button = buttons->addButton(QStringLiteral("Создать книгу"), QDialogButtonBox::AcceptRole);
    create_button->setObjectName(object_names::primaryAction);
    create_button->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // Leads to the override below, so the button cannot close the dialog without the checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &NewProjectDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewProjectDialog::reject);
    layout->addWidget(buttons);

    title_edit->setFocus();
}

// Defined here because the header only declares Prompter, and unique_ptr needs the complete type
// to delete it.
NewProjectDialog::~NewProjectDialog() = default;

// A prompter given by the caller wins; otherwise one is made on first use and kept for later
// questions.
Prompter& NewProjectDialog::prompter() {
    if (prompter_) return *prompter_;
    if (!own_prompter_) own_prompter_ = std::make_unique<QtPrompter>();
    return *own_prompter_;
}

// A blank field gives an empty string, which accept() reads as no folder chosen. A relative path
// is resolved against the working directory, and "/books/a/../novel/" becomes "/books/novel".
QString NewProjectDialog::project_dir() const {
    const QString text = folder_edit->text().trimmed();
    if (text.isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(text)).absoluteFilePath());
}

// Checks nothing itself: before a successful accept() the title may still be empty.
journey::ProjectProfile NewProjectDialog::profile() const {
    journey::ProjectProfile result;
    result.title = title_edit->text().trimmed();
    result.author = author_edit->text().trimmed();
    result.genre = genre_combo->currentText().trimmed();
    result.goal_words = goal_spin->value();
    // Year first, unlike the format on screen; an empty string means no deadline, whatever date
    // the disabled field shows.
    result.deadline = deadline_check->isChecked() ? deadline_edit->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
    result.structure = structure_combo->currentData().toString();
    return result;
}

void NewProjectDialog::accept() {
    if (title_edit->text().trimmed().isEmpty()) {
        prompter().warning(this, QStringLiteral("Нужное поле"), QStringLiteral("Укажите рабочее название книги."));
        title_edit->setFocus();
        return;
    }
    const QString folder = project_dir();
    if (folder.isEmpty()) {
        prompter().warning(this, QStringLiteral("Нужное поле"), QStringLiteral("Выберите папку проекта."));
        folder_edit->setFocus();
        return;
    }
    // Tested before asking about a book inside, so that question is put only for a directory or a
    // path that does not exist yet.
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        prompter().warning(this, QStringLiteral("Не папка"), QStringLiteral("Указанный путь не является папкой."));
        return;
    }
    // Keeps a new book from being set up over an existing one. A directory that holds other files
    // but no book passes.
    if (journey::holds_project(folder)) {
        prompter().warning(this, QStringLiteral("Здесь уже есть книга"),
                           QStringLiteral("Откройте существующий проект или выберите другую папку."));
        return;
    }
    QDialog::accept();
}

void NewProjectDialog::browse() {
    const QString text = folder_edit->text().trimmed();
    const QString start = text.isEmpty() ? documents_folder() : text;
    // An empty result means the picker was cancelled, and the typed folder stays. Native
    // separators are for display; project_dir() converts them back.
    if (const auto chosen = prompter().folder(this, QStringLiteral("Папка для новой книги"), start)) {
        folder_edit->setText(QDir::toNativeSeparators(*chosen));
    }
}

}  // namespace orvel
