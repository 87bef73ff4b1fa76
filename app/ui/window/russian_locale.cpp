#include "app/ui/window/russian_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcLocale, "app.ui.locale")

namespace orvel {

namespace {

// Qt 6 asks for the type names of files and folders ("Folder", "Drive") in a context its
// Russian catalogue does not have yet; the same words are translated under the file
// dialog's context.
class FileTypeNamesTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        const QString text = QCoreApplication::translate("QFileDialog", source);
        return text == QLatin1String(source) ? QString() : text;
    }
};

}  // namespace

void prefer_russian_dates() {
    const QByteArray all = qgetenv("LC_ALL");
    if (!all.isEmpty()) {
        // LC_ALL outranks every category: its value moves to the character type it also set.
        if (!qEnvironmentVariableIsSet("LC_CTYPE")) qputenv("LC_CTYPE", all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_TIME", "ru_RU.UTF-8");
}

void install_russian_locale(QCoreApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        QCoreApplication::installTranslator(new FileTypeNamesTranslator(&app));
    } else {
        qCWarning(lcLocale) << "The toolkit's Russian texts (qtbase_ru.qm) were not found";
        delete translator;
    }
}

}  // namespace orvel
