#pragma once

#include <QQmlApplicationEngine>
#include <QString>

namespace orvanto::bench {

// What the program is compared with: a Qt Quick Material window in the program's dark theme with
// nothing in it. False when it did not load.
inline bool loadBareWindow(QQmlApplicationEngine &engine, int width, int height)
{
    const QString page = QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: %1
    height: %2
    visible: true
    color: "#0F0F0F"
    Material.theme: Material.Dark
})");
    engine.loadData(page.arg(width).arg(height).toUtf8());
    return !engine.rootObjects().isEmpty();
}

} // namespace orvanto::bench
