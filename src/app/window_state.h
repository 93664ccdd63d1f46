#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>

class QWindow;

namespace orvanto {

// How the window was left: its size and place when not maximised, whether it was maximised, and
// the chat on screen. Kept beside the store in a file of its own, not in the store: it changes
// with every run, belongs to this computer's screens rather than to the chats, and the command
// line, which shares the store, has no use for it.
struct WindowState
{
    QRect geometry;
    bool maximized = false;
    std::uint64_t lastSessionId = 0;

    friend bool operator==(const WindowState &, const WindowState &) = default;
};

[[nodiscard]] QString windowStatePath(const QString &dataFolder);

// What the file says; a state with an empty geometry when there is no file or it cannot be read
// (a damaged file costs the saved place, never the start).
[[nodiscard]] WindowState readWindowState(const QString &path);
// Replaces the file in one step: a crash while writing leaves the old file. False when it could
// not be written (a read-only folder).
bool writeWindowState(const QString &path, const WindowState &state);

// `wanted` as it may be shown: unchanged while enough of it to take hold of lies on one of
// `screens` (available areas), else moved onto `primary`, centred and no larger than it. A
// screen unplugged since the last run must not leave the window out of reach.
[[nodiscard]] QRect placeOnScreens(const QRect &wanted, const QList<QRect> &screens,
                                   const QRect &primary);

// Follows a window's size and place while it is neither maximised nor full screen, so that a
// window closed maximised comes back maximised over the size it had before.
class WindowStateKeeper : public QObject
{
    Q_OBJECT

public:
    explicit WindowStateKeeper(QWindow *window, QObject *parent = nullptr);

    [[nodiscard]] QRect normalGeometry() const { return m_normal; }
    [[nodiscard]] bool maximized() const { return m_maximized; }

private:
    void follow();

    QWindow *m_window;
    QRect m_normal;
    bool m_maximized = false;
};

} // namespace orvanto
