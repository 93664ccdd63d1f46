#include "app/startup_error.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

#include <cstdio>

namespace orvanto {

namespace {

const char errorWindowQml[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    required property string reason

    width: 520
    height: 220
    visible: true
    title: "Orvanto"
    color: "#0F0F0F"
    Material.theme: Material.Dark
    Material.accent: "#3F51B5"

    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: "Orvanto could not start"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        TextEdit {
            objectName: "reason"
            width: parent.width
            text: reason
            color: "#E0E0E0"
            font.pixelSize: 14
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
        }
        Button {
            text: "Close"
            onClicked: Qt.quit()
        }
    }
}
)";

} // namespace

int showStartupError(const QString &reason)
{
    std::fputs(("Start-up failed: " + reason.toStdString() + "\n").c_str(), stdout);
    std::fflush(stdout);
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("reason"), reason}});
    engine.loadData(QByteArray(errorWindowQml), QUrl(QStringLiteral("qrc:/startup_error.qml")));
    if (!engine.rootObjects().isEmpty())
        QGuiApplication::exec();
    return 1;
}

} // namespace orvanto
