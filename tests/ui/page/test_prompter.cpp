// The studio's own prompter: the multi-line input gives back what was typed, line breaks kept.

#include "app/ui/page/prompter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestPrompter : public QObject {
    Q_OBJECT

private slots:
    void multiline_text_data();
    void multiline_text();
};

void TestPrompter::multiline_text_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("answered");
    QTest::newRow("several lines") << QStringLiteral("  Первая строка\n\nтретья  ") << true << true;
    QTest::newRow("empty text is an answer") << QString() << true << true;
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
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), QStringLiteral("начало"));
        edit->setPlainText(typed);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    orvel::QtPrompter prompter;
    const std::optional<QString> result =
        prompter.multiline_text(nullptr, QStringLiteral("Новая заметка"), QStringLiteral("Текст:"), QStringLiteral("начало"));
    QCOMPARE(title, QStringLiteral("Новая заметка"));
    QCOMPARE(label, QStringLiteral("Текст:"));
    QCOMPARE(result.has_value(), answered);
    if (answered) QCOMPARE(*result, typed);
}

QTEST_MAIN(TestPrompter)
#include "test_prompter.moc"
