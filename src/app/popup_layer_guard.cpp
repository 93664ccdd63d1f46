#include "app/popup_layer_guard.h"

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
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

// Turns off every enabled layer effect in `root` and the items below it; returns the items that
// had one.
QList<QQuickItem *> stripLayerEffects(QQuickItem *root)
{
    // Collected first: turning a layer off deletes its effect item, a sibling of the source.
    QList<QPointer<QQuickItem>> items{root};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QList<QQuickItem *> children = items.at(i)->childItems();
        for (QQuickItem *child : children)
            items.append(child);
    }
    QList<QQuickItem *> stripped;
    for (const QPointer<QQuickItem> &item : items) {
        if (!item)
            continue;
        auto *layer = qvariant_cast<QObject *>(item->property("layer"));
        if (layer && layer->property("enabled").toBool()
            && qvariant_cast<QQmlComponent *>(layer->property("effect"))) {
            layer->setProperty("enabled", false);
            stripped.append(item);
        }
    }
    return stripped;
}

// A colour the window names for the guard (see the window's popup* properties), else `fallback`.
QColor windowColor(const QQuickWindow *window, const char *name, const QColor &fallback)
{
    const QVariant value = window->property(name);
    return value.canConvert<QColor>() && value.value<QColor>().isValid() ? value.value<QColor>()
                                                                         : fallback;
}

// A popup's shadow was all that set it apart from what lies below: a thin outline takes its place.
// Only a plain rectangle can be given one.
void outlineInsteadOfShadow(QQuickItem *background, const QColor &edge)
{
    // A rectangle's border reads as one pixel wide before anything sets it, drawn or not: the
    // styles' shadowed backgrounds have none of their own.
    QQmlProperty(background, QStringLiteral("border.width")).write(1);
    QQmlProperty(background, QStringLiteral("border.color")).write(edge);
}

// The toolkit's own dialogs: the file dialog when the desktop offers none, and its kin.
bool builtByQt(const QObject *popup)
{
    for (const QMetaObject *type = popup->metaObject(); type; type = type->superClass()) {
        const QByteArray name = type->className();
        if (name.startsWith("QQuick") && name.endsWith("DialogImpl"))
            return true;
    }
    return false;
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
        const QList<QQuickItem *> stripped = stripLayerEffects(popup);
        // The item of a popup is owned by the popup, which has the properties.
        QObject *owner = popup->parent();
        if (!owner || !owner->inherits("QQuickPopup"))
            continue;
        auto *background = qvariant_cast<QQuickItem *>(owner->property("background"));
        if (builtByQt(owner)) {
            // They open without a dim, so nothing keeps the page behind them from being used,
            // their dim would lighten a dark page (the style's shadow colour), and their surface
            // is the page's own: modal, dimmed and coloured as the program's own dialogs are.
            owner->setProperty("modal", true);
            owner->setProperty("dim", true);
            QQmlProperty(owner, QStringLiteral("palette.shadow"))
                    .write(windowColor(m_window, "popupScrim", Qt::black));
            // The style's background reaches the dialog's bars too.
            const QColor surface = windowColor(m_window, "popupSurface", QColor());
            if (surface.isValid())
                QQmlProperty(owner, QStringLiteral("Material.background"), qmlContext(owner))
                        .write(surface);
        }
        if (background && stripped.contains(background))
            outlineInsteadOfShadow(
                    background,
                    windowColor(m_window, "popupEdge", QColor::fromRgbF(1.0, 1.0, 1.0, 0.22)));
    }
}

} // namespace orvanto
