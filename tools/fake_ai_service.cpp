// A stand-in AI service for trying the studio by hand: the tests' fake server on
// localhost:1234, where the "LM Studio" preset of the AI settings looks. It answers chat
// completions with one fixed reply (or the text of --reply FILE) and images with a small
// picture, and prints every request it gets. Nothing leaves this computer.

#include "ai/support/fake_ai_server.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <memory>

using orvel::test::FakeAiServer;
using orvel::test::FakeReply;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake AI service on localhost for hand trials"));
    parser.addHelpOption();
    QCommandLineOption port_option(QStringLiteral("port"), QStringLiteral("Port (default 1234)."), QStringLiteral("port"),
                                   QStringLiteral("1234"));
    QCommandLineOption reply_option(QStringLiteral("reply"), QStringLiteral("File whose text is the chat reply."),
                                    QStringLiteral("file"));
    parser.addOption(port_option);
    parser.addOption(reply_option);
    parser.process(app);

    QString reply = QStringLiteral("Готово: локальный сервис на связи.");
    if (parser.isSet(reply_option)) {
        QFile file(parser.value(reply_option));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(parser.value(reply_option)));
            return 2;
        }
        reply = QString::fromUtf8(file.readAll());
    }

    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x4d, 0x8b, 0x68));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    const auto server = std::make_unique<FakeAiServer>(quint16(parser.value(port_option).toUInt()));
    server->script("/v1/chat/completions", FakeReply::chat(reply));
    server->script("/v1/images/generations", FakeReply::json(R"({"data":[{"b64_json":")" + png.toBase64() + R"("}]})"));
    std::printf("Fake AI service on %s\n", qPrintable(server->local_url()));
    std::fflush(stdout);

    qsizetype shown = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const auto requests = server->requests();
        for (; shown < requests.size(); ++shown) {
            std::printf("%s %s (%lld bytes)\n", requests[shown].method.constData(), requests[shown].path.constData(),
                        static_cast<long long>(requests[shown].body.size()));
        }
        std::fflush(stdout);
    });
    report.start(200);
    return app.exec();
}
