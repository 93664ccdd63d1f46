/*
 * Checks how Bloc delivers events, publishes states, reports errors and ends, using a small log
 * bloc whose handlers append a line, wait on a signal or throw. A test adds events, runs an event
 * loop until the bloc is idle or publishes a state, then compares the entries and the error lines
 * the fixture collected. A handler that waits goes on only when the test opens the gate, so the
 * test decides what happens in between.
 */
#include "core/bloc/bloc.h"

#include <QEventLoop>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace orvanto {
namespace {

// Opens once; handlers that wait on it stay suspended until then.
class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

struct Record
{
    static constexpr const char *name = "Record";
    QString text;
};
struct WaitForGate
{
    static constexpr const char *name = "WaitForGate";
    QString text;
};
struct Explode
{
    static constexpr const char *name = "Explode";
    bool afterWait = false;
};
// Unlike the other events it has no name member, and LogBloc registers no handler for it; its
// report must still call it Unnamed.
struct Unnamed
{ };

struct LogState
{
    QStringList entries;
    [[nodiscard]] LogState with(const QString &entry) const
    {
        // Appends to a copy, so a state handed out earlier keeps the entries it had.
        LogState next = *this;
        next.entries.append(entry);
        return next;
    }
};

class LogBloc : public Bloc<LogState>
{
public:
    explicit LogBloc(Gate *gate) : Bloc(QStringLiteral("LogBloc"), LogState{}), m_gate(gate)
    {
        on<Record>(&LogBloc::onRecord);
        on<WaitForGate>(&LogBloc::onWaitForGate);
        on<Explode>(&LogBloc::onExplode);
    }
    // Runs while the members of LogBloc still exist; the base destructor starts only after they
    // are gone.
    ~LogBloc() override { beginTeardown(); }

    int resumedAfterTeardown = 0;

private:
    QCoro::Task<> onRecord(Record event)
    {
        emitState(state().with(event.text));
        co_return;
    }

    // The event is taken by value, so its text lives in the coroutine and is still there after the
    // wait.
    QCoro::Task<> onWaitForGate(WaitForGate event)
    {
        // Taken before the wait because the bloc can be destroyed while this handler is suspended.
        // After resuming it is tested before any member is touched.
        const auto alive = lifetime();
        emitState(state().with(event.text + QStringLiteral(" started")));
        co_await qCoro(m_gate, &Gate::opened);
        if (!alive)
            co_return;
        emitState(state().with(event.text + QStringLiteral(" finished")));
    }

    QCoro::Task<> onExplode(Explode event)
    {
        if (event.afterWait)
            co_await qCoro(m_gate, &Gate::opened);
        throw std::runtime_error("disk on fire");
    }

    Gate *m_gate;
};

class BlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BlocBase::setErrorReporter([this](const QString &line) { reports.append(line); });
    }
    // The reporter is static and captures this fixture, so it must not outlive the test.
    void TearDown() override { BlocBase::setErrorReporter({}); }

    static void waitForIdle(BlocBase &bloc)
    {
        // The loop below ends only on idle, so a bloc with nothing pending must not enter it.
        if (bloc.pendingWork() == 0)
            return;
        QEventLoop loop;
        QObject::connect(&bloc, &BlocBase::idle, &loop, &QEventLoop::quit);
        loop.exec();
    }

    Gate gate;
    QStringList reports;
};

TEST_F(BlocTest, EventsAreDeliveredInOrderOnALaterTurn)
{
    LogBloc bloc(&gate);
    int notifications = 0;
    QObject::connect(&bloc, &BlocBase::stateChanged, [&] { ++notifications; });

    bloc.add(Record{QStringLiteral("a")});
    bloc.add(Record{QStringLiteral("b")});
    bloc.add(Record{QStringLiteral("b")});
    EXPECT_TRUE(bloc.state().entries.isEmpty()) << "add must not run the handler in the caller";

    waitForIdle(bloc);
    EXPECT_EQ(bloc.state().entries, QStringList({"a", "b", "b"}));
    EXPECT_EQ(notifications, 3) << "equal states are published too";
}

TEST_F(BlocTest, AWaitingHandlerLetsLaterEventsRun)
{
    LogBloc bloc(&gate);
    bloc.add(WaitForGate{QStringLiteral("slow")});
    bloc.add(Record{QStringLiteral("quick")});

    // Waiting for idle would hang here: the first handler stays pending until the gate opens.
    QEventLoop loop;
    QObject::connect(&bloc, &BlocBase::stateChanged, &loop, [&] {
        if (bloc.state().entries.size() == 2)
            loop.quit();
    });
    loop.exec();
    EXPECT_EQ(bloc.state().entries, QStringList({"slow started", "quick"}));
    EXPECT_EQ(bloc.pendingWork(), 1);

    gate.open();
    waitForIdle(bloc);
    EXPECT_EQ(bloc.state().entries, QStringList({"slow started", "quick", "slow finished"}));
}

TEST_F(BlocTest, AFailingHandlerIsReportedOnceAndTheBlocGoesOn)
{
    LogBloc bloc(&gate);
    bloc.add(Explode{false});
    bloc.add(Explode{true});
    bloc.add(Record{QStringLiteral("after")});
    QEventLoop loop;
    QObject::connect(&bloc, &BlocBase::stateChanged, &loop, &QEventLoop::quit);
    loop.exec();
    // Record was added last, so its state shows that both Explode handlers have started. The
    // second now waits on the gate; a signal sent before it waited would be lost.
    gate.open();
    waitForIdle(bloc);

    EXPECT_EQ(reports,
              QStringList({"LogBloc: unhandled error in Explode: disk on fire",
                           "LogBloc: unhandled error in Explode: disk on fire"}));
    EXPECT_EQ(bloc.state().entries, QStringList({"after"}));
}

TEST_F(BlocTest, AnEventWithoutHandlerIsReportedAndDropped)
{
    LogBloc bloc(&gate);
    bloc.add(Unnamed{});
    EXPECT_EQ(reports, QStringList({"LogBloc: no handler for event Unnamed"}));
    EXPECT_EQ(bloc.pendingWork(), 0);
}

TEST_F(BlocTest, AClosedBlocIgnoresEventsAndEmitsNothing)
{
    LogBloc bloc(&gate);
    bloc.add(WaitForGate{QStringLiteral("slow")});
    bloc.add(Record{QStringLiteral("queued")});
    QEventLoop loop;
    QObject::connect(&bloc, &BlocBase::stateChanged, &loop, &QEventLoop::quit);
    loop.exec();

    int closedSignals = 0;
    QObject::connect(&bloc, &BlocBase::closed, [&] { ++closedSignals; });
    bloc.close();
    bloc.close();
    bloc.add(Record{QStringLiteral("late")});
    // Resumes the handler that was waiting when the bloc closed; its finished entry must not
    // appear.
    gate.open();
    waitForIdle(bloc);

    EXPECT_EQ(closedSignals, 1);
    EXPECT_TRUE(bloc.isClosed());
    EXPECT_EQ(bloc.state().entries, QStringList({"slow started", "queued"}));
}

TEST_F(BlocTest, DestroyingABlocWithAWaitingHandlerIsSafe)
{
    auto bloc = std::make_unique<LogBloc>(&gate);
    bloc->add(WaitForGate{QStringLiteral("slow")});
    bloc->add(Record{QStringLiteral("never delivered")});
    bloc->add(Record{QStringLiteral("never delivered")});
    {
        QEventLoop loop;
        QObject::connect(bloc.get(), &BlocBase::stateChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bloc.reset();
    gate.open();
    QEventLoop drain;
    // The queued quit comes after calls already posted to this thread, so a late resumption would
    // run before the check.
    QMetaObject::invokeMethod(&drain, &QEventLoop::quit, Qt::QueuedConnection);
    drain.exec();
    EXPECT_TRUE(reports.isEmpty());
}

} // namespace
} // namespace orvanto

#include "bloc_test.moc"
