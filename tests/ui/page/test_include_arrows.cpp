// The widget layer's folders stack: the page kit sits below the area folders and the window
// sits on top of all of them. An include that runs back up (a page or the page kit reaching
// for the window) builds fine and is only caught here.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

class TestIncludeArrows : public QObject {
    Q_OBJECT

private slots:
    void no_include_runs_up_data();
    void no_include_runs_up();
};

namespace {

const QString ui_root = QStringLiteral(ORVEL_SOURCE_DIR "/app/ui/");

struct Include {
    QString file;  // relative to app/ui/
    int line;
    QString target;
};

QList<Include> includes_of_folder(const QString& folder) {
    static const QRegularExpression include_line(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QList<Include> found;
    QDirIterator it(ui_root + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("cannot read %s", qPrintable(path));
            continue;
        }
        const QString relative = QDir(ui_root).relativeFilePath(path);
        int number = 0;
        while (!file.atEnd()) {
            ++number;
            const auto match = include_line.match(QString::fromUtf8(file.readLine()));
            if (match.hasMatch()) found.append({relative, number, match.captured(1)});
        }
    }
    return found;
}

QStringList ui_folders() {
    return QDir(ui_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

void TestIncludeArrows::no_include_runs_up_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("allowed_ui_folders");
    const QStringList folders = ui_folders();
    QVERIFY(folders.contains(QStringLiteral("page")));
    QVERIFY(folders.contains(QStringLiteral("window")));
    for (const QString& folder : folders) {
        if (folder == QLatin1String("window")) continue;
        QStringList allowed = folders;
        allowed.removeAll(QStringLiteral("window"));
        if (folder == QLatin1String("page")) allowed = {QStringLiteral("page"), QStringLiteral("theme")};
        QTest::newRow(qPrintable(folder)) << folder << allowed;
    }
}

void TestIncludeArrows::no_include_runs_up() {
    QFETCH(QString, folder);
    QFETCH(QStringList, allowed_ui_folders);
    const QList<Include> includes = includes_of_folder(folder);
    // A folder whose files were not found would pass on nothing.
    QVERIFY2(!includes.isEmpty(), qPrintable(QStringLiteral("no includes read in app/ui/") + folder));
    QStringList upward;
    for (const Include& include : includes) {
        if (!include.target.startsWith(QLatin1String("app/ui/"))) continue;
        const QString target_folder = include.target.section(QLatin1Char('/'), 2, 2);
        if (!allowed_ui_folders.contains(target_folder))
            upward << QStringLiteral("%1:%2 includes %3").arg(include.file).arg(include.line).arg(include.target);
    }
    QVERIFY2(upward.isEmpty(), qPrintable(upward.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestIncludeArrows)
#include "test_include_arrows.moc"
