#include "app/popup_layer_guard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QColor>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orvanto {
namespace {

bool layerEnabled(QQuickItem *item)
{
    auto *layer = qvariant_cast<QObject *>(item->property("layer"));
    return layer && layer->property("enabled").toBool();
}

void setLayerEnabled(QQuickItem *item, bool enabled)
{
    qvariant_cast<QObject *>(item->property("layer"))->setProperty("enabled", enabled);
}

bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// On the raster renderer a layer with an effect draws nothing at all: a popup's background that
// the style draws that way would be missing. Opened popups lose those effects, each time they open;
// plain layers and everything outside popups are left alone. A background that lost its shadow is
// outlined instead, in the colour the window names.
TEST(PopupLayerGuard, OpenedPopupsDrawWithoutLayerEffects)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic
Window {
    width: 320
    height: 240
    visible: true
    property color popupEdge: "#46464F"
    property alias popup: popup
    property alias outside: outside
    Rectangle {
        id: outside
        width: 40
        height: 40
        layer.enabled: true
        layer.effect: ShaderEffect {}
    }
    Popup {
        id: popup
        width: 200
        height: 150
        background: Rectangle {
            layer.enabled: true
            layer.effect: ShaderEffect {}
        }
        contentItem: Item {
            Rectangle {
                objectName: "field"
                width: 100
                height: 30
                layer.enabled: true
                layer.effect: ShaderEffect {}
            }
            Rectangle {
                objectName: "plainLayer"
                y: 40
                width: 100
                height: 30
                layer.enabled: true
            }
        }
    }
})");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    ASSERT_TRUE(window);
    new PopupLayerGuard(window);
    auto *popup = qvariant_cast<QObject *>(window->property("popup"));
    auto *outside = qvariant_cast<QQuickItem *>(window->property("outside"));
    auto *background = qvariant_cast<QQuickItem *>(popup->property("background"));
    auto *content = qvariant_cast<QQuickItem *>(popup->property("contentItem"));
    ASSERT_TRUE(popup && outside && background && content);
    auto *field = content->findChild<QQuickItem *>(QStringLiteral("field"));
    auto *plainLayer = content->findChild<QQuickItem *>(QStringLiteral("plainLayer"));
    ASSERT_TRUE(field && plainLayer);

    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    // The guard looks with each frame.
    EXPECT_TRUE(waitFor([&] { return !layerEnabled(background); }));
    EXPECT_EQ(QQmlProperty(background, QStringLiteral("border.width")).read().toInt(), 1);
    EXPECT_EQ(QQmlProperty(background, QStringLiteral("border.color")).read().value<QColor>(),
              QColor(QStringLiteral("#46464F")));
    EXPECT_FALSE(layerEnabled(field));
    EXPECT_NE(QQmlProperty(field, QStringLiteral("border.color")).read().value<QColor>(),
              QColor(QStringLiteral("#46464F")));
    EXPECT_TRUE(layerEnabled(plainLayer));
    EXPECT_TRUE(layerEnabled(outside));

    // Whatever turns an effect on again while the popup is closed is undone when it reopens.
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    setLayerEnabled(background, true);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return !layerEnabled(background); }));
}

} // namespace
} // namespace orvanto
