// The fonts built into the program: every file registers, and the application font is Inter.
#include "app/bundled_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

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

} // namespace
} // namespace orvanto
