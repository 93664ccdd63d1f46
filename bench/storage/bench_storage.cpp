// Object store figures at the scale of a heavy user: bench_storage [MESSAGES] [SESSIONS]
//
// The bulk run works in a folder on tmpfs (when there is one), where a commit's fsync costs
// nothing, so the figures show the store's own work; a short second run on the disk shows what
// each durable put costs there.

#include "infrastructure/storage/objectbox_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace orvanto;

namespace {

// The machine may be shared: CPU time of this thread shows the store's work apart from waiting.
qint64 cpuNow()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Pairs wall time with this thread's CPU time; the gap between them is time spent waiting. start()
// must come before cpu() or a report, and calling it again begins a new measurement.
struct Stopwatch
{
    QElapsedTimer wall;
    qint64 cpuStart = 0;
    void start()
    {
        cpuStart = cpuNow();
        wall.start();
    }
    [[nodiscard]] qint64 cpu() const { return cpuNow() - cpuStart; }
};

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Both clocks are read before anything is printed, so the output is not part of the figure. The
// divisor is at least 1 for an empty result; 50 ms of CPU over 100,000 items prints 0.50 us.
void report(const char *what, const Stopwatch &watch, qint64 items)
{
    const qint64 wall = watch.wall.nsecsElapsed();
    const qint64 cpu = watch.cpu();
    std::printf("%-44s wall %9.1f ms  cpu %9.1f ms  %8.2f us/item (cpu)\n", what, ms(wall), ms(cpu),
                double(cpu) / 1e3 / double(std::max<qint64>(items, 1)));
    std::fflush(stdout);
}

// Everything follows from the index, so the totals can be worked out beforehand. Message 12 has 12
// characters of prefix and 380 of filler, 392 in all.
ChatMessageEntity makeMessage(int i)
{
    ChatMessageEntity m;
    m.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
    // About 400 characters, the size of a short answer.
    m.content = QStringLiteral("Message %1: ").arg(i) + QString(380, QLatin1Char('x'));
    m.estimatedTokens = 100 + i % 50;
    // Costs cycle through 0 to 0.0006, so seven messages in a row add up to 0.0021.
    m.estimatedCost = 0.0001 * (i % 7);
    return m;
}

// Adds up the files directly in the folder and does not go into subfolders.
qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// Puts `count` messages, one put of the owning session per message. The first session gets
// `bigSession` messages, the rest are spread round-robin over the other sessions.
std::vector<qint64> putMessages(ObjectBoxStore &store, std::vector<ChatSessionEntity> &sessions,
                                int count, int bigSession)
{
    auto &box = store.box<ChatSessionEntity>();
    std::vector<qint64> latencies;
    latencies.reserve(std::size_t(count));
    QElapsedTimer timer;
    const qint64 cpuStart = cpuNow();
    const int others = int(sessions.size()) - 1;
    for (int i = 0; i < count; ++i) {
        // With 1,000 sessions and 5,000 messages for the first, message 5,000 goes to session 1,
        // message 5,998 to session 999 and message 5,999 to session 1 again. A single session
        // takes everything, and testing for it first avoids a modulo by zero.
        const std::size_t target
                = i < bigSession || others == 0 ? 0 : std::size_t(1 + (i - bigSession) % others);
        ChatSessionEntity &session = sessions[target];
        // The latency covers building the message and adding it to its session as well as the put.
        timer.start();
        session.messages.add(makeMessage(i));
        box.put(session);
        latencies.push_back(timer.nsecsElapsed());
    }
    std::printf("%-44s cpu %9.1f ms  %8.2f us/put (cpu)\n", "puts, cpu time",
                ms(cpuNow() - cpuStart), double(cpuNow() - cpuStart) / 1e3 / double(count));
    return latencies;
}

// Takes a copy because it sorts. A percentile is the element at q * (n - 1), rounded down: for 500
// puts p50 is index 249 and p99 is index 494. The list must not be empty.
void reportLatencies(const char *what, std::vector<qint64> latencies)
{
    qint64 total = 0;
    for (qint64 l : latencies)
        total += l;
    std::sort(latencies.begin(), latencies.end());
    const auto at
            = [&](double q) { return latencies[std::size_t(q * double(latencies.size() - 1))]; };
    std::printf("%-44s %10.1f ms  %8.2f us/put  (p50 %.1f us, p99 %.1f us, max %.1f us)\n", what,
                ms(total), double(total) / 1e3 / double(latencies.size()), at(0.5) / 1e3,
                at(0.99) / 1e3, double(latencies.back()) / 1e3);
    std::fflush(stdout);
}

std::vector<ChatSessionEntity> makeSessions(ObjectBoxStore &store, int count)
{
    std::vector<ChatSessionEntity> sessions(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        sessions[std::size_t(i)].title = QStringLiteral("Session %1").arg(i);
        sessions[std::size_t(i)].selectedModel = QStringLiteral("gpt-4o-mini");
        sessions[std::size_t(i)].selectedProvider = QStringLiteral("openai");
        // Puts the element in place, so the id it receives stays in the vector for the caller, who
        // reads the first one as the big session's.
        store.box<ChatSessionEntity>().put(sessions[std::size_t(i)]);
    }
    return sessions;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int messageCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int sessionCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    // With 5,000 messages or fewer, the first session holds them all and the others stay empty.
    const int bigSession = std::min(5000, messageCount);

    const QString fastBase = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm")
            : QDir::tempPath();
    QTemporaryDir dir(fastBase + QStringLiteral("/bench_storage-XXXXXX"));
    std::printf("%d messages in %d sessions (session 1 holds %d), folder %s\n", messageCount,
                sessionCount, bigSession, qPrintable(dir.path()));

    Stopwatch timer;
    std::uint64_t bigId = 0;
    {
        // The block ends the store's life here, so the size is measured after it is closed and the
        // reads below go through a newly opened one.
        auto store = ObjectBoxStore::openStore(dir.path());
        std::vector<ChatSessionEntity> sessions = makeSessions(*store, sessionCount);
        // Copied out because the sessions vector goes away with the block.
        bigId = sessions[0].id;
        reportLatencies("put message via its session",
                        putMessages(*store, sessions, messageCount, bigSession));
    }
    std::printf("%-44s %10.1f MB\n", "database size", double(folderBytes(dir.path())) / 1e6);

    auto store = ObjectBoxStore::openStore(dir.path());
    auto &messages = store->box<ChatMessageEntity>();
    auto &sessionBox = store->box<ChatSessionEntity>();

    // The first round reads just after opening; the second shows the same steps once they have run
    // before.
    for (int round = 0; round < 2; ++round) {
        std::printf("-- round %d\n", round + 1);
        timer.start();
        // The list lives to the end of the round, so freeing it is not timed, and its size is the
        // item count for the later scans.
        const QList<ChatMessageEntity> all = messages.getAll();
        report("getAll messages", timer, all.size());

        timer.start();
        const QList<ChatSessionEntity> sessions = sessionBox.getAll();
        report("getAll sessions", timer, sessions.size());

        timer.start();
        const ChatSessionEntity big = *sessionBox.get(bigId);
        // Asking for the size within the timed part makes the session's messages count in the
        // figure, and gives the divisor for the big session's sum.
        const qsizetype loaded = big.messages.size();
        report("get one session and load its messages", timer, loaded);

        timer.start();
        const double total = messages.sumCost();
        report("sum estimatedCost over all (numeric scan)", timer, all.size());

        timer.start();
        std::int64_t tokens = 0;
        // Goes through summaries instead of full message entities. A message without a token count
        // adds 0. By default the sum is 100,000 * 100 + 2,000 * 1,225 = 12,450,000.
        messages.forEachSummary(
                [&](const MessageSummary &s) { tokens += s.estimatedTokens.value_or(0); });
        report("forEachSummary (tokens)", timer, all.size());

        timer.start();
        // Sums one session only. Its 5,000 default messages are 714 full cost cycles and two more,
        // 1.4995 in all, against 29.9995 for the whole store.
        const double bigTotal = messages.sumCost(bigId);
        report("sum estimatedCost of the big session", timer, loaded);
        std::printf("   (total %.4f, big session %.4f, tokens %lld)\n", total, bigTotal,
                    static_cast<long long>(tokens));
    }
    // Closes the bulk store before the disk run. The box references taken from it must not be used
    // after this.
    store.reset();

    // Durable puts on the disk, where every commit waits for fsync.
    QTemporaryDir diskDir(QDir::tempPath() + QStringLiteral("/bench_storage-XXXXXX"));
    {
        auto diskStore = ObjectBoxStore::openStore(diskDir.path());
        std::vector<ChatSessionEntity> sessions = makeSessions(*diskStore, 10);
        // With 0 for the big session, the first session gets nothing and the 500 messages rotate
        // over the other nine. So few are enough, as each put waits for the disk.
        reportLatencies("durable put on disk (500 puts)",
                        putMessages(*diskStore, sessions, 500, 0));
    }
    return 0;
}
