// What one streamed fragment costs on screen: from the provider handing over a fragment, through
// the chat controller, the bridge and the QML bindings, to the frame that shows it. Measured in a
// real window (run under tools/test-env.sh for an X display) with the chat screen on a store of
// 100,000 messages, while streaming into a session of 10 and into one of 5,000 messages; then the
// longest frame while a 2,000-line answer with code blocks streams in. Beside it, the private
// memory with each session open against that of a bare Qt Quick Material window of the same size
// (Qt's default renderer), and what it holds after a few more long answers. The chat screen draws
// the way the program does on this machine (see RenderBackend); the bare window on the raster
// renderer is printed beside it as well.
//   bench_chat_ui                the benchmark
//   bench_chat_ui --bare         the bare window alone: prints its private memory after its first
//                                frames (QT_QUICK_BACKEND=software gives the raster renderer's)
#include "bare_window.h"
#include "scripted_provider.h"

#include "app/bundled_fonts.h"
#include "app/orvanto_app.h"
#include "app/render_backend.h"

#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/chat_controller.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <qcoro/qcorosignal.h>

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto {
namespace {

using bench::FragmentSource;
using bench::ScriptedProvider;

// A chat of 5,000 messages with branches, as edits and answers asked for again leave it: every
// fifth question has an earlier version with its own answer beside it, and every seventh answer
// one it was asked for again instead of. The branch on screen is the newest, about 3,900 long.
// Its ids follow the ones stored so far, so each parent is named before the one put.
std::uint64_t seedBranches(ObjectBoxStore &store, const QString &text)
{
    const std::uint64_t first = store.box<ChatMessageEntity>().count() + 1;
    ChatSessionEntity session;
    session.selectedProvider = QStringLiteral("openai");
    session.selectedModel = QStringLiteral("gpt-4o");
    session.title = QStringLiteral("Branches of 5000");
    std::uint64_t next = first;
    std::uint64_t tip = 0;
    const auto add = [&](const QString &role, std::uint64_t parent) {
        ChatMessageEntity message;
        message.content = text;
        message.role = role;
        message.estimatedTokens = 20;
        message.estimatedCost = 0.0001;
        message.parentId = parent;
        session.messages.add(message);
        return next++;
    };
    const QString user = QStringLiteral("user");
    const QString answer = QStringLiteral("assistant");
    for (int k = 0; session.messages.size() < 5000; ++k) {
        // What is left never comes down to a single message, which no exchange could fill.
        const qsizetype room = 5000 - session.messages.size();
        const bool earlier = k % 5 == 4 && room - 4 >= 0 && room - 4 != 1;
        const qsizetype afterEarlier = room - 2 - (earlier ? 2 : 0);
        const bool again = (k % 7 == 3 || afterEarlier == 1) && afterEarlier - 1 >= 0
                && afterEarlier - 1 != 1;
        if (earlier)
            add(answer, add(user, tip)); // the earlier version and its answer
        const std::uint64_t question = add(user, tip);
        if (again)
            add(answer, question); // the answer it was asked for again instead of
        tip = add(answer, question);
    }
    const std::uint64_t id = store.box<ChatSessionEntity>().put(session);
    // The links above name ids before they exist; a store that hands out others is no test.
    if (session.messages.at(0).id != first)
        throw StoreError("the branched chat's ids are not the ones its links name");
    return id;
}

void seed(ObjectBoxStore &store, std::uint64_t &small, std::uint64_t &large,
          std::uint64_t &branched)
{
    // 100,000 messages: one session of 10, two of 5,000 (one of them with branches), the rest in
    // sessions of 1,000.
    const QString text = QStringLiteral(
            "A stored message with **some** Markdown, a `code` span and a list:\n\n- one\n- two\n");
    auto makeSession = [&](int count) {
        ChatSessionEntity session;
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("gpt-4o");
        session.title = QStringLiteral("Session of %1").arg(count);
        for (int i = 0; i < count; ++i) {
            ChatMessageEntity message;
            message.content = text;
            message.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
            message.estimatedTokens = 20;
            message.estimatedCost = 0.0001;
            session.messages.add(message);
        }
        return store.box<ChatSessionEntity>().put(session);
    };
    small = makeSession(10);
    large = makeSession(5000);
    branched = seedBranches(store, text);
    for (int i = 0; i < 89; ++i)
        makeSession(1000);
    makeSession(990);
}

struct Figures
{
    std::vector<double> total;
    std::vector<double> logic;
    // CPU time of the whole process (every thread, the rasteriser's too) in the same span: unlike
    // the wall time it barely grows when other programs take the machine's cores.
    std::vector<double> cpu;
};

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5))];
}

// A step that did not happen: the run stops with what the screen showed, instead of waiting on.
class StepTimedOut : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Bench
{
public:
    Bench(QQuickWindow &window, ChatController &chat, FragmentSource &source)
        : m_window(window), m_chat(chat), m_source(source)
    {
        QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
        // A refused send or a failed exchange explains a wait that never ends.
        QObject::connect(&chat, &ChatController::sendRefused,
                         [](const QString &, const QString &, const QString &reason) {
                             std::printf("  send refused: %s\n", qPrintable(reason));
                         });
        QObject::connect(&chat, &ChatController::errorOccurred, [](const QString &message) {
            std::printf("  chat error: %s\n", qPrintable(message));
        });
    }

    // Every step has a generous limit (the machine may be busy); past it the run fails.
    void waitUntil(const char *what, const std::function<bool()> &done, qint64 limitMs = 60000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > limitMs) {
                throw StepTimedOut(QStringLiteral("%1 did not happen within %2 s (chat %3 on "
                                                  "screen, streaming %4, %5 rows)")
                                           .arg(QLatin1String(what))
                                           .arg(limitMs / 1000)
                                           .arg(m_chat.currentSessionId())
                                           .arg(m_chat.currentSessionStreaming() ? "yes" : "no")
                                           .arg(m_chat.messages()->rowCount())
                                           .toStdString());
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The program's event loop deletes what the screen let go of (old delegates, items of
            // a chat shown before) with deleteLater. Turned with processEvents from outside any
            // event, as here, the loop never runs those deletions, so the benchmark runs them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Renders one frame and waits until it is on screen.
    void frame()
    {
        const int before = m_frames;
        m_window.update();
        waitUntil("a frame", [&] { return m_frames > before; });
    }

    void openSession(std::uint64_t id)
    {
        m_chat.selectSession(static_cast<double>(id));
        waitUntil("selecting the chat", [&] { return m_chat.currentSessionId() == id; });
        frame();
    }

    void startAnswer()
    {
        m_chat.sendMessage(QStringLiteral("Tell me something long."));
        waitUntil("the answer's start", [&] { return m_chat.currentSessionStreaming(); });
        // The answer is looked at while it grows: the view is at its end. Rows of different
        // heights put the end where the list estimates it until the last ones have been laid
        // out, so the view is moved there again after a frame; once was short by a whole long
        // answer, and the new answer was not even built.
        if (auto *view = m_window.findChild<QQuickItem *>(QStringLiteral("messageView"))) {
            for (int i = 0; i < 2; ++i) {
                QMetaObject::invokeMethod(view, "positionViewAtEnd");
                frame();
            }
        }
        frame();
    }

    // `thinking`: the fragments are the model's reasoning, which streams into the open Thinking
    // block above the answer.
    Figures stream(const QStringList &fragments, bool thinking = false)
    {
        Figures figures;
        QElapsedTimer timer;
        for (const QString &fragment : fragments) {
            const double cpuBefore = processCpuMs();
            timer.start();
            if (thinking)
                m_source.pushThinking(fragment);
            else
                m_source.push(fragment);
            QCoreApplication::sendPostedEvents();
            const double logic = timer.nsecsElapsed() / 1e6;
            frame();
            figures.logic.push_back(logic);
            figures.total.push_back(timer.nsecsElapsed() / 1e6);
            figures.cpu.push_back(processCpuMs() - cpuBefore);
        }
        return figures;
    }

    // Frames with nothing new in them: what drawing the screen costs on its own, apart from
    // taking in a fragment.
    Figures idle(int count)
    {
        Figures figures;
        QElapsedTimer timer;
        for (int i = 0; i < count; ++i) {
            const double cpuBefore = processCpuMs();
            timer.start();
            frame();
            figures.total.push_back(timer.nsecsElapsed() / 1e6);
            figures.cpu.push_back(processCpuMs() - cpuBefore);
        }
        return figures;
    }

    // Moves the chat's view up by `step` pixels per frame, as a scroll wheel would, from the end.
    Figures scrollUp(int frames, double step)
    {
        Figures figures;
        auto *view = m_window.findChild<QQuickItem *>(QStringLiteral("messageView"));
        if (!view)
            return figures;
        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        frame();
        QElapsedTimer timer;
        for (int i = 0; i < frames; ++i) {
            const double cpuBefore = processCpuMs();
            timer.start();
            view->setProperty("contentY", view->property("contentY").toDouble() - step);
            frame();
            figures.total.push_back(timer.nsecsElapsed() / 1e6);
            figures.cpu.push_back(processCpuMs() - cpuBefore);
        }
        return figures;
    }

    void endAnswer()
    {
        m_source.finish();
        // Stopping is what a user would do; either way the answer is stored and streaming ends.
        m_chat.stopStreaming();
        waitUntil("the answer's end", [&] { return !m_chat.currentSessionStreaming(); });
        frame();
    }

private:
    QQuickWindow &m_window;
    ChatController &m_chat;
    FragmentSource &m_source;
    int m_frames = 0;
};

// Private (anonymous) resident memory of a process, in MB: what it holds beyond the mapped store,
// the libraries and the fonts mapped from files.
double privateMemoryMb(const QString &statusFile = QStringLiteral("/proc/self/status"))
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return 0;
}

void reportMemory(const char *what, double bareMb)
{
    const double mb = privateMemoryMb();
    if (bareMb > 0)
        std::printf("%-44s private memory %6.1f MB = %4.2fx the bare window\n", what, mb,
                    mb / bareMb);
    else
        std::printf("%-44s private memory %6.1f MB\n", what, mb);
}

void report(const char *what, const Figures &figures)
{
    // Each figure is one fragment from hand-over to the frame that shows it on screen; below it
    // how the frames spread against the 60 Hz budget, and the CPU time they took.
    std::printf("%-44s frames    %5zu  median %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", what,
                figures.total.size(), percentile(figures.total, 0.5),
                percentile(figures.total, 0.95), percentile(figures.total, 1.0));
    const auto over = [&](double limit) {
        return std::count_if(figures.total.begin(), figures.total.end(),
                             [&](double value) { return value > limit; });
    };
    std::printf("%-44s over 16.7 ms %5td  over 33 ms %5td  over 50 ms %5td\n", "", over(16.7),
                over(33.0), over(50.0));
    std::printf("%-44s CPU  median %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", "",
                percentile(figures.cpu, 0.5), percentile(figures.cpu, 0.95),
                percentile(figures.cpu, 1.0));
    // The longest frames beside the CPU they took: a long frame with little CPU waited for the
    // machine's cores (other programs), not for this program's work.
    std::vector<size_t> longest(figures.total.size());
    for (size_t i = 0; i < longest.size(); ++i)
        longest[i] = i;
    const size_t shown = std::min<size_t>(3, longest.size());
    std::partial_sort(longest.begin(), longest.begin() + ptrdiff_t(shown), longest.end(),
                      [&](size_t a, size_t b) { return figures.total[a] > figures.total[b]; });
    std::printf("%-44s longest", "");
    for (size_t i = 0; i < shown; ++i)
        std::printf("  #%zu %.1f ms (CPU %.1f)", longest[i], figures.total[longest[i]],
                    figures.cpu[longest[i]]);
    std::printf("\n");
}

QStringList paragraphFragments(int count)
{
    QStringList fragments;
    for (int i = 0; i < count; ++i)
        fragments << QStringLiteral("word%1 and some more text, ").arg(i);
    return fragments;
}

QStringList longAnswerFragments()
{
    // 2,000 lines: prose, lists and a code block every 50 lines, one line per fragment.
    QStringList fragments;
    bool inCode = false;
    for (int line = 0; line < 2000; ++line) {
        if (line % 50 == 0) {
            fragments << (inCode ? QStringLiteral("```\n\n") : QStringLiteral("```cpp\n"));
            inCode = !inCode;
            continue;
        }
        if (inCode)
            fragments << QStringLiteral("    auto value%1 = compute(%1, \"text\"); // step %1\n")
                                 .arg(line);
        else if (line % 7 == 0)
            fragments << QStringLiteral("\n## Part %1\n\n").arg(line);
        else
            fragments << QStringLiteral("- item %1 with *emphasis* and `code`\n").arg(line);
    }
    return fragments;
}

// Both windows render the same way: the basic render loop, no wait for the display's refresh.
void setUpRendering()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    qputenv("QSG_RENDER_LOOP", "basic");
}

// The floor the chat screen's memory is compared with: a Qt Quick Material window of the same size
// and theme with nothing in it, measured the same way once its first frames are on screen.
int runBare(int argc, char *argv[])
{
    setUpRendering();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    if (!orvanto::bench::loadBareWindow(engine, 1280, 800))
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (++frames < 3) {
            window->update();
            return;
        }
        std::printf("%.3f\n", privateMemoryMb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return QGuiApplication::exec();
}

// Starts this program again as the bare window; 0 when that failed.
double bareWindowMb(const QString &self, bool raster = false)
{
    QProcess bare;
    if (raster) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        bare.setProcessEnvironment(environment);
    }
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.start(self, {QStringLiteral("--bare")});
    if (!bare.waitForFinished(60000) || bare.exitCode() != 0)
        return 0;
    return bare.readAllStandardOutput().trimmed().toDouble();
}

// The store is written by a process of its own, as an earlier run of the program would have: what
// the writing leaves on the heap is not part of what the chat screen holds. Returns the ids of the
// sessions of 10 and of 5,000 messages; false when the writing failed.
bool seedInChild(const QString &directory, std::uint64_t &small, std::uint64_t &large,
                 std::uint64_t &branched)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        std::uint64_t ids[3] = {0, 0, 0};
        try {
            auto store = ObjectBoxStore::openStore(directory);
            seed(*store, ids[0], ids[1], ids[2]);
        } catch (const std::exception &error) {
            std::printf("seeding failed: %s\n", error.what());
            _exit(1);
        }
        const bool written = ::write(fds[1], ids, sizeof ids) == ssize_t(sizeof ids);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::uint64_t ids[3] = {0, 0, 0};
    const bool read = ::read(fds[0], ids, sizeof ids) == ssize_t(sizeof ids);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    small = ids[0];
    large = ids[1];
    branched = ids[2];
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int run(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Forked before the application starts any thread.
    QTemporaryDir dir;
    std::uint64_t small = 0;
    std::uint64_t large = 0;
    std::uint64_t branched = 0;
    QElapsedTimer seeding;
    seeding.start();
    if (!seedInChild(dir.path(), small, large, branched)) {
        std::printf("bench_chat_ui failed: the store could not be written\n");
        return 1;
    }
    std::printf("seeded 100,000 messages in %lld ms\n", static_cast<long long>(seeding.elapsed()));

    setUpRendering();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    static_cast<void>(loadBundledFonts());
    const RenderBackend backend = applyRenderBackend();
    OrvantoApp::useGlyphCacheText();

    const double bareMb = bareWindowMb(QCoreApplication::applicationFilePath());
    std::printf("%-44s private memory %6.1f MB\n", "a bare Qt Quick Material window", bareMb);
    std::printf("%-44s private memory %6.1f MB\n", "the same on the raster renderer",
                bareWindowMb(QCoreApplication::applicationFilePath(), true));
    std::printf("%-44s %s\n", "the chat screen draws with",
                backend == RenderBackend::Software ? "the raster renderer (no GPU here)"
                                                   : "Qt's default renderer");

    auto store = ObjectBoxStore::openStore(dir.path());
    SecureStorageService keys(std::make_shared<InMemoryCredentialStore>());
    QCoro::waitFor(keys.saveApiKey(QStringLiteral("openai"), QStringLiteral("sk-bench")));
    FragmentSource source;
    AppServices services(*store, keys);
    services.setProviders({std::make_shared<ScriptedProvider>(source)});
    AppServices::setCurrent(&services);

    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import Orvanto
ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    color: AppTheme.pageBackground
    ChatScreen { anchors.fill: parent }
})");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto *chat = engine.singletonInstance<ChatController *>(
            qmlTypeId("Orvanto", 1, 0, "ChatController"));
    if (!window || !chat)
        return 1;

    Bench bench(*window, *chat, source);
    int status = 0;
    try {
        bench.waitUntil("the chat list", [&] { return chat->sessions()->rowCount() == 93; });
        bench.frame();

        bench.openSession(small);
        reportMemory("the session of 10 messages open", bareMb);
        const auto timedOpen = [&](const char *what, std::uint64_t id) {
            bench.openSession(small);
            QElapsedTimer opening;
            opening.start();
            bench.openSession(id);
            std::printf("%-44s opened in %6lld ms, %d rows\n", what,
                        static_cast<long long>(opening.elapsed()), chat->messages()->rowCount());
        };
        timedOpen("the session of 5,000 messages", large);
        timedOpen("the session of 5,000 with branches", branched);
        bench.openSession(large);
        reportMemory("the session of 5,000 messages open", bareMb);

        bench.openSession(small);
        bench.startAnswer();
        report("fragment into a session of 10 messages", bench.stream(paragraphFragments(300)));
        bench.endAnswer();

        bench.openSession(large);
        reportMemory("the same after an answer in the other one", bareMb);
        bench.startAnswer();
        report("fragment into a session of 5,000 messages", bench.stream(paragraphFragments(300)));
        bench.endAnswer();
        reportMemory("the same after an answer of its own", bareMb);

        // The model's reasoning first, into the open Thinking block, then its answer below the
        // block once closed.
        bench.startAnswer();
        report("thinking fragment, session of 5,000 messages",
               bench.stream(paragraphFragments(300), true));
        report("answer fragment after that thinking", bench.stream(paragraphFragments(300)));
        bench.endAnswer();

        bench.openSession(branched);
        bench.startAnswer();
        report("fragment into 5,000 messages with branches", bench.stream(paragraphFragments(300)));
        bench.endAnswer();

        bench.openSession(small);
        bench.startAnswer();
        report("2,000-line answer with code blocks", bench.stream(longAnswerFragments()));
        report("a frame with nothing new, after that answer", bench.idle(100));
        bench.endAnswer();
        // Memory should stay flat as answers pile up: five more long answers in the long session.
        bench.openSession(large);
        for (int i = 0; i < 5; ++i) {
            bench.startAnswer();
            static_cast<void>(bench.stream(paragraphFragments(300)));
            bench.endAnswer();
        }
        reportMemory("the 5,000 after five more answers of its own", bareMb);
        report("scrolling up through those answers", bench.scrollUp(120, 120));
    } catch (const StepTimedOut &failure) {
        std::printf("bench_chat_ui failed: %s\n", failure.what());
        status = 2;
    }

    AppServices::setCurrent(nullptr);
    return status;
}

} // namespace
} // namespace orvanto

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--bare") == 0)
        return orvanto::runBare(1, argv);
    return orvanto::run(argc, argv);
}
