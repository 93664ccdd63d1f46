#include "app/popup_layer_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

namespace orvanto {

namespace {

class WindowWatcher : public QObject
{
public:
    WindowWatcher() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = qobject_cast<QQuickWindow *>(watched);
            if (window && !window->findChild<PopupLayerGuard *>({}, Qt::FindDirectChildrenOnly))
                new PopupLayerGuard(window);
        }
        return false;
    }
};

// Turns off every enabled layer effect in `root` and the items below it.
void stripLayerEffects(QQuickItem *root)
{
    // Collected first: turning a layer off deletes its effect item, a sibling of the source.
    QList<QPointer<QQuickItem>> items{root};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QList<QQuickItem *> children = items.at(i)->childItems();
        for (QQuickItem *child : children)
            items.append(child);
    }
    for (const QPointer<QQuickItem> &item : items) {
        if (!item)
            continue;
        auto *layer = qvariant_cast<QObject *>(item->property("layer"));
        if (layer && layer->property("enabled").toBool()
            && qvariant_cast<QQmlComponent *>(layer->property("effect")))
            layer->setProperty("enabled", false);
    }
}

} // namespace

PopupLayerGuard::PopupLayerGuard(QQuickWindow *window) : QObject(window), m_window(window)
{
    connect(window, &QQuickWindow::afterAnimating, this, &PopupLayerGuard::checkPopups);
}

QObject *PopupLayerGuard::guardEveryWindow()
{
    return new WindowWatcher;
}

void PopupLayerGuard::checkPopups()
{
    if (!m_overlay) {
        // The window's overlay, which holds its popups, is made with the first popup.
        const QList<QQuickItem *> children = m_window->contentItem()->childItems();
        for (QQuickItem *child : children) {
            if (child->inherits("QQuickOverlay"))
                m_overlay = child;
        }
        if (!m_overlay)
            return;
    }
    const QList<QQuickItem *> popups = m_overlay->childItems();
    for (QQuickItem *popup : popups) {
        if (!popup->isVisible() || m_shown.contains(popup))
            continue;
        m_shown.removeAll(nullptr);
        m_shown.append(popup);
        // Hidden, it is looked at again the next time it shows, whether or not a frame came
        // in between.
        connect(
                popup, &QQuickItem::visibleChanged, this,
                [this, popup] {
                    if (!popup->isVisible())
                        m_shown.removeAll(popup);
                },
                Qt::SingleShotConnection);
        stripLayerEffects(popup);
    }
}

} // namespace orvanto
