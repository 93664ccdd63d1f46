#include "app/bundled_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdio>

namespace orvanto {

QStringList loadBundledFonts()
{
    const char *const fonts[]
            = {"Inter-Regular.otf",  "Inter-Italic.otf", "Inter-Medium.otf",
               "Inter-SemiBold.otf", "Inter-Bold.otf",   "MaterialIcons-Regular.ttf"};
    QStringList failed;
    for (const char *font : fonts) {
        const QString path = QStringLiteral(":/fonts/") + QLatin1String(font);
        if (QFontDatabase::addApplicationFont(path) < 0) {
            std::fprintf(stderr, "Could not load the bundled font %s\n", qPrintable(path));
            failed.append(path);
        }
    }
    // Characters Inter lacks come from the system's fallback fonts. Emoji are looked up in the
    // colour emoji font first: the general fallback may find a plain symbol font first, and a
    // sequence split over two fonts (a thumb and its skin tone) never joins into one picture.
    QFont::insertSubstitution(QStringLiteral("Inter"), QStringLiteral("Noto Color Emoji"));
    QFont inter(QStringLiteral("Inter"));
    inter.setPointSizeF(10.5);
    QGuiApplication::setFont(inter);
    return failed;
}

} // namespace orvanto
