// Where the studio's file dialogs start when the caller names no folder.

#include "app/ui/page/prompter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using orvel::StartFolders;

class TestStartFolders : public QObject {
    Q_OBJECT

private slots:
    void start_folder_data();
    void start_folder();
};

void TestStartFolders::start_folder_data() {
    QTest::addColumn<QString>("remembered");  // picked before for kind "epub", relative to the scratch folder
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");  // "~" = home; "@" = the scratch folder
    QTest::newRow("nothing chosen yet") << "" << "epub" << "" << "~";
    QTest::newRow("suggested name, nothing chosen yet") << "" << "epub" << "Книга.epub" << "~/Книга.epub";
    QTest::newRow("last folder of that kind") << "Выгрузки/старая.epub" << "epub" << "" << "@/Выгрузки";
    QTest::newRow("suggested name in the last folder") << "Выгрузки/старая.epub" << "epub" << "Книга.epub"
                                                       << "@/Выгрузки/Книга.epub";
    QTest::newRow("another kind starts at home") << "Выгрузки/старая.epub" << "docx" << "" << "~";
    QTest::newRow("a folder named by the caller wins") << "Выгрузки/старая.epub" << "epub" << "/srv/книги"
                                                       << "/srv/книги";
    QTest::newRow("a vanished folder falls back to home") << "Пропавшая/старая.epub" << "epub" << "" << "~";
    QTest::newRow("a picked folder keeps its neighbours in view") << "Выгрузки/Книга" << "epub" << "" << "@/Выгрузки";
}

void TestStartFolders::start_folder() {
    QFETCH(QString, remembered);
    QFETCH(QString, kind);
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QTemporaryDir scratch;
    QVERIFY(QDir(scratch.path()).mkpath("Выгрузки"));
    // The working folder is never where a dialog starts.
    QTemporaryDir working;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));

    StartFolders folders;
    if (!remembered.isEmpty()) folders.remember("epub", QDir(scratch.path()).filePath(remembered));
    expected.replace(QRegularExpression("^~"), QDir::homePath()).replace(QRegularExpression("^@"), scratch.path());
    const QString start = folders.start_for(kind, dir);
    QDir::setCurrent(before);
    QCOMPARE(start, expected);
}

QTEST_GUILESS_MAIN(TestStartFolders)
#include "test_start_folders.moc"
