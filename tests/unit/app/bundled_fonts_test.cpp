// The fonts built into the program: every file registers, and the application font is Inter.
#include "app/bundled_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QResource>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(BundledFonts, EveryFileRegistersAndInterBecomesTheApplicationFont)
{
    const QStringList failed = loadBundledFonts();
    EXPECT_TRUE(failed.isEmpty()) << failed.join(u' ').toStdString();
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("Inter")));
    // Every icon is a glyph of this font; without it icons show as boxes.
    EXPECT_TRUE(families.contains(QStringLiteral("Material Icons")));
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Inter"));
}

// The font database reads an uncompressed file where it lies in the program; a compressed one is
// unpacked into a heap copy that is never freed.
TEST(BundledFonts, FilesAreStoredUncompressed)
{
    for (const char *font : {"Inter-Regular.otf", "Inter-Italic.otf", "Inter-Medium.otf",
                             "Inter-SemiBold.otf", "Inter-Bold.otf", "MaterialIcons-Regular.ttf"}) {
        const QResource resource(QStringLiteral(":/fonts/") + QLatin1String(font));
        ASSERT_TRUE(resource.isValid()) << font;
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << font;
    }
}

} // namespace
} // namespace orvanto
