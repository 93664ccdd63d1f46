// Throughput of the whole OpenAI provider path over loopback: HTTP, SSE decoding, JSON, fragments.
// The mock server runs on its own thread, so the CPU time of the main thread is the client's.
//   bench_providers [megabytes]
#include "infrastructure/net/sse_stream.h"
#include "infrastructure/providers/openai/openai_provider.h"
#include "infrastructure/providers/openai/openai_stream_parser.h"
#include "mock_llm_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <ctime>

using namespace orvanto;

namespace {

// Counts the calling thread alone. Called from main's thread, it leaves out the mock server and
// any thread the libraries run.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Counts all threads of the process, so what it shows beyond the thread figure is mostly the
// server's share.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Tally
{
    qint64 fragments = 0;
    qint64 characters = 0;
    bool failed = false;
};

// The message is taken by value because the coroutine's frame must own it across suspensions. The
// provider is only pointed to and has to outlive the task.
QCoro::Task<Tally> consume(OpenAIProvider *provider, QString message)
{
    Tally tally;
    auto stream = provider->sendMessageStream(QStringLiteral("bench-key"), {},
                                              QStringLiteral("gpt-4o"), message);
    // Both begin() and the increment are awaited, so control goes back to the event loop whenever
    // the next fragment has not arrived yet.
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        ++tally.fragments;
        tally.characters += (*it).size();
        // A failure is recognised by the text of a fragment, not by an exception. The loop still
        // runs to the end of the stream, and the error text is included in the counts.
        if ((*it).startsWith(u"Error: ")) {
            tally.failed = true;
            std::printf("  stream failed: %s\n", qPrintable(*it));
        }
    }
    co_return tally;
}

// Mixes two- and three-byte UTF-8 characters with quotes, backslashes and a newline, so that JSON
// escaping and multi-byte decoding are part of the load.
QString sampleText()
{
    return QStringLiteral(
            "Streaming answers arrive as many small pieces. Each piece is a JSON object on one "
            "line of the event stream, and the client turns it into text: caf\u00e9, \u00fcber, "
            "\u65e5\u672c\u8a9e, \"quotes\", back\\slashes and line\nbreaks included. ");
}

// Rates are per second of wall time: 100 MB in 2 s prints 50 MB/s. For the network cases the
// megabytes are the volume asked for, not a count of bytes received.
void report(const char *name, const Tally &tally, double megabytes, double wall, double cpu,
            double processCpu)
{
    std::printf("%-34s %7.1f MB  %9lld fragments  %6.2f s wall  %6.2f s client CPU  %6.2f s "
                "process CPU  %7.1f MB/s  %10.0f fragments/s%s\n",
                name, megabytes, static_cast<long long>(tally.fragments), wall, cpu, processCpu,
                megabytes / wall, double(tally.fragments) / wall, tally.failed ? "  FAILED" : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qint64 volume = megabytes * 1000 * 1000;

    QThread serverThread;
    serverThread.start();
    // An object living on the server thread, used to run functions there through that thread's
    // event loop.
    QObject anchor;
    anchor.moveToThread(&serverThread);
    mock::MockLlmServer *server = nullptr;
    // The server is created on the thread it will work on. The blocking call returns once listen()
    // has been called, so the pointer is set before baseUrl() is read below.
    QMetaObject::invokeMethod(
            &anchor,
            [&server] {
                server = new mock::MockLlmServer;
                server->listen();
            },
            Qt::BlockingQueuedConnection);

    OpenAIProvider provider(server->baseUrl());
    const QString text = sampleText().repeated(8);
    const struct
    {
        const char *name;
        int fragment;
    } cases[] = {{"openai small deltas (4 chars)", 4}, {"openai large deltas (4096 chars)", 4096}};

    std::printf("bench_providers: %lld MB per stream over 127.0.0.1\n",
                static_cast<long long>(megabytes));
    int status = 0;
    for (const auto &c : cases) {
        // The first line of the prompt carries the settings, for example "#mock: fragment=4
        // volume=100000000", and the sample text follows.
        const QString message
                = QStringLiteral("#mock: fragment=%1 volume=%2\n").arg(c.fragment).arg(volume)
                + text;
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        const double process0 = processCpuSeconds();
        // Runs the event loop on this thread until the stream ends, which is why the thread clock
        // sees the client's work.
        const Tally tally = QCoro::waitFor(consume(&provider, message));
        report(c.name, tally, double(volume) / 1e6, double(wall.nsecsElapsed()) / 1e9,
               threadCpuSeconds() - cpu0, processCpuSeconds() - process0);
        // One failed case makes the exit status 1, and the remaining case still runs.
        status |= tally.failed ? 1 : 0;
    }

    // The decoder and the JSON step alone, on the same kind of body held in memory.
    {
        QByteArray body;
        const QByteArray event
                = "data: {\"id\":\"chatcmpl-mock\",\"object\":\"chat.completion."
                  "chunk\",\"created\":1700000000,\"model\":\"gpt-4o\",\"choices\":[{"
                  "\"index\":0,\"delta\":{\"content\":\"caf\xc3\xa9\"},\"finish_"
                  "reason\":null}]}\n\n";
        // Appends whole events only, so the body passes 20 MB slightly but ends on a complete
        // event.
        while (body.size() < 20 * 1000 * 1000)
            body += event;
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = threadCpuSeconds();
        QList<QByteArrayView> chunks;
        // Slices of 16 KiB cut events at arbitrary bytes, possibly inside the two-byte é, as
        // network reads would. The last slice is shortened to what is left. The slices are views,
        // so body must stay unchanged until decoding is done.
        for (qsizetype pos = 0; pos < body.size(); pos += 16384)
            chunks.append(QByteArrayView(body).sliced(
                    pos, std::min<qsizetype>(16384, body.size() - pos)));
        const QStringList fragments = decodeServerSentEvents(chunks, &interpretOpenAIPayload);
        Tally tally;
        tally.fragments = fragments.size();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        // No server takes part here, so this thread's CPU time fills both CPU columns.
        report("decode only, in memory (4 chars)", tally, double(body.size()) / 1e6, seconds,
               threadCpuSeconds() - cpu0, threadCpuSeconds() - cpu0);
    }

    // The server is deleted on its own thread, and this must come before quit(): the blocking call
    // needs that thread's event loop to be running. wait() then ensures the thread has ended
    // before its QThread object is destroyed.
    QMetaObject::invokeMethod(
            &anchor, [&server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return status;
}
