#include "app/bundled_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

#include <cstdio>

namespace orvanto {

namespace {

// The font files are stored uncompressed in the program, so the font database can read them where
// they lie in the mapped binary: registering a file by name reads a copy of it onto the heap
// (1.7 MB for all six) that lives as long as the program.
int registerFont(const QString &path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

QStringList loadBundledFonts()
{
    const char *const fonts[]
            = {"Inter-Regular.otf",  "Inter-Italic.otf", "Inter-Medium.otf",
               "Inter-SemiBold.otf", "Inter-Bold.otf",   "MaterialIcons-Regular.ttf"};
    QStringList failed;
    for (const char *font : fonts) {
        const QString path = QStringLiteral(":/fonts/") + QLatin1String(font);
        if (registerFont(path) < 0) {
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
