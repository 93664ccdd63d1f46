#include "qml_test_setup.h"

#include "app/bundled_fonts.h"
#include "app/orvanto_app.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(OrvantoPlugin)

namespace orvanto::test {

void prepareQmlApplication()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    static_cast<void>(loadBundledFonts());
    OrvantoApp::useGlyphCacheText();
    // Pixel-sized, so screenshots do not depend on the display's DPI.
    QFont inter = QGuiApplication::font();
    inter.setPixelSize(14);
    QGuiApplication::setFont(inter);
}

} // namespace orvanto::test
