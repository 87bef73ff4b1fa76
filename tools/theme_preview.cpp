// Renders a sample studio window in each workspace theme to PNG files, so the
// themes can be looked at without a display:
//   QT_QPA_PLATFORM=offscreen build/orvel_theme_preview [output folder]

#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/theme/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

using namespace orvel;
namespace names = orvel::object_names;

namespace {

// Sets the object name that style sheets select by, and returns the widget with its own type, so a
// new expression can be wrapped in place without a cast.
template <typename W>
W* named(W* widget, QLatin1StringView name) {
    widget->setObjectName(name);
    return widget;
}

// The label has no parent yet; the layout it is added to hands it to the widget that owns the
// layout.
QLabel* label(const QString& text, QLatin1StringView name) {
    return named(new QLabel(text), name);
}

QToolButton* tool_button(icons::IconName glyph, const QString& text, QLatin1StringView name = {}) {
    auto* button = new QToolButton;
    button->setIcon(icon(glyph));
    button->setToolTip(text);
    // An empty name leaves the button without an object name, so only rules for its class apply.
    if (!name.isEmpty())
        button->setObjectName(name);
    return button;
}

// Returns a panel without a parent; the dock that receives it through setWidget() becomes its
// owner. The same holds for studio_panel().
QWidget* project_panel() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(label(QStringLiteral("КНИГА"), names::panelEyebrow));
    auto* search = named(new QLineEdit, names::projectSearch);
    search->setPlaceholderText(QStringLiteral("Поиск по книге"));
    layout->addWidget(search);
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    for (const QString& chapter : {QStringLiteral("Глава 1. Дорога"), QStringLiteral("Глава 2. Город")}) {
        // An item built with a parent adds itself to it, so no separate insert call is needed. Two
        // chapters with two scenes make the four scenes that the fixed statistics text below
        // names.
        auto* item = new QTreeWidgetItem(tree, {chapter});
        item->setIcon(0, icon("folder-open-light"));
        for (int i = 1; i <= 2; ++i) {
            auto* scene = new QTreeWidgetItem(item, {QStringLiteral("Сцена %1").arg(i)});
            scene->setIcon(0, icon("file-text-light"));
        }
    }
    // Works on the items that exist now, so it has to follow the loop.
    tree->expandAll();
    // The second scene of the first chapter, the one that the breadcrumb and title of the editor
    // surface show as open.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    // The stretch factor gives the tree all the spare height, and the other rows keep their
    // natural size.
    layout->addWidget(tree, 1);
    layout->addWidget(label(QStringLiteral("2 главы · 4 сцены · 12 480 слов"), names::projectStats));
    auto* buttons = new QHBoxLayout;
    for (icons::IconName glyph : {icons::IconName("folder-plus-light"), icons::IconName("file-plus-light"),
                                  icons::IconName("arrow-up-light"), icons::IconName("arrow-down-light"),
                                  icons::IconName("trash-light")}) {
        auto* button = named(new QPushButton, names::treeToolButton);
        button->setIcon(icon(glyph));
        buttons->addWidget(button);
    }
    // Takes up the rest of the row, so the buttons stay together at the left.
    buttons->addStretch();
    layout->addLayout(buttons);
    return panel;
}

// light_page chooses the colours of the manuscript page alone; the heading labels and the format
// bar around it follow the application theme.
QWidget* editor_surface(bool light_page) {
    auto* surface = named(new QWidget, names::editorSurface);
    auto* layout = new QVBoxLayout(surface);
    layout->addWidget(label(QStringLiteral("Книга › Глава 1 › Сцена 2"), names::breadcrumbLabel));
    layout->addWidget(label(QStringLiteral("Глава 1. Дорога"), names::chapterKicker));
    layout->addWidget(label(QStringLiteral("Сцена 2. Переправа"), names::sceneTitle));
    auto* rule = named(new QFrame, names::titleRule);
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);

    auto* bar = named(new QFrame, names::editorFormatBar);
    auto* bar_layout = new QHBoxLayout(bar);
    auto* style = named(new QComboBox, names::blockStyleSelect);
    style->addItem(QStringLiteral("Обычный текст"));
    bar_layout->addWidget(style);
    for (icons::IconName glyph : {icons::IconName("text-bolder-light"), icons::IconName("text-italic-light"),
                                  icons::IconName("text-underline-light")}) {
        auto* button = tool_button(glyph, QString(), names::formatButton);
        // Has to be set before a button can be checked: setChecked() does nothing on a button that
        // is not checkable.
        button->setCheckable(true);
        bar_layout->addWidget(button);
    }
    // Counts the items of the bar: the style list is 0, bold 1, italic 2, underline 3, so italic
    // is shown pressed. Anything inserted before it shifts the index, and a widget of another type
    // there would make the cast null.
    qobject_cast<QToolButton*>(bar_layout->itemAt(2)->widget())->setChecked(true);
    auto* separator = named(new QFrame, names::formatSeparator);
    separator->setFrameShape(QFrame::VLine);
    bar_layout->addWidget(separator);
    bar_layout->addWidget(tool_button("text-align-left-light", QString(), names::formatButton));
    bar_layout->addWidget(tool_button("list-bullets-light", QString(), names::formatButton));
    bar_layout->addStretch();
    layout->addWidget(bar);

    // The editor paints its page from a page palette with a sheet of its own.
    const EditorProfile page = editor_profile(light_page ? u"white" : u"archive");
    auto* editor = named(new QTextEdit, names::manuscriptEditor);
    // The id in the selector must spell the same name that the widget was given above, or the rule
    // will not match. One arg() call fills the four places together: page, text, selection, and a
    // text colour worked out from the selection colour. Qt substitutes another font if PT Serif is
    // not installed, which changes the picture.
    editor->setStyleSheet(QStringLiteral("QTextEdit#manuscriptEditor { background: %1; color: %2; "
                                         "selection-background-color: %3; selection-color: %4; "
                                         "font-family: 'PT Serif'; font-size: 14pt; }")
                              .arg(page.background.toString(), page.foreground.toString(),
                                   page.selection.toString(), contrast_text(page.selection.toString())));
    // The double line break leaves an empty paragraph before the line of speech.
    editor->setPlainText(QStringLiteral(
        "Паром отошёл от берега, когда туман ещё лежал на воде. Анна стояла у борта и считала "
        "огни на том берегу — их было семь, как и обещал старик.\n\n«Успеем до рассвета?» — спросила она."));
    layout->addWidget(editor, 1);
    return surface;
}

QWidget* studio_panel() {
    auto* panel = new QWidget;
    auto* layout = new QHBoxLayout(panel);
    auto* nav = named(new QListWidget, names::studioNav);
    // Wide enough for the 56-pixel items set below, with a little room for the list's frame.
    nav->setFixedWidth(64);
    int row = 0;
    for (icons::IconName glyph : {icons::IconName("squares-four-light"), icons::IconName("user-light"),
                                  icons::IconName("map-pin-light"), icons::IconName("calendar-light"),
                                  icons::IconName("chart-line-light")}) {
        auto* item = new QListWidgetItem(nav);
        auto* button = tool_button(glyph, QString(), names::studioNavButton);
        button->setCheckable(true);
        // The counter is 0 for the first button and 1 to 4 for the others, so one section appears
        // chosen.
        button->setChecked(row++ == 0);
        button->setIconSize(QSize(22, 22));
        // The list sizes its rows from the item and not from the widget placed on it, so without
        // this hint the button could be cut off.
        item->setSizeHint(QSize(56, 40));
        // The item must already belong to the list, which its constructor saw to; the list then
        // takes ownership of the button.
        nav->setItemWidget(item, button);
    }
    layout->addWidget(nav);

    // A plain widget with one column, not a stacked one: everything below is visible at the same
    // time, so one picture covers many named styles.
    auto* stack = named(new QWidget, names::dashboardSurface);
    auto* column = new QVBoxLayout(stack);
    auto* group = named(new QComboBox, names::studioGroupSelect);
    group->addItem(QStringLiteral("Обзор книги"));
    column->addWidget(group);
    column->addWidget(label(QStringLiteral("Прогресс, цели и следующий шаг"), names::studioGroupHint));
    column->addWidget(label(QStringLiteral("Переправа"), names::dashboardTitle));
    column->addWidget(label(QStringLiteral("Роман · черновик"), names::dashboardSubtitle));

    auto* card = named(new QFrame, names::dashboardCard);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->addWidget(label(QStringLiteral("12 480"), names::dashboardMetric));
    card_layout->addWidget(label(QStringLiteral("слов в рукописи"), names::dashboardMetricLabel));
    auto* progress = new QProgressBar;
    // The bar keeps its default range of 0 to 100, so this fills 42 percent of it.
    progress->setValue(42);
    card_layout->addWidget(progress);
    column->addWidget(card);

    auto* next = named(new QFrame, names::nextAction);
    auto* next_layout = new QVBoxLayout(next);
    next_layout->addWidget(label(QStringLiteral("СЛЕДУЮЩИЙ ШАГ"), names::nextActionKicker));
    next_layout->addWidget(label(QStringLiteral("Допишите сцену 3"), names::nextActionTitle));
    next_layout->addWidget(label(QStringLiteral("До цели главы осталось 900 слов."), names::contextHint));
    auto* action = named(new QPushButton(QStringLiteral("Открыть сцену")), names::primaryAction);
    action->setIcon(icon("arrow-right-light"));
    next_layout->addWidget(action);
    column->addWidget(next);

    // This label and the next two show the comment and suggestion styles, with a replacement that
    // differs from the original by one word.
    auto* quote = label(QStringLiteral("«огни на том берегу»"), names::commentQuote);
    column->addWidget(quote);
    column->addWidget(label(QStringLiteral("их было семь"), names::suggestionOriginal));
    column->addWidget(label(QStringLiteral("их было восемь"), names::suggestionReplacement));

    // Puts a checked box, a named button, a plain one and a disabled one side by side, so their
    // states can be compared in one picture.
    auto* row_layout = new QHBoxLayout;
    auto* check = new QCheckBox(QStringLiteral("Живая вычитка"));
    check->setChecked(true);
    row_layout->addWidget(check);
    auto* find = named(new QPushButton(QStringLiteral("Найти")), names::searchCenterFind);
    row_layout->addWidget(find);
    auto* plain = new QPushButton(QStringLiteral("Отмена"));
    row_layout->addWidget(plain);
    auto* disabled = new QPushButton(icon("lock-key-light"), QStringLiteral("Недоступно"));
    disabled->setEnabled(false);
    row_layout->addWidget(disabled);
    column->addLayout(row_layout);

    auto* palette = named(new QListWidget, names::paletteList);
    for (const QString& entry : {QStringLiteral("Тема: Кастовир"), QStringLiteral("Тема: Бумага и киноварь")})
        new QListWidgetItem(icon("palette-light"), entry, palette);
    // Makes the first entry current, so the picture shows a selected row next to an unselected
    // one.
    palette->setCurrentRow(0);
    // Without a limit the list would claim much more height than its two entries need.
    palette->setMaximumHeight(130);
    column->addWidget(palette);
    column->addStretch();
    layout->addWidget(stack, 1);
    return panel;
}

// Builds the whole window from the three parts above. The docks, toolbar and central widget become
// its children, so the caller owns just the window and deleting it frees the rest.
QMainWindow* sample_window(const ThemeProfile& profile) {
    auto* window = new QMainWindow;
    window->setWindowTitle(QStringLiteral("ORVEL — %1").arg(profile.label));
    auto* toolbar = named(new QToolBar, names::mainToolbar);
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(20, 20));
    auto* brand = named(new QToolButton, names::brandButton);
    brand->setText(QStringLiteral("ORVEL"));
    toolbar->addWidget(brand);
    toolbar->addAction(icon("floppy-disk-light"), QStringLiteral("Сохранить"));
    toolbar->addAction(icon("magnifying-glass-light"), QStringLiteral("Поиск"));
    toolbar->addSeparator();
    toolbar->addAction(icon("export-light"), QStringLiteral("Экспорт"));
    toolbar->addAction(icon("sparkle-light"), QStringLiteral("Помощник"));
    // addAction() returns the new action, which is disabled at once to show how the toolbar draws
    // that state.
    toolbar->addAction(icon("gear-light"), QStringLiteral("Настройки"))->setEnabled(false);
    toolbar->addWidget(label(QStringLiteral("Черновик сохранён"), names::saveStateLabel));
    window->addToolBar(toolbar);

    auto* left = named(new QDockWidget(QStringLiteral("Книга")), names::projectDock);
    left->setWidget(project_panel());
    window->addDockWidget(Qt::LeftDockWidgetArea, left);
    auto* right = named(new QDockWidget(QStringLiteral("Студия")), names::studioDock);
    right->setWidget(studio_panel());
    window->addDockWidget(Qt::RightDockWidgetArea, right);

    // Themes built on the light base get the light page; any other base gets the dark-theme
    // choice, "archive" in editor_surface().
    window->setCentralWidget(editor_surface(profile.base == u"light"));
    window->statusBar()->showMessage(QStringLiteral("Тема: %1 · 12 480 слов").arg(profile.label));
    window->resize(1400, 860);
    // Comes after resize(), because the docks share out the width the window has at that moment.
    // Of 1400 pixels they ask for 260 and 480, which leaves about 660 for the editor, less the
    // separators.
    window->resizeDocks({left, right}, {260, 480}, Qt::Horizontal);
    return window;
}

}  // namespace

// Writes one picture per theme and prints its path. The exit code is 0 when all were written and 1
// at the first folder or file that fails; pictures saved before that stay on disk.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The argument is decoded with the system's local encoding. A relative folder, the default
    // included, is taken from the current working directory.
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("theme-preview");
    // mkpath() also succeeds when the folder already exists, so the tool can be run again into the
    // same place.
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(out_dir));
        return 1;
    }
    for (const ThemeProfile& profile : THEME_PROFILES) {
        // Applied before the window is built, because the helpers fetch their icons while they
        // create the widgets.
        apply_theme(app, profile.id.toString());
        QMainWindow* window = sample_window(profile);
        window->show();
        // There is no event loop here, so the pending show and layout events are handled by hand
        // before the picture is taken.
        QApplication::processEvents();
        // The theme's id makes the file name, so a second run replaces the pictures of the first.
        const QString path = QDir(out_dir).filePath(QStringLiteral("theme-%1.png").arg(profile.id));
        // The .png ending selects the format, and save() reports failure through its result.
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        // Removed before the next round, so the next apply_theme() does not have to restyle a
        // finished window.
        delete window;
    }
    return 0;
}
