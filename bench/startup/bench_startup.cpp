// Start-up of the program against a bare Qt Quick Material window of the same size: time to the
// first frame on screen, CPU time used in the first 4 s and peak resident memory by then. Each
// start is a fresh process (this program started again in the role of one of the two), measured
// several times in turns; the figures are medians. Run it on an X display (tools/test-env.sh).
//   bench_startup [starts]        (default 7)
// Beside them, the bare window with a small square turned as often as the splash's ring steps:
// the floor of any splash that moves on this machine's renderer.
#include "bare_window.h"

#include "app/app_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kReportFd = 3; // the child's pipe to the parent
constexpr qint64 kWindowNs = 4'000'000'000;

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void writeLine(const std::string &line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(kReportFd, text.data(), text.size());
}

// In a child: reports the first frame any Qt Quick window puts on screen, and at 4 s after the
// parent started it, the CPU time and peak memory so far; then ends the process.
class StartWatch : public QObject
{
public:
    explicit StartWatch(qint64 startNs) : m_startNs(startNs) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
            qApp->removeEventFilter(this);
            // Emitted on the render thread where there is one; the first one counts.
            connect(
                    window, &QQuickWindow::frameSwapped, window,
                    [this] {
                        if (!m_seen.exchange(true))
                            writeLine("frame " + std::to_string(monotonicNs() - m_startNs));
                    },
                    Qt::DirectConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    void armEnd()
    {
        const qint64 left = std::max<qint64>(0, m_startNs + kWindowNs - monotonicNs());
        QTimer::singleShot(int(left / 1'000'000), Qt::PreciseTimer, qApp, [] {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                    + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            writeLine("cpu " + std::to_string(cpu));
            writeLine("rss " + std::to_string(usage.ru_maxrss)); // kB
            std::fflush(stdout);
            _exit(0);
        });
    }

private:
    qint64 m_startNs;
    std::atomic<bool> m_seen{false};
};

void watchStart()
{
    const QByteArray start = qgetenv("BENCH_STARTUP_T0");
    if (start.isEmpty())
        return;
    // Processes the program starts must not hold the pipe open.
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    auto *watch = new StartWatch(start.toLongLong());
    qApp->installEventFilter(watch);
    watch->armEnd();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchStart)

namespace {

int runBare(int argc, char *argv[], bool animated)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    if (!orvanto::bench::loadBareWindow(engine, 1280, 720))
        return 1;
    if (animated) {
        // The floor of any splash that moves: one small square turned 30 times a second for 3 s
        // (the splash's ring steps as often), so the window draws a frame each time.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QQmlComponent square(&engine);
        square.setData("import QtQuick\nRectangle { width: 36; height: 36; color: \"#C5A059\" }",
                       QUrl());
        auto *item = qobject_cast<QQuickItem *>(square.create());
        if (!window || !item)
            return 1;
        item->setParentItem(window->contentItem());
        item->setPosition({622, 342});
        auto *steps = new QTimer(&app);
        QElapsedTimer clock;
        clock.start();
        QObject::connect(steps, &QTimer::timeout, item, [item, steps, clock] {
            item->setRotation(item->rotation() + 10);
            if (clock.elapsed() >= 3000)
                steps->stop();
        });
        steps->start(33);
    }
    return QGuiApplication::exec();
}

struct Start
{
    double firstFrameMs = -1;
    double cpuSeconds = -1;
    double peakRssMb = -1;
};

Start startOnce(const char *self, const char *role, const QString &home)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const qint64 t0 = monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], kReportFd);
        close(fds[0]);
        if (fds[1] != kReportFd)
            close(fds[1]);
        setenv("BENCH_STARTUP_T0", std::to_string(t0).c_str(), 1);
        setenv("HOME", home.toLocal8Bit().constData(), 1);
        // What the programs print is not part of the report.
        if (const int sink = open("/dev/null", O_WRONLY); sink >= 0) {
            dup2(sink, 1);
            dup2(sink, 2);
        }
        execl(self, self, "--role", role, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    Start start;
    for (const QByteArray &line : QByteArray::fromStdString(report).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "frame")
            start.firstFrameMs = parts[1].toDouble() / 1e6;
        else if (parts[0] == "cpu")
            start.cpuSeconds = parts[1].toDouble();
        else if (parts[0] == "rss")
            start.peakRssMb = parts[1].toDouble() / 1024.0;
    }
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--role") == 0) {
        if (std::strcmp(argv[2], "bare") == 0 || std::strcmp(argv[2], "animated") == 0)
            return runBare(argc - 2, argv, std::strcmp(argv[2], "animated") == 0);
        return orvanto::runApp(argc - 2, argv); // the program's own start
    }
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        std::printf("bench_startup needs a display: run it under tools/test-env.sh\n");
        return 1;
    }
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Each role keeps its own home across starts (the program's store is made by the first,
    // unmeasured start), so every measured start is a later start on warm files.
    QTemporaryDir appHome;
    QTemporaryDir bareHome;
    QDir(appHome.path()).mkpath(QStringLiteral("Documents"));
    startOnce(argv[0], "app", appHome.path());
    startOnce(argv[0], "bare", bareHome.path());

    // In turns: the bare window, the program, and the bare window with something moving.
    const char *roles[3] = {"bare", "app", "animated"};
    std::vector<double> frame[3], cpu[3], rss[3];
    for (int i = 0; i < starts; ++i) {
        for (int role = 0; role < 3; ++role) {
            const Start s
                    = startOnce(argv[0], roles[role], role == 1 ? appHome.path() : bareHome.path());
            if (s.firstFrameMs < 0 || s.cpuSeconds < 0) {
                std::printf("  a start of the %s did not report\n", roles[role]);
                continue;
            }
            frame[role].push_back(s.firstFrameMs);
            cpu[role].push_back(s.cpuSeconds);
            rss[role].push_back(s.peakRssMb);
        }
    }
    std::printf("bench_startup: medians of %d starts each (program = the app's start, splash "
                "and hand-over; bare = a Qt Quick Material window of the same size; animated = "
                "that window with a small square turned 30 times a second for 3 s)\n",
                starts);
    const char *names[3] = {"bare window", "program", "animated"};
    for (int role = 0; role < 3; ++role)
        std::printf("  %-12s first frame %7.1f ms   CPU in first 4 s %6.3f s   peak RSS %6.1f MB\n",
                    names[role], median(frame[role]), median(cpu[role]), median(rss[role]));
    std::printf(
            "  ratio        first frame %6.2fx     CPU %6.2fx                 peak RSS %5.2fx\n",
            median(frame[1]) / median(frame[0]), median(cpu[1]) / median(cpu[0]),
            median(rss[1]) / median(rss[0]));
    // What any splash that moves costs here beside the bare window, and the program beside that.
    std::printf("  animated / bare CPU %5.2fx   program / animated CPU %5.2fx\n",
                median(cpu[2]) / median(cpu[0]), median(cpu[1]) / median(cpu[2]));
    return 0;
}
