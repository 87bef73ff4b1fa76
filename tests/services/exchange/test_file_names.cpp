/*
 * Checks default export names against a table of titles and endings, then one full path. Qt Test
 * fills the table through the _data slot and runs default_names once per row. The rows pin
 * underscores in place of forbidden characters and line breaks, «Книга» for an absent or blank
 * title, and dots left untouched.
 */
#include "app/services/exchange/file_names.h"

#include <QtTest>

using namespace orvel;

class TestFileNames : public QObject {
    Q_OBJECT

private slots:
    void default_names_data();
    void default_names();
    void default_path_is_beside_the_project();
};

void TestFileNames::default_names_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Северный ветер" << ".docx" << "Северный ветер.docx";
    QTest::newRow("nine characters") << "a<b>c:d\"e/f\\g|h?i*j" << ".epub" << "a_b_c_d_e_f_g_h_i_j.epub";
    QTest::newRow("absent") << QString() << "_для_редактора.zip" << "Книга_для_редактора.zip";
    QTest::newRow("blank") << "   " << ".txt" << "Книга.txt";
    QTest::newRow("line break") << "Том 1\nНачало" << ".fb2" << "Том 1_Начало.fb2";
    QTest::newRow("dots kept") << "..Эпилог." << ".md" << "..Эпилог..md";
}

void TestFileNames::default_names() {
    QFETCH(QString, title);
    QFETCH(QString, ending);
    QFETCH(QString, name);
    QCOMPARE(default_book_file_name(title, ending), name);
}

void TestFileNames::default_path_is_beside_the_project() {
    // The project folder's trailing slash adds no level: the file lands in /home/a/books, next to
    // north.
    QCOMPARE(default_book_file_path(QStringLiteral("/home/a/books/north/"), QStringLiteral("Север: 1"), QStringLiteral(".epub")),
             QStringLiteral("/home/a/books/Север_ 1.epub"));
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "test_file_names.moc"
