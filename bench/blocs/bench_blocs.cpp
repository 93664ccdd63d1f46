// Controller timings over a large store: usage loads over 100,000 messages (unfiltered, one day,
// one provider), the session totals of LoadSessions, and the cost of one streamed fragment.
// Usage: bench_blocs [messages]   (default 100000)
#include "core/bloc/bloc.h"
#include "infrastructure/storage/credential_store.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/usage_bloc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace orvanto;

namespace {

// Runs a nested event loop on the calling thread until the bloc signals idle. There is no timeout,
// so control comes back only once the queued work has finished.
void waitForIdle(BlocBase &bloc)
{
    // The loop below ends only on a new idle signal, so with nothing pending it could wait for one
    // that has already been emitted.
    if (bloc.pendingWork() == 0)
        return;
    QEventLoop loop;
    QObject::connect(&bloc, &BlocBase::idle, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time of this thread, where the loads run: the machine may be shared, and waiting for a
// core is not the load's cost.
double threadCpuMs()
{
    // Both parts are converted to milliseconds: 2 s and 500,000 ns give 2000.5. The clock counts
    // the calling thread only, so work done on other threads does not appear in the figures.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Calls fn the given number of times and returns the middle CPU time. Nine runs give index 4, the
// fifth smallest; an even count gives the upper of the two middle values. At least one run is
// required, since the result is read from the list without an emptiness check.
template<typename Fn> double medianMs(int runs, Fn fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = threadCpuMs();
        fn();
        times.push_back(threadCpuMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Streams a fixed number of fragments, then ends.
class FragmentProvider : public BaseAIProvider
{
public:
    explicit FragmentProvider(int fragments) : m_fragments(fragments) { }
    [[nodiscard]] QString id() const override { return QStringLiteral("openai"); }
    QCoro::Task<QStringList> getAvailableModels(QString) override { co_return {}; }
    // Yields without awaiting anything and ignores its arguments, so there is no network delay in
    // the exchange timed in main, only the handling of the fragments.
    QCoro::AsyncGenerator<QString> sendMessageStream(QString, QList<ChatMessage>, QString, QString,
                                                     StreamCancellationPtr, StreamReportPtr,
                                                     ChatRequestOptions,
                                                     QList<MessageAttachment>) override
    {
        for (int i = 0; i < m_fragments; ++i) {
            QString fragment = QStringLiteral("word ");
            co_yield fragment;
        }
    }

private:
    int m_fragments;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0, which makes no sessions at all.
    const int total = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    // Declared before the store, so it is destroyed after it and the folder is removed only once
    // the store has gone.
    QTemporaryDir dir;
    auto store = ObjectBoxStore::openStore(dir.path());

    const int perSession = 1000;
    const QDateTime first = QDate(2026, 1, 1).startOfDay();
    const QString content = QStringLiteral("A stored message of typical length, with some words "
                                           "in it so that decoding it costs what a real one "
                                           "costs. ")
                                    .repeated(3);
    QElapsedTimer fill;
    fill.start();
    std::uint64_t lastSession = 0;
    // The count of messages runs across sessions and s picks the provider by turns. A total of
    // 2,500 gives sessions of 1000, 1000 and 500 messages; the default gives 100 sessions, half of
    // the messages under each provider.
    for (int made = 0, s = 0; made < total; ++s) {
        ChatSessionEntity session;
        session.selectedProvider = s % 2 ? QStringLiteral("gemini") : QStringLiteral("openai");
        session.selectedModel = s % 2 ? QStringLiteral("gemini-1.5-pro") : QStringLiteral("gpt-4o");
        store->box<ChatSessionEntity>().put(session);
        for (int m = 0; m < perSession && made < total; ++m, ++made) {
            ChatMessageEntity message;
            message.content = content;
            message.role = m % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
            // The cast comes first because made * 86400 would overflow an int from message 24,856
            // on. Messages lie about 86.4 s apart, so the default total spans 100 days.
            message.timestamp = first.addSecs(qint64(made) * 86400 / 1000); // 1,000 a day
            message.estimatedTokens = 40;
            message.estimatedCost = 0.0001;
            session.messages.add(message);
        }
        store->box<ChatSessionEntity>().put(session);
        lastSession = session.id;
    }
    // The last session's id is printed as the session count, which relies on a new store numbering
    // sessions from 1 without gaps.
    std::printf("store: %d messages in %llu sessions, filled in %.0f ms\n", total,
                static_cast<unsigned long long>(lastSession), double(fill.elapsed()));

    UsageBloc usage(*store);
    // After the ninth run the bloc's state still holds that load's result, so each item count
    // below has to be read before the next load replaces it.
    const auto load = [&](LoadUsage event) {
        return medianMs(9, [&] {
            usage.add(event);
            waitForIdle(usage);
        });
    };
    const double all = load({});
    const std::size_t allItems = std::size_t(usage.state().items().size());
    // Messages 30,000 to 30,999 carry timestamps of this day, so a store of 30,000 messages or
    // fewer has none on it.
    const QDateTime day = QDate(2026, 1, 31).startOfDay();
    const double oneDay = load({day, day, {}});
    const std::size_t dayItems = std::size_t(usage.state().items().size());
    const double oneProvider = load({std::nullopt, std::nullopt, {QStringLiteral("gemini")}});
    const std::size_t providerItems = std::size_t(usage.state().items().size());
    // The floor: one read transaction over the same stored values, summing one number of each.
    double floorSum = 0.0;
    const double scan = medianMs(9, [&] { floorSum = store->box<ChatMessageEntity>().sumCost(); });
    // With the default total, 100,000 costs of 0.0001 add up to $10.0000, a quick check that the
    // scan covered the whole store.
    std::printf("plain scan of the stored messages:  %8.1f ms CPU, median of 9 (sum $%.4f)\n", scan,
                floorSum);
    std::printf(
            "UsageBloc LoadUsage, no filter:     %8.1f ms CPU, median of 9 (%zu items)  %5.1fx the "
            "scan\n",
            all, allItems, all / scan);
    std::printf(
            "UsageBloc LoadUsage, one day:       %8.1f ms CPU, median of 9 (%zu items)  %5.1fx the "
            "scan\n",
            oneDay, dayItems, oneDay / scan);
    std::printf(
            "UsageBloc LoadUsage, one provider:  %8.1f ms CPU, median of 9 (%zu items)  %5.1fx the "
            "scan\n",
            oneProvider, providerItems, oneProvider / scan);

    auto credentials = std::make_shared<InMemoryCredentialStore>();
    SecureStorageService keys(credentials);
    // Written after the service was built, but into the same shared credential store that the
    // service was given.
    credentials->write(QStringLiteral("orvanto_key_openai"), QStringLiteral("sk-bench"));
    const int fragments = 20000;
    ChatBloc chat(*store, keys, ProviderList{std::make_shared<FragmentProvider>(fragments)});
    const double sessions = medianMs(9, [&] {
        chat.add(LoadSessions{});
        waitForIdle(chat);
    });
    std::printf("ChatBloc LoadSessions (totals scan): %8.1f ms CPU, median of 9 (total $%.4f)\n",
                sessions, chat.state().totalCost());

    // Selecting and waiting before the handler below is connected keeps the changes caused by
    // loading out of the fragment count.
    chat.add(SelectSession{lastSession});
    waitForIdle(chat);
    qint64 emitted = 0;
    QObject::connect(&chat, &BlocBase::stateChanged, [&] {
        if (chat.state().change().kind == ChatChange::Kind::StreamText)
            ++emitted;
    });
    QElapsedTimer stream;
    stream.start();
    chat.add(SendMessage{QStringLiteral("go"), QStringLiteral("openai"), QStringLiteral("gpt-4o")});
    waitForIdle(chat);
    // This is wall time, unlike the thread CPU times above. It is divided by the text changes
    // actually seen, not by the 20,000 fragments yielded, with 1 as the least divisor so that a
    // stream without changes does not divide by zero.
    const double streamMs = double(stream.nsecsElapsed()) / 1e6;
    std::printf("ChatBloc exchange: %lld fragments into a session of %d messages in %.1f ms "
                "(%.2f us per fragment, storing and reloading included)\n",
                static_cast<long long>(emitted), perSession, streamMs,
                streamMs * 1000.0 / double(std::max<qint64>(emitted, 1)));
    return 0;
}
