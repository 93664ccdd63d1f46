// Search and delete over a big store: bench_search [MESSAGES]   (default 100000)
//
// Messages are made of ordinary words (some accented) in 1,000 chats; each query is timed from
// the moment it is handed to the controller to its first results and to the end of the scan, as
// the sidebar sees them while someone types. Then one 5,000-message chat is deleted.

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/search_bloc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace orvanto;

namespace {

// The list is built on the first call and then shared, so the many calls from sentence() do not
// split the text again.
const QStringList &vocabulary()
{
    static const QStringList words = [] {
        QStringList list
                = QStringLiteral(
                          "the of and to in is you that it for on are with as this be at have from "
                          "or one "
                          "by but not what all were when we there can an your which their said if "
                          "do will "
                          "each about how up out them then she many some so these would other into "
                          "has more "
                          "her two like him see time could no make than first been its who now "
                          "people my "
                          "made over did down only way find use may water long little very after "
                          "words "
                          "called just where most know get through back much before go good new "
                          "write our "
                          "used me man too any day same right look think also around another came "
                          "come work "
                          "three word must because does part even place well such here take why "
                          "things help "
                          "function return value error build test server client request response "
                          "cache "
                          "database index query thread memory buffer stream token model budget")
                          .split(u' ');
        // A few accented words, as a French or German speaker would write them.
        list << QStringLiteral("café") << QStringLiteral("résumé") << QStringLiteral("Straße")
             << QStringLiteral("über") << QStringLiteral("naïve") << QStringLiteral("déjà");
        return list;
    }();
    return words;
}

// Joins random words with spaces and puts a full stop and line break before each twelfth one: 18
// words get one break, 120 words get nine. The same generator state gives the same text, so runs
// with equal arguments search equal data.
QString sentence(QRandomGenerator &random, int words)
{
    const QStringList &v = vocabulary();
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            text += (i % 12 == 0) ? QStringLiteral(".\n") : QStringLiteral(" ");
        // bounded() excludes its upper limit, so the index stays inside the list.
        text += v.at(int(random.bounded(quint32(v.size()))));
    }
    return text;
}

// Runs an event loop until the condition holds, testing it again at each state change and each
// idle signal. The test before the loop covers a condition that is already true, for which no
// further signal may come. The connections use the loop as their context and end with it.
void waitUntil(BlocBase &bloc, const std::function<bool()> &done)
{
    if (done())
        return;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&bloc, &BlocBase::stateChanged, &loop, check);
    QObject::connect(&bloc, &BlocBase::idle, &loop, check);
    loop.exec();
}

struct Timing
{
    // Stays at -1 when no state with hits was seen, which the table prints as "-".
    double firstMs = -1;
    double allMs = 0;
    qsizetype hits = 0;
};

// Notes the time of the first state that has hits for this query, then waits for the state that is
// finished. Both tests compare the query text, because the controller may still hold or publish
// the results of the query before it.
Timing timeQuery(SearchBloc &bloc, const QString &query)
{
    Timing timing;
    QElapsedTimer timer;
    QMetaObject::Connection first = QObject::connect(&bloc, &BlocBase::stateChanged, [&] {
        if (timing.firstMs < 0 && bloc.state().query() == query && !bloc.state().hits().isEmpty())
            timing.firstMs = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    bloc.add(SearchChats{query});
    waitUntil(bloc, [&] { return bloc.state().query() == query && bloc.state().isFinished(); });
    timing.allMs = double(timer.nsecsElapsed()) / 1e6;
    timing.hits = bloc.state().hits().size();
    // The handler refers to local variables of this call, so it must be gone before they are.
    QObject::disconnect(first);
    return timing;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // At least 10 messages, which also covers an argument that is not a number, as atoi gives 0
    // for it.
    const int messageCount = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int sessionCount = 1000;
    // Half of a small store at most, so other chats get messages too: 10 messages put 5 in the big
    // chat.
    const int bigSession = std::min(5000, messageCount / 2);

    // Prefers the memory-backed folder, so that disk syncs weigh less on the fill and the delete.
    const QString fastBase = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm")
            : QDir::tempPath();
    QTemporaryDir dir(fastBase + QStringLiteral("/bench_search-XXXXXX"));
    auto store = ObjectBoxStore::openStore(dir.path());

    // Fill: the big chat first (its messages are the oldest), then round-robin over the others.
    // The word "zeppelin" appears once, in the oldest message: finding it reads everything.
    QRandomGenerator random(42);
    std::vector<ChatSessionEntity> sessions(static_cast<std::size_t>(sessionCount));
    for (int i = 0; i < sessionCount; ++i) {
        ChatSessionEntity &s = sessions[std::size_t(i)];
        // Titles use the same vocabulary, so a searched word can stand in a title as well as in a
        // message.
        s.title = QStringLiteral("Chat %1 about %2").arg(i).arg(sentence(random, 2));
        s.selectedProvider = QStringLiteral("openai");
        s.selectedModel = QStringLiteral("gpt-4o-mini");
        // The first put gives each session its id, and the entities stay in the vector to receive
        // messages below.
        store->box<ChatSessionEntity>().put(s);
    }
    qint64 textBytes = 0;
    QElapsedTimer fill;
    fill.start();
    for (int i = 0; i < messageCount; ++i) {
        // Index 0 is kept for the big chat and the rest rotate over 1 to 999: message 5,000 goes
        // to 1 + 5000 % 999 = 6. By default each of the others gets about 95 messages.
        ChatSessionEntity &s
                = i < bigSession ? sessions[0] : sessions[std::size_t(1 + i % (sessionCount - 1))];
        ChatMessageEntity m;
        m.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
        // Questions are short, answers a few paragraphs.
        m.content = sentence(random, i % 2 ? 120 : 18);
        if (i == 0)
            m.content += QStringLiteral(" zeppelin");
        // A rough count of four characters to a token, rounded down.
        m.estimatedTokens = m.content.size() / 4;
        m.estimatedCost = 0.00001 * double(m.content.size());
        // Counted in UTF-8 bytes, where an accented letter takes two, so the printed size is that
        // of the encoded text.
        textBytes += m.content.toUtf8().size();
        s.messages.add(m);
        // One put of the owning session per message, so the fill time includes a store write for
        // each.
        store->box<ChatSessionEntity>().put(s);
    }
    std::printf("%d messages (%.1f MB of text) in %d chats, filled in %.1f s, folder %s\n",
                messageCount, double(textBytes) / 1e6, sessionCount, double(fill.elapsed()) / 1e3,
                qPrintable(dir.path()));

    // One controller serves all the queries and both rounds, so the second round shows the effect
    // of whatever the first left loaded.
    SearchBloc bloc(*store);
    // The queries run from a letter found in many words to words outside the vocabulary. "cafe" is
    // set against the stored "café", and "STRASSE" against "Straße", where one letter has to equal
    // two.
    const struct
    {
        const char *label;
        QString query;
    } queries[] = {
            {"first letter typed (\"c\")", QStringLiteral("c")},
            {"common word (\"cache\")", QStringLiteral("cache")},
            {"accented, typed plain (\"cafe\")", QStringLiteral("cafe")},
            {"upper case (\"STRASSE\")", QStringLiteral("STRASSE")},
            {"phrase (\"water long\")", QStringLiteral("water long")},
            {"only in the oldest message (\"zeppelin\")", QStringLiteral("zeppelin")},
            {"nowhere (\"xylophone\")", QStringLiteral("xylophone")},
            {"typed with accents, nowhere", QStringLiteral("crème brûlée")},
            {"Greek letters, nowhere", QStringLiteral("αθήνα")},
    };
    std::printf("%-44s %12s %12s %8s\n", "query", "first (ms)", "all (ms)", "hits");
    for (int round = 0; round < 2; ++round) {
        std::printf("-- round %d%s\n", round + 1, round == 0 ? " (cold: first use)" : "");
        for (const auto &q : queries) {
            const Timing t = timeQuery(bloc, q.query);
            if (t.firstMs < 0)
                std::printf("%-44s %12s %12.1f %8lld\n", q.label, "-", t.allMs,
                            static_cast<long long>(t.hits));
            else
                std::printf("%-44s %12.1f %12.1f %8lld\n", q.label, t.firstMs, t.allMs,
                            static_cast<long long>(t.hits));
            // Shows each row as soon as it is measured, even when the output goes to a pipe.
            std::fflush(stdout);
        }
    }

    // Typing "zeppelin" letter by letter: each keystroke starts a new search over the last.
    {
        QElapsedTimer timer;
        timer.start();
        const QString word = QStringLiteral("zeppelin");
        // Sends "z", "ze", "zep" and so on up to the full word. Processing events once after each
        // letter lets a search start without waiting for it to finish, so the next letter can
        // arrive while it runs.
        for (qsizetype n = 1; n <= word.size(); ++n) {
            bloc.add(SearchChats{word.left(n)});
            QCoreApplication::processEvents();
        }
        // Only the finished state of the whole word ends the wait; a finished search for a shorter
        // prefix does not.
        waitUntil(bloc, [&] { return bloc.state().query() == word && bloc.state().isFinished(); });
        std::printf("%-44s %12s %12.1f %8lld\n", "typed letter by letter (\"zeppelin\")", "",
                    double(timer.nsecsElapsed()) / 1e6,
                    static_cast<long long>(bloc.state().hits().size()));
    }

    // Deleting the big chat: its messages, their index entries and the ledger in one write.
    {
        // Spend is the cost of the stored messages plus the ledger. Taken before and after,
        // outside the timed part, the two figures agree when the deleted chat's cost has been
        // carried into the ledger.
        const double before = store->box<ChatMessageEntity>().sumCost() + store->ledgerTotal();
        QElapsedTimer timer;
        timer.start();
        const bool removed = store->removeSession(sessions[0].id);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        const double after = store->box<ChatMessageEntity>().sumCost() + store->ledgerTotal();
        std::printf("%-44s %12.1f ms  (%d messages, removed %s, spend %.4f -> %.4f)\n",
                    "delete the 5,000-message chat", elapsed, bigSession, removed ? "yes" : "no",
                    before, after);
    }
    return 0;
}
