// Answers a service could send to take the window down, each streamed into a chat of its own on
// the chat screen in a real window (run under tools/test-env.sh for an X display), then the chat
// opened again from the store, as after a restart. For each: the longest frame while it streams
// (from a fragment's hand-over to the frame that shows it), the time from the stream's end until
// the answer is stored, the longest frame of opening the chat again, and the peak resident memory
// of the process over the case. Then a 1 MB paste by Ctrl+V into the message field and its send.
//   bench_hostile_markdown            every case
//   bench_hostile_markdown NAME...    the cases whose names contain one of the words
#include "scripted_provider.h"

#include "app/bundled_fonts.h"
#include "app/orvanto_app.h"
#include "app/render_backend.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/markdown/markdown_document.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/chat_controller.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto {
namespace {

using bench::FragmentSource;
using bench::ScriptedProvider;

struct HostileCase
{
    const char *name;
    QString text;
};

QString table(int columns, qsizetype bytes)
{
    QString text = QStringLiteral("|") + QStringLiteral(" head |").repeated(columns)
            + QStringLiteral("\n|") + QStringLiteral("---|").repeated(columns) + QLatin1Char('\n');
    const QString row
            = QStringLiteral("|") + QStringLiteral(" cell |").repeated(columns) + QLatin1Char('\n');
    return text + row.repeated(bytes / row.size());
}

std::vector<HostileCase> hostileCases()
{
    return {
            {"1,500 nested quotes (3 kB)",
             QStringLiteral(">").repeated(1500) + QStringLiteral(" x")},
            {"20,000 nested quotes", QStringLiteral(">").repeated(20000) + QStringLiteral(" x")},
            {"20,000 nested list items",
             QStringLiteral("- ").repeated(20000) + QStringLiteral("x")},
            {"50,000 stars",
             QStringLiteral("*").repeated(25000) + QStringLiteral("a")
                     + QStringLiteral("*").repeated(25000)},
            {"a 5 MB table", table(4, 5 * 1024 * 1024)},
            {"1 MB of quote and list lines",
             QStringLiteral("> - a\n- > b\n> > - c\n> text\n").repeated(1024 * 1024 / 32)},
            {"100,000 links (4 MB)",
             QStringLiteral("[a link](https://example.com/a/page) ").repeated(100000)},
            {"one 2 MB line", QStringLiteral("word ").repeated(2 * 1024 * 1024 / 5)},
            {"a 1 MB code block",
             QStringLiteral("```\n") + QStringLiteral("let x = 1;\n").repeated(1024 * 1024 / 11)},
    };
}

class StepTimedOut : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Peak and current resident memory of this process, in MB; the peak can be set back to now.
double statusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').constFirst().toDouble()
                    / 1024.0;
    }
    return 0;
}

// How long the whole text takes to parse and render into blocks, the least of three runs, in ms.
double parseMs(const QString &text)
{
    double least = 0;
    for (int i = 0; i < 3; ++i) {
        MarkdownDocument document;
        QElapsedTimer timer;
        timer.start();
        static_cast<void>(document.setText(text));
        const double ms = timer.nsecsElapsed() / 1e6;
        least = i == 0 ? ms : std::min(least, ms);
    }
    return least;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

class Bench
{
public:
    Bench(QQuickWindow &window, ChatController &chat, FragmentSource &source)
        : m_window(window), m_chat(chat), m_source(source)
    {
        QObject::connect(&window, &QQuickWindow::frameSwapped, [this] { ++m_frames; });
    }

    void waitUntil(const char *what, const std::function<bool()> &done, qint64 limitMs = 300000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > limitMs)
                throw StepTimedOut(QStringLiteral("%1 did not happen within %2 s")
                                           .arg(QLatin1String(what))
                                           .arg(limitMs / 1000)
                                           .toStdString());
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Renders one frame and returns how long it took to be on screen, in ms.
    double frame()
    {
        QElapsedTimer timer;
        timer.start();
        const int before = m_frames;
        m_window.update();
        waitUntil("a frame", [&] { return m_frames > before; });
        return timer.nsecsElapsed() / 1e6;
    }

    double openSession(std::uint64_t id)
    {
        QElapsedTimer timer;
        timer.start();
        m_chat.selectSession(static_cast<double>(id));
        waitUntil("selecting the chat", [&] { return m_chat.currentSessionId() == id; });
        QCoreApplication::sendPostedEvents();
        // The last row is what a chat shows first.
        if (auto *view = m_window.findChild<QQuickItem *>(QStringLiteral("messageView")))
            QMetaObject::invokeMethod(view, "positionViewAtEnd");
        double longest = timer.nsecsElapsed() / 1e6;
        for (int i = 0; i < 3; ++i)
            longest = std::max(longest, frame());
        return longest;
    }

    void startAnswer()
    {
        m_chat.sendMessage(QStringLiteral("Answer me."));
        waitUntil("the answer's start", [&] { return m_chat.currentSessionStreaming(); });
        if (auto *view = m_window.findChild<QQuickItem *>(QStringLiteral("messageView")))
            QMetaObject::invokeMethod(view, "positionViewAtEnd");
        frame();
    }

    // The longest time from a fragment's hand-over to the frame that shows it.
    double stream(const QString &text, int fragments)
    {
        const qsizetype size = std::max<qsizetype>(1, text.size() / fragments + 1);
        double longest = 0;
        for (qsizetype at = 0; at < text.size(); at += size) {
            QElapsedTimer timer;
            timer.start();
            m_source.push(text.mid(at, size));
            QCoreApplication::sendPostedEvents();
            frame();
            longest = std::max(longest, timer.nsecsElapsed() / 1e6);
        }
        return longest;
    }

    // From the stream's end to the answer in the store.
    double finishAndStore(std::uint64_t session, qsizetype length, ObjectBoxStore &store)
    {
        QElapsedTimer timer;
        timer.start();
        m_source.finish();
        waitUntil("the answer stored", [&] {
            const auto stored = store.box<ChatSessionEntity>().get(session);
            return stored && stored->messages.size() == 2
                    && stored->messages.at(1).content.size() == length;
        });
        const double stored = timer.nsecsElapsed() / 1e6;
        waitUntil("the answer's end", [&] { return !m_chat.currentSessionStreaming(); });
        frame();
        return stored;
    }

private:
    QQuickWindow &m_window;
    ChatController &m_chat;
    FragmentSource &m_source;
    int m_frames = 0;
};

void setUpRendering()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    qputenv("QSG_RENDER_LOOP", "basic");
}

std::uint64_t newSession(ObjectBoxStore &store, const QString &title)
{
    ChatSessionEntity session;
    session.selectedProvider = QStringLiteral("openai");
    session.selectedModel = QStringLiteral("gpt-4o");
    session.title = title;
    return store.box<ChatSessionEntity>().put(session);
}

bool wanted(const char *name, const QStringList &filters)
{
    return filters.isEmpty() || std::any_of(filters.begin(), filters.end(), [&](const QString &f) {
               return QString::fromUtf8(name).contains(f, Qt::CaseInsensitive);
           });
}

int run(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    setUpRendering();
    QGuiApplication app(argc, argv);
    QStringList filters = QCoreApplication::arguments().mid(1);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    static_cast<void>(loadBundledFonts());
    const RenderBackend backend = applyRenderBackend();
    OrvantoApp::useGlyphCacheText();

    QTemporaryDir dir;
    auto store = ObjectBoxStore::openStore(dir.path());
    const std::vector<HostileCase> cases = hostileCases();
    std::vector<std::uint64_t> sessions;
    for (const HostileCase &hostile : cases)
        sessions.push_back(newSession(*store, QString::fromUtf8(hostile.name)));
    const std::uint64_t quiet = newSession(*store, QStringLiteral("Quiet"));
    const std::uint64_t paste = newSession(*store, QStringLiteral("Paste"));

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
    std::printf("%-32s %s\n", "the chat screen draws with",
                backend == RenderBackend::Software ? "the raster renderer (no GPU here)"
                                                   : "Qt's default renderer");
    std::printf("%-32s %10s %10s %10s %10s %10s %9s\n", "", "size", "parse", "streaming",
                "stored in", "reopening", "peak");
    std::printf("%-32s %10s %10s %10s %10s %10s %9s\n", "", "", "alone", "max frame", "",
                "max frame", "memory");

    Bench bench(*window, *chat, source);
    int status = 0;
    try {
        bench.waitUntil("the chat list",
                        [&] { return chat->sessions()->rowCount() == int(sessions.size()) + 2; });
        bench.openSession(quiet);
        std::printf("%-32s %10s %10s %10s %10s %10s %6.0f MB\n", "before the first case", "", "",
                    "", "", "", statusMb("VmRSS:"));
        for (size_t i = 0; i < cases.size(); ++i) {
            const HostileCase &hostile = cases[i];
            if (!wanted(hostile.name, filters))
                continue;
            const double parsing = parseMs(hostile.text);
            bench.openSession(quiet);
            resetPeakMemory();
            bench.openSession(sessions[i]);
            bench.startAnswer();
            const double streaming = bench.stream(hostile.text, 200);
            const double stored = bench.finishAndStore(sessions[i], hostile.text.size(), *store);
            bench.openSession(quiet);
            const double reopening = bench.openSession(sessions[i]);
            std::printf("%-32s %7.0f kB %7.0f ms %7.0f ms %7.0f ms %7.0f ms %6.0f MB\n",
                        hostile.name, hostile.text.toUtf8().size() / 1024.0, parsing, streaming,
                        stored, reopening, statusMb("VmHWM:"));
        }
        if (wanted("a 1 MB paste", filters)) {
            bench.openSession(quiet);
            resetPeakMemory();
            bench.openSession(paste);
            auto *field = window->findChild<QQuickItem *>(QStringLiteral("messageField"));
            auto *input = window->findChild<QQuickItem *>(QStringLiteral("inputArea"));
            if (!field || !input)
                throw StepTimedOut("no message field");
            field->forceActiveFocus();
            const QString pasted = QStringLiteral("0123456789 abcdef\n").repeated(58255);
            QGuiApplication::clipboard()->setText(pasted);
            QElapsedTimer timer;
            timer.start();
            // Ctrl+V, as the keyboard delivers it to the focused field.
            QKeyEvent pressV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
            QCoreApplication::sendEvent(window, &pressV);
            QKeyEvent releaseV(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier,
                               QStringLiteral("v"));
            QCoreApplication::sendEvent(window, &releaseV);
            // Held as a chip or taken by the field, it is in the message the send would hand on.
            bench.waitUntil("the paste", [&] {
                return input->property("message").toString().size() == pasted.size();
            });
            bench.frame();
            const double pasting = timer.nsecsElapsed() / 1e6;
            timer.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &release);
            bench.waitUntil("the question sent", [&] { return chat->currentSessionStreaming(); });
            bench.frame();
            const double sending = timer.nsecsElapsed() / 1e6;
            source.finish();
            bench.waitUntil("the answer's end", [&] { return !chat->currentSessionStreaming(); });
            bench.frame();
            std::printf("%-32s %7.0f kB  pasting to its frame %.0f ms, Return to its frame %.0f "
                        "ms, peak %.0f MB\n",
                        "a 1 MB paste and its send", pasted.toUtf8().size() / 1024.0, pasting,
                        sending, statusMb("VmHWM:"));
        }
    } catch (const StepTimedOut &failure) {
        std::printf("bench_hostile_markdown failed: %s\n", failure.what());
        status = 2;
    }
    AppServices::setCurrent(nullptr);
    return status;
}

} // namespace
} // namespace orvanto

int main(int argc, char *argv[])
{
    return orvanto::run(argc, argv);
}
