#include "app/app_main.h"

#include "app/orvanto_app.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <exception>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto {

namespace {

void loadBundledFonts()
{
    const char *const fonts[]
            = {"Inter-Regular.otf",  "Inter-Italic.otf", "Inter-Medium.otf",
               "Inter-SemiBold.otf", "Inter-Bold.otf",   "MaterialIcons-Regular.ttf"};
    for (const char *font : fonts)
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(font));
    QFont inter(QStringLiteral("Inter"));
    inter.setPointSizeF(10.5);
    QGuiApplication::setFont(inter);
}

// A start from a menu has no console, so a store that cannot be opened is also shown in a small
// window before the program ends.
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

} // namespace

int runApp(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvanto"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanto"));
    QGuiApplication::setOrganizationName(QStringLiteral("orvanto"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();

    // Opened before anything is shown and kept until the program ends.
    std::unique_ptr<ObjectBoxStore> store;
    try {
        store = ObjectBoxStore::create();
    } catch (const std::exception &error) {
        return showStartupError(QString::fromUtf8(error.what()));
    }

    SecureStorageService keyStore;
    // The root offers both stores to the controllers; it goes before them when the run ends.
    OrvantoApp root(*store, keyStore);
    if (!root.show())
        return 1;
    return QGuiApplication::exec();
}

} // namespace orvanto
