// The studio's own prompter: the multi-line input gives back what was typed, line breaks kept;
// input dialogs show their whole title; boxes and buttons carry the studio's line icons.

#include "app/ui/page/prompter.h"
#include "app/ui/theme/studio_style.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Each prompter call below blocks in a modal event loop, so a case first queues a zero timer whose
// lambda plays the user, then makes the call. Nothing runs the loop in between, so the lambda
// fires with the dialog already open. It writes to locals by reference, and the case reads them
// once the call has returned.
class TestPrompter : public QObject {
    Q_OBJECT

private slots:
    void multiline_text_data();
    void multiline_text();
    void input_dialog_shows_its_whole_title_data();
    void input_dialog_shows_its_whole_title();
    void message_boxes_carry_line_icons();
    // Must stay last: Qt Test runs the slots in declaration order, and this one replaces the style
    // of the whole application.
    void studio_style_draws_no_stock_pictures();
};

void TestPrompter::multiline_text_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("answered");
    // The outer spaces and the blank line would show up any trimming or joining of lines.
    QTest::newRow("several lines") << QStringLiteral("  Первая строка\n\nтретья  ") << true << true;
    // Accepting an empty field has to give an optional that holds an empty string, which a caller
    // can tell from a cancel.
    QTest::newRow("empty text is an answer") << QString() << true << true;
    // The text is still typed before Cancel is pressed, so the row proves that it is dropped.
    QTest::newRow("cancelled") << QStringLiteral("не сохранять") << false << false;
}

void TestPrompter::multiline_text() {
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(bool, answered);
    QString title;
    QString label;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        label = dialog->labelText();
        // A QPlainTextEdit is present only when the input dialog is in its multi-line mode; a
        // single-line field would fail here.
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        QVERIFY(edit);
        // The starting text is checked before setPlainText replaces it, as nothing after that
        // could show it.
        QCOMPARE(edit->toPlainText(), QStringLiteral("начало"));
        edit->setPlainText(typed);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    orvel::QtPrompter prompter;
    const std::optional<QString> result =
        prompter.multiline_text(nullptr, QStringLiteral("Новая заметка"), QStringLiteral("Текст:"), QStringLiteral("начало"));
    // Both strings were filled in by the lambda. If it stopped early they are still empty and
    // these comparisons fail.
    QCOMPARE(title, QStringLiteral("Новая заметка"));
    QCOMPARE(label, QStringLiteral("Текст:"));
    QCOMPARE(result.has_value(), answered);
    // The optional may be read only when it holds a value, so the cancelled row ends with the
    // check above.
    if (answered) QCOMPARE(*result, typed);
}

// The kind picks both the prompter method to call and the editor widget to look for. The long
// titles test the fit to the title, the short one the minimum width.
void TestPrompter::input_dialog_shows_its_whole_title_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("text") << "text" << QStringLiteral("Переименовать главу «Возвращение домой»");
    QTest::newRow("password") << "password" << QStringLiteral("Защитить проект паролем от чужих глаз");
    QTest::newRow("item") << "item" << QStringLiteral("Переместить сцену в другую главу книги");
    QTest::newRow("integer") << "integer" << QStringLiteral("Ежедневная цель по количеству слов");
    QTest::newRow("short title") << "text" << QStringLiteral("Имя");
}

void TestPrompter::input_dialog_shows_its_whole_title() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    int width = 0;
    int title_width = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        width = dialog->width();
        // The title is measured in the dialog's own font made bold, while the dialog still exists;
        // the comparison waits until it has closed.
        QFont bold = dialog->font();
        bold.setBold(true);
        title_width = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle());
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) QVERIFY(button->icon().isNull());
        QWidget* input = nullptr;
        // The editor is looked up by its exact kind because a spin box contains a line edit of its
        // own: a search for QLineEdit would find that inner field instead.
        if (kind == QLatin1String("item")) input = dialog->findChild<QComboBox*>();
        else if (kind == QLatin1String("integer")) input = dialog->findChild<QSpinBox*>();
        else input = dialog->findChild<QLineEdit*>();
        QVERIFY(input);
        // Only the two text kinds are typed into; the list and the number keep their starting
        // value. The letters travel as the text of the key events, so no key code is needed for
        // Cyrillic.
        if (kind == QLatin1String("text") || kind == QLatin1String("password")) {
            for (const QChar ch : QStringLiteral("Ночь"))
                QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        // Return accepts the dialog from within the editor, which ends the blocking call below.
        QTest::keyClick(input, Qt::Key_Return);
    });
    orvel::QtPrompter prompter;
    bool answered = false;
    if (kind == QLatin1String("text")) {
        answered = prompter.text(nullptr, title, QStringLiteral("Название:")) == QStringLiteral("Ночь");
    } else if (kind == QLatin1String("password")) {
        answered = prompter.password(nullptr, title, QStringLiteral("Пароль:")) == QStringLiteral("Ночь");
    } else if (kind == QLatin1String("item")) {
        // The starting index counts from zero, so accepting the untouched list with 1 gives the
        // second entry.
        answered = prompter.item(nullptr, title, QStringLiteral("Глава:"), {QStringLiteral("Первая"), QStringLiteral("Вторая")},
                                 1) == QStringLiteral("Вторая");
    } else {
        // 500 is the starting value and 0 to 10000 the range; Return hands the 500 back unchanged.
        answered = prompter.integer(nullptr, title, QStringLiteral("Слов:"), 500, 0, 10000) == 500;
    }
    QVERIFY(answered);
    QVERIFY(width >= orvel::MIN_INPUT_DIALOG_WIDTH);
    // The title, and the window's icon and three frame buttons beside it.
    QVERIFY2(width >= title_width + 3 * 24, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(title_width)));
}

void TestPrompter::message_boxes_carry_line_icons() {
    // Without this flag the case could pass with no box shown, since a bare false from question()
    // is also what Escape gives.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->icon(), QMessageBox::Question);
        // Qt gives the icon label of a message box this object name; it is the only handle on the
        // picture actually shown.
        auto* sign = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        QVERIFY(sign && !sign->pixmap().isNull());
        // The line glyph: a picture of one colour on a clear ground, not the stock round one.
        const QImage picture = sign->pixmap().toImage();
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(box->buttons().size(), 2);
        for (QAbstractButton* button : box->buttons()) QVERIFY(button->icon().isNull());
        // Escape counts as a refusal, so question() must return false.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    orvel::QtPrompter prompter;
    QVERIFY(!prompter.question(nullptr, QStringLiteral("Удалить сцену?"), QStringLiteral("Сцена уйдёт в корзину.")));
    QVERIFY(seen);
}

void TestPrompter::studio_style_draws_no_stock_pictures() {
    orvel::StudioStyle style;
    // Button boxes ask the style for this hint when they make their standard buttons; 0 means text
    // alone.
    QCOMPARE(style.styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    const QList<std::pair<QStyle::StandardPixmap, QString>> pictures{
        {QStyle::SP_DialogYesButton, "check-light"},      {QStyle::SP_DialogOkButton, "check-light"},
        {QStyle::SP_DialogNoButton, "x-light"},           {QStyle::SP_DialogCancelButton, "x-light"},
        {QStyle::SP_MessageBoxWarning, "warning-light"},  {QStyle::SP_MessageBoxQuestion, "question-light"},
        {QStyle::SP_MessageBoxInformation, "info-light"}, {QStyle::SP_MessageBoxCritical, "warning-circle-light"},
        {QStyle::SP_TrashIcon, "trash-light"},           {QStyle::SP_DialogSaveButton, "floppy-disk-light"}};
    // Icons are compared by name, so a renamed glyph has to be changed in this table too. Yes and
    // OK share one glyph, as do No and Cancel.
    for (const auto& [standard, name] : pictures) QCOMPARE(style.standardIcon(standard).name(), name);
    // Any button box the studio makes under it (the application's style; the last case here):
    // words only.
    QApplication::setStyle(new orvel::StudioStyle);
    // Created after the style is set, so that the button box takes its hints from the new style.
    // The application owns that style object, and the dialog owns the box.
    QDialog plain;
    auto* later = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, &plain);
    for (QAbstractButton* button : later->buttons()) QVERIFY(button->icon().isNull());
}

QTEST_MAIN(TestPrompter)
#include "test_prompter.moc"
