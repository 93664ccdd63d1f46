#include "app/window_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using orvanto::placeOnScreens;
using orvanto::readWindowState;
using orvanto::WindowState;
using orvanto::windowStatePath;
using orvanto::writeWindowState;

namespace {

struct PlaceCase
{
    const char *name;
    QRect wanted;
    QList<QRect> screens;
    QRect expected;
};

// The primary screen is 1920×1080 at the origin, a second one 2560×1440 to its right.
const QRect Primary(0, 0, 1920, 1080);
const QRect Right(1920, 0, 2560, 1440);

} // namespace

TEST(WindowPlacement, KeepsAReachableWindowAndBringsALostOneBack)
{
    const PlaceCase cases[] = {
            {"inside the primary", {100, 80, 1280, 720}, {Primary, Right}, {100, 80, 1280, 720}},
            {"on the second screen",
             {2200, 300, 1600, 900},
             {Primary, Right},
             {2200, 300, 1600, 900}},
            {"across both", {1500, 100, 1000, 700}, {Primary, Right}, {1500, 100, 1000, 700}},
            {"mostly off the right edge, title bar still there",
             {1780, 50, 1280, 720},
             {Primary},
             {1780, 50, 1280, 720}},
            {"on a screen unplugged since",
             {2200, 300, 1600, 900},
             {Primary},
             {160, 90, 1600, 900}},
            {"far above every screen",
             {100, -5000, 800, 600},
             {Primary, Right},
             {560, 240, 800, 600}},
            {"a sliver left on screen", {1900, 100, 800, 600}, {Primary}, {560, 240, 800, 600}},
            {"larger than the primary, lost",
             {5000, 5000, 3000, 2000},
             {Primary},
             {0, 0, 1920, 1080}},
    };
    for (const PlaceCase &c : cases)
        EXPECT_EQ(placeOnScreens(c.wanted, c.screens, Primary), c.expected) << c.name;
}

TEST(WindowStateFile, RoundTripsAndShrugsOffWhatItCannotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = windowStatePath(dir.path());

    // No file yet: nothing to restore.
    EXPECT_EQ(readWindowState(path), WindowState{});

    const WindowState saved{{-300, 40, 1500, 950}, true, 1234567890123ULL};
    ASSERT_TRUE(writeWindowState(path, saved));
    EXPECT_EQ(readWindowState(path), saved);
    // Written in one step: no temporary file left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("window.json")});

    const struct
    {
        const char *name;
        QByteArray content;
        WindowState expected;
    } damaged[] = {
            {"not JSON", "{\"x\": 1, \"wid", {}},
            {"empty", "", {}},
            {"a list", "[1, 2, 3]", {}},
            {"too small a window",
             R"({"x":0,"y":0,"width":20,"height":10,"chat":7})",
             {{}, false, 7}},
            {"absurd size", R"({"x":0,"y":0,"width":900000,"height":700,"maximized":true})", {}},
            {"text for numbers", R"({"x":"a","y":0,"width":"800","height":600,"chat":"7"})", {}},
            {"a fraction of an id",
             R"({"x":5,"y":6,"width":800,"height":600,"chat":2.5})",
             {{5, 6, 800, 600}, false, 0}},
            {"a negative id",
             R"({"x":5,"y":6,"width":800,"height":600,"chat":-4})",
             {{5, 6, 800, 600}, false, 0}},
    };
    for (const auto &c : damaged) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(readWindowState(path), c.expected) << c.name;
    }
}

TEST(WindowStateFile, AFolderThatCannotBeWrittenIsReportedNotFatal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("gone/window.json"));
    EXPECT_FALSE(writeWindowState(missing, WindowState{{0, 0, 800, 600}, false, 1}));
    EXPECT_EQ(readWindowState(missing), WindowState{});
}
