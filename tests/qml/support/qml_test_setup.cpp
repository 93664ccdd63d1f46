#include "qml_test_setup.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto::test {

void prepareQmlApplication()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const char *const fonts[]
            = {"Inter-Regular.otf",  "Inter-Italic.otf", "Inter-Medium.otf",
               "Inter-SemiBold.otf", "Inter-Bold.otf",   "MaterialIcons-Regular.ttf"};
    for (const char *font : fonts)
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(font));
    QFont inter(QStringLiteral("Inter"));
    inter.setPixelSize(14);
    QGuiApplication::setFont(inter);
}

} // namespace orvanto::test
