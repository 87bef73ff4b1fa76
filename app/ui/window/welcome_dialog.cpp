/*
 * Builds the start dialog as one column of buttons, recent books above the ways to get a book, and
 * records which one was clicked. Every book and choice button ends in `choose`, which stores the
 * result and accepts the dialog; the last button rejects it and stores nothing. The caller
 * therefore reads the result fields once the dialog has closed.
 */
#include "app/ui/window/welcome_dialog.h"

#include "app/ui/page/labels.h"
#include "app/ui/theme/object_names.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One fixed button: `id` is the value reported in `choice`, the other two are its lines of text.
struct Choice {
    const char* id;
    const char* caption;
    const char* hint;
};

// UTF-8 literals; the order is the order shown.
constexpr Choice CHOICES[] = {
    {"new", "Создать новую книгу", "Название, автор, жанр, цель и первая сцена — за один шаг."},
    {"open", "Открыть существующую", "Папка, где уже лежит ваша книга (файл book.db)."},
    {"import", "Импортировать рукопись", "DOCX, TXT, Markdown, FB2 или EPUB; исходный файл не изменится."},
    {"restore", "Восстановить из пакета или копии", "ZIP-пакет передачи или файл из папки backups."},
    {"device", "Открыть с телефона или другого ПК", "Единый файл проекта ORVEL (*.orvel.json)."},
};

// Button texts are not markup, but "&" marks a shortcut: a title like "Война & мир" would
// lose its ampersand and steal Alt+М.
QString button_text(const QString& text) {
    QString out = text;
    // "Война & мир" becomes "Война && мир", which the button draws with a single ampersand and no
    // shortcut.
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

}  // namespace

QStringList WelcomeDialog::offered_choices() {
    // Every way to get a book is offered.
    return {QStringLiteral("new"), QStringLiteral("open"), QStringLiteral("import"), QStringLiteral("restore"),
            QStringLiteral("device")};
}

WelcomeDialog::WelcomeDialog(QWidget* parent, const QList<journey::RecentProject>& recent_projects)
    : QDialog(parent) {
    setModal(true);
    setWindowTitle(QStringLiteral("ORVEL — Кастовир"));
    setMinimumWidth(560);

    // Installed on the dialog at once, so each addWidget below also makes the dialog the parent
    // and owner of a widget created without one.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 24, 26, 20);
    layout->setSpacing(10);

    layout->addWidget(wrapped_label(QStringLiteral("С чего начнём?"), object_names::welcomeTitle));
    layout->addWidget(wrapped_label(QStringLiteral("Вернитесь к последней книге или начните новую. Рукописи "
                                                   "по-прежнему хранятся только в ваших папках."),
                                    object_names::welcomeSubtitle));
    layout->addSpacing(8);

    // With no recent books the heading is left out too, not shown over an empty space.
    if (!recent_projects.isEmpty()) {
        auto* caption = new QLabel(QStringLiteral("ПОСЛЕДНИЕ КНИГИ"));
        caption->setObjectName(object_names::panelEyebrow);
        layout->addWidget(caption);
        // `mid` copes with a short list: five books give the first three, two give both.
        for (const journey::RecentProject& book : recent_projects.mid(0, RECENT_SHOWN)) {
            auto* button = new QPushButton(button_text(book.title));
            button->setObjectName(object_names::recentProjectButton);
            button->setToolTip(plain_tool_tip(book.path));
            // The handler runs long after this loop, when `book` no longer refers to anything, so
            // it captures its own copy of the path.
            const QString path = book.path;
            connect(button, &QPushButton::clicked, this, [this, path] { choose(QStringLiteral("recent"), path); });
            layout->addWidget(button);
            recent_buttons.append(button);
        }
        layout->addSpacing(6);
    }

    const QStringList offered = offered_choices();
    for (const Choice& item : CHOICES) {
        const QString id = QString::fromLatin1(item.id);
        // A button needs its id in both lists: CHOICES gives the text and the order, `offered`
        // only filters. An id present in just one of them shows nothing.
        if (!offered.contains(id)) continue;
        // These literals skip `button_text` because none contains "&"; a new one that does must
        // double it.
        auto* button = new QPushButton(QString::fromUtf8(item.caption) + QLatin1Char('\n') + QString::fromUtf8(item.hint));
        button->setObjectName(object_names::welcomeButton);
        button->setMinimumHeight(58);
        button->setProperty("choice", id);
        connect(button, &QPushButton::clicked, this, [this, id] { choose(id); });
        layout->addWidget(button);
        choice_buttons.append(button);
    }

    layout->addSpacing(6);
    layout->addWidget(wrapped_label(QStringLiteral("Подсказки: F1 — подробная справка, Ctrl+K — все команды в одном списке."),
                                    object_names::welcomeSubtitle));
    later_button = new QPushButton(QStringLiteral("Позже"));
    connect(later_button, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(later_button, 0, Qt::AlignRight);
}

void WelcomeDialog::choose(const QString& value, const QString& path) {
    // Both results are set before `accept`, which closes the dialog and lets its caller go on to
    // read them. For anything but a recent book the path defaults to empty.
    choice = value;
    project_path = path;
    accept();
}

}  // namespace orvel
