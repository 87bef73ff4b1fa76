#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEL"));
    QApplication::setOrganizationName(QStringLiteral("ORVEL Studio"));
    QLabel window(QStringLiteral("ORVEL"));
    window.show();
    return app.exec();
}
