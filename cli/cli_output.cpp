#include "cli_output.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringEncoder>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fdopen _fdopen
#define NULL_DEVICE "NUL"
#else
#include <unistd.h>
#define NULL_DEVICE "/dev/null"
#endif

namespace orvanto::cli {

std::FILE *Output::s_data = stdout;
std::FILE *Output::s_error = stderr;
int Output::s_dataError = 0;

namespace {

constexpr int kBatchMs = 25;
constexpr qsizetype kBatchBytes = 64 * 1024;

struct Batch
{
    QByteArray bytes;
    // Stateful: a character whose two UTF-16 halves come in two fragments is encoded whole.
    QStringEncoder encoder{QStringEncoder::Utf8};
    QTimer *timer = nullptr;
};

Batch &batch()
{
    static Batch instance;
    return instance;
}

} // namespace

void Output::install(bool verbose)
{
    std::fflush(stdout);
    const int dataFd = dup(1);
    const int errorFd = dup(2);
    if (dataFd < 0 || errorFd < 0)
        return;
    std::FILE *data = fdopen(dataFd, "w");
    std::FILE *error = fdopen(errorFd, "w");
    if (!data || !error)
        return;
    s_data = data;
    s_error = error;
    if (verbose) {
        dup2(2, 1);
    } else {
        const int sink = open(NULL_DEVICE, O_WRONLY);
        if (sink >= 0) {
            dup2(sink, 1);
            dup2(sink, 2);
        }
    }
}

void Output::stream(QStringView text)
{
    Batch &b = batch();
    const qsizetype used = b.bytes.size();
    const qsizetype room = b.encoder.requiredSpace(text.size());
    if (b.bytes.capacity() < used + room)
        b.bytes.reserve(std::max(kBatchBytes + room, 2 * (used + room)));
    b.bytes.resize(used + room);
    char *end = b.encoder.appendToBuffer(b.bytes.data() + used, text);
    b.bytes.truncate(end - b.bytes.constData());
    if (b.bytes.size() >= kBatchBytes) {
        flush();
        return;
    }
    if (!b.timer && QCoreApplication::instance()) {
        b.timer = new QTimer(QCoreApplication::instance());
        b.timer->setSingleShot(true);
        b.timer->setInterval(kBatchMs);
        QObject::connect(b.timer, &QTimer::timeout, [] { flush(); });
    }
    if (!b.timer)
        flush();
    else if (!b.timer->isActive())
        b.timer->start();
}

void Output::flush()
{
    Batch &b = batch();
    if (b.timer)
        b.timer->stop();
    if (b.bytes.isEmpty())
        return;
    writeData(b.bytes.constData(), std::size_t(b.bytes.size()));
    b.bytes.resize(0); // keeps the capacity for the next batch
}

void Output::data(const QString &text)
{
    flush();
    const QByteArray bytes = text.toUtf8();
    writeData(bytes.constData(), std::size_t(bytes.size()));
}

void Output::writeData(const char *bytes, std::size_t size)
{
    if (s_dataError != 0)
        return;
    errno = 0;
    if (std::fwrite(bytes, 1, size, s_data) != size || std::fflush(s_data) != 0)
        s_dataError = errno != 0 ? errno : EIO;
}

QString Output::dataError()
{
    switch (s_dataError) {
    case 0:
        return {};
    case EFBIG:
        return QStringLiteral("Could not write to standard output: the file may not grow any "
                              "further (a file size limit, ulimit -f).");
    case ENOSPC:
        return QStringLiteral("Could not write to standard output: the disk is full.");
    case EPIPE:
        return QStringLiteral("Could not write to standard output: the program reading it has "
                              "gone (a closed pipe).");
    default:
        return QStringLiteral("Could not write to standard output: %1.")
                .arg(QString::fromLocal8Bit(std::strerror(s_dataError)));
    }
}

void Output::line(const QString &text)
{
    data(text + u'\n');
}

void Output::error(const QString &text)
{
    flush();
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), s_error);
    std::fflush(s_error);
}

} // namespace orvanto::cli
