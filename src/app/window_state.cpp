#include "app/window_state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QWindow>

#include <algorithm>

namespace orvanto {

namespace {

// Enough of the window on a screen to grab its title bar and drag it back.
constexpr int ReachableWidth = 120;
constexpr int ReachableHeight = 48;
// Sizes outside these are a damaged file, not a window someone made.
constexpr int MinimumSide = 200;
constexpr int MaximumSide = 32768;
constexpr qint64 MaximumFileSize = 4096;

} // namespace

QString windowStatePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("window.json"));
}

WindowState readWindowState(const QString &path)
{
    WindowState state;
    QFile file(path);
    if (file.size() > MaximumFileSize || !file.open(QIODevice::ReadOnly))
        return state;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const QRect geometry(object.value(QStringLiteral("x")).toInt(),
                         object.value(QStringLiteral("y")).toInt(),
                         object.value(QStringLiteral("width")).toInt(),
                         object.value(QStringLiteral("height")).toInt());
    if (geometry.width() >= MinimumSide && geometry.height() >= MinimumSide
        && geometry.width() <= MaximumSide && geometry.height() <= MaximumSide) {
        state.geometry = geometry;
        state.maximized = object.value(QStringLiteral("maximized")).toBool();
    }
    const double session = object.value(QStringLiteral("chat")).toDouble();
    // Ids are whole and positive; a JSON number holds them exactly up to 2^53.
    if (session >= 1 && session <= 9007199254740992.0
        && session == static_cast<double>(static_cast<std::uint64_t>(session)))
        state.lastSessionId = static_cast<std::uint64_t>(session);
    return state;
}

bool writeWindowState(const QString &path, const WindowState &state)
{
    QJsonObject object;
    if (state.geometry.isValid()) {
        object.insert(QStringLiteral("x"), state.geometry.x());
        object.insert(QStringLiteral("y"), state.geometry.y());
        object.insert(QStringLiteral("width"), state.geometry.width());
        object.insert(QStringLiteral("height"), state.geometry.height());
        object.insert(QStringLiteral("maximized"), state.maximized);
    }
    if (state.lastSessionId != 0)
        object.insert(QStringLiteral("chat"), static_cast<double>(state.lastSessionId));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return file.commit();
}

QRect placeOnScreens(const QRect &wanted, const QList<QRect> &screens, const QRect &primary)
{
    for (const QRect &screen : screens) {
        const QRect shown = wanted.intersected(screen);
        if (shown.width() >= std::min(ReachableWidth, wanted.width())
            && shown.height() >= std::min(ReachableHeight, wanted.height()))
            return wanted;
    }
    if (!primary.isValid())
        return wanted;
    const QSize size = wanted.size().boundedTo(primary.size());
    QRect placed(QPoint(), size);
    placed.moveCenter(primary.center());
    return placed;
}

WindowStateKeeper::WindowStateKeeper(QWindow *window, QObject *parent)
    : QObject(parent), m_window(window)
{
    follow();
    connect(window, &QWindow::xChanged, this, &WindowStateKeeper::follow);
    connect(window, &QWindow::yChanged, this, &WindowStateKeeper::follow);
    connect(window, &QWindow::widthChanged, this, &WindowStateKeeper::follow);
    connect(window, &QWindow::heightChanged, this, &WindowStateKeeper::follow);
    connect(window, &QWindow::windowStateChanged, this, &WindowStateKeeper::follow);
}

void WindowStateKeeper::follow()
{
    // A hidden window (closed, on its way out) keeps what it had while shown.
    if (!m_window->isVisible())
        return;
    const Qt::WindowStates states = m_window->windowStates();
    m_maximized = states.testFlag(Qt::WindowMaximized);
    if (!(states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        m_normal = m_window->geometry();
}

} // namespace orvanto
