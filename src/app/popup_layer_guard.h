#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace orvanto {

// Keeps popups readable on the raster renderer. The style draws dialogs, menus and their fields
// through a shadow effect, a layer with a shader, which the raster renderer cannot draw: their
// backgrounds would be missing. The program's own popups draw plain backgrounds, but the ones Qt
// builds (the file dialog and its fields) cannot be given others. Whenever a popup of the window
// is shown, this turns off the layer effects inside it, so its backgrounds are drawn without their
// shadows, and outlines a background whose shadow is gone. The toolkit's own dialogs also become
// modal with a dim and take the program's dialog surface. The colours come from the window's
// popupSurface, popupEdge and popupScrim properties where it has them. The check runs with each
// frame and looks at the window's open popups only.
class PopupLayerGuard : public QObject
{
    Q_OBJECT
public:
    explicit PopupLayerGuard(QQuickWindow *window);

    // Gives every Qt Quick window that is shown from now on a guard of its own; the returned
    // object stops that when deleted.
    [[nodiscard]] static QObject *guardEveryWindow();

private:
    void checkPopups();

    QQuickWindow *m_window;
    QPointer<QQuickItem> m_overlay;
    // Popups shown and already stripped; one leaves the list when it is hidden.
    QList<QPointer<QQuickItem>> m_shown;
};

} // namespace orvanto
