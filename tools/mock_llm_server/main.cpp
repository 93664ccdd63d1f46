// orvanto-mock-llm: the local stand-in for the OpenAI and Gemini services (see README.md).
#include "mock_llm_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using orvanto::mock::MockLlmServer;
using orvanto::mock::ServerOptions;

namespace {

bool readFile(const QString &path, QByteArray &out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    out = file.readAll();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanto-mock-llm"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Local OpenAI- and Gemini-compatible server for tests and demos."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption delayOption(QStringLiteral("delay"),
                                         QStringLiteral("Milliseconds between streamed writes."),
                                         QStringLiteral("ms"), QStringLiteral("30"));
    const QCommandLineOption fragmentOption(
            QStringLiteral("fragment"),
            QStringLiteral("Characters per streamed event (0: one word per event)."),
            QStringLiteral("chars"), QStringLiteral("0"));
    const QCommandLineOption keyOption(QStringLiteral("require-key"),
                                       QStringLiteral("Answer 401 to any other API key."),
                                       QStringLiteral("key"));
    const QCommandLineOption fixturesOption(QStringLiteral("fixtures"),
                                            QStringLiteral("Folder for fixture=<file>."),
                                            QStringLiteral("dir"));
    const QCommandLineOption openaiModelsOption(QStringLiteral("openai-models"),
                                                QStringLiteral("Body for GET /v1/models."),
                                                QStringLiteral("file"));
    const QCommandLineOption geminiModelsOption(QStringLiteral("gemini-models"),
                                                QStringLiteral("Body for GET /v1beta/models."),
                                                QStringLiteral("file"));
    const QCommandLineOption anthropicModelsOption(
            QStringLiteral("anthropic-models"),
            QStringLiteral("Body for GET /v1/models with an anthropic-version header."),
            QStringLiteral("file"));
    const QCommandLineOption modelsStatusOption(QStringLiteral("models-status"),
                                                QStringLiteral("HTTP status of the model lists."),
                                                QStringLiteral("status"), QStringLiteral("200"));
    const QCommandLineOption modelsHangOption(
            QStringLiteral("models-hang"),
            QStringLiteral("Read model-list requests and never answer them."));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
                                            QStringLiteral("Write the port to this file."),
                                            QStringLiteral("file"));
    parser.addOptions({portOption, delayOption, fragmentOption, keyOption, fixturesOption,
                       openaiModelsOption, geminiModelsOption, anthropicModelsOption,
                       modelsStatusOption, modelsHangOption, portFileOption});
    parser.process(app);

    QTextStream err(stderr);
    ServerOptions options;
    options.delayMs = parser.value(delayOption).toInt();
    options.fragmentChars = parser.value(fragmentOption).toInt();
    options.requiredKey = parser.value(keyOption);
    options.fixturesDir = parser.value(fixturesOption);
    options.modelsStatus = parser.value(modelsStatusOption).toInt();
    options.modelsHang = parser.isSet(modelsHangOption);
    if (parser.isSet(openaiModelsOption)
        && !readFile(parser.value(openaiModelsOption), options.openaiModels)) {
        err << "cannot read " << parser.value(openaiModelsOption) << '\n';
        return 2;
    }
    if (parser.isSet(geminiModelsOption)
        && !readFile(parser.value(geminiModelsOption), options.geminiModels)) {
        err << "cannot read " << parser.value(geminiModelsOption) << '\n';
        return 2;
    }
    if (parser.isSet(anthropicModelsOption)
        && !readFile(parser.value(anthropicModelsOption), options.anthropicModels)) {
        err << "cannot read " << parser.value(anthropicModelsOption) << '\n';
        return 2;
    }

    MockLlmServer server(options);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535 || !server.listen(quint16(port))) {
        err << "cannot listen on 127.0.0.1:" << parser.value(portOption) << ": "
            << server.errorString() << '\n';
        return 1;
    }
    if (parser.isSet(portFileOption)) {
        QFile file(parser.value(portFileOption));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QByteArray::number(server.port()) + '\n') < 0) {
            err << "cannot write " << parser.value(portFileOption) << '\n';
            return 2;
        }
    }
    std::printf("orvanto-mock-llm listening on %s\n", qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);
    return app.exec();
}
