// Performs every key-store operation once and prints each outcome on its own line after the
// store's own console lines. Exit code 0 when all four ran to an outcome.
#include "infrastructure/storage/secure_storage_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// Awaits each credential operation in turn on one service object and turns what it threw, or the
// lack of an exception, into a printed line. The read comes first, so it reports what was stored
// before the save and delete touch the same entry. Each line is flushed at once, which keeps its
// place among output from elsewhere.
void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A null pointer means nothing was thrown. Otherwise rethrowing is the way to inspect the
// exception, and the specific handler stands first because handlers are tried in order.
QString outcome(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("ok");
    try {
        std::rethrow_exception(error);
    } catch (const orvanto::CredentialStoreError &e) {
        return QStringLiteral("CredentialStoreError: ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("other error: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> probe(QString key)
{
    orvanto::SecureStorageService service;
    const auto read = co_await service.getApiKey(QStringLiteral("openai"));
    say(QStringLiteral("get: ") + (read ? QStringLiteral("value") : QStringLiteral("nothing")));

    std::exception_ptr error;
    try {
        co_await service.saveApiKey(QStringLiteral("openai"), key);
    } catch (...) {
        error = std::current_exception();
    }
    say(QStringLiteral("save: ") + outcome(error));

    // Reset, or a failed save would be reported again as the outcome of the delete.
    error = nullptr;
    try {
        co_await service.deleteApiKey(QStringLiteral("openai"));
    } catch (...) {
        error = std::current_exception();
    }
    say(QStringLiteral("delete: ") + outcome(error));

    error = nullptr;
    try {
        (void)co_await service.getAllKeys();
    } catch (...) {
        error = std::current_exception();
    }
    say(QStringLiteral("list: ") + outcome(error));
}

QCoro::Task<> runAndQuit(QString key)
{
    co_await probe(key);
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <key to try to save>\n", argv[0]);
        return 2;
    }
    const QString key = QString::fromLocal8Bit(argv[1]);
    // Started from inside the event loop, because a quit() issued before exec() has no effect.
    QTimer::singleShot(0, [key] { runAndQuit(key); });
    return app.exec();
}
