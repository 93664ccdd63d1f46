#include "app/app_main.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto {

namespace {

void loadBundledFonts()
{
    const char *const fonts[] = {"Inter-Regular.otf",  "Inter-Italic.otf", "Inter-Medium.otf",
                                 "Inter-SemiBold.otf", "Inter-Bold.otf",   "MaterialIcons-Regular.ttf"};
    for (const char *font : fonts)
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(font));
    QFont inter(QStringLiteral("Inter"));
    inter.setPointSizeF(10.5);
    QGuiApplication::setFont(inter);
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

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Orvanto/screens/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}

} // namespace orvanto
