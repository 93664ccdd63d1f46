#include "presentation/bridge/display_format.h"

#include <gtest/gtest.h>

#include <QSet>

#include <QTimeZone>

#include <cmath>
#include <limits>

using orvanto::DisplayFormat;

namespace {

struct FixedCase
{
    double value;
    int decimals;
    const char *text;
};

TEST(DisplayFormat, FixedRoundsToNearestWithTiesAwayFromZero)
{
    const FixedCase cases[] = {
            {0.0123, 4, "0.0123"},
            {0.0, 4, "0.0000"},
            {0.125, 2, "0.13"},
            {-0.125, 2, "-0.13"},
            {1.005, 2, "1.00"}, // 1.005 is stored just below the tie
            {0.00005, 4, "0.0001"},
            {12.5, 0, "13"},
            {0.0000004, 6, "0.000000"},
            {0.0000015, 6, "0.000002"},
            {1234567.891, 6, "1234567.891000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayFormat::fixed(c.value, c.decimals).toStdString(), c.text)
                << c.value << " with " << c.decimals;
    EXPECT_EQ(DisplayFormat::fixed(std::numeric_limits<double>::infinity(), 4), "Infinity");
    EXPECT_EQ(DisplayFormat::fixed(std::numeric_limits<double>::quiet_NaN(), 4), "NaN");
}

TEST(DisplayFormat, ShortestKeepsWholeNumbersVisiblyFractional)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
            {0.0, "0.0"},    {25.0, "25.0"},       {25.5, "25.5"},
            {0.1, "0.1"},    {-3.0, "-3.0"},       {1e20, "100000000000000000000.0"},
            {1e21, "1e+21"}, {1.5e22, "1.5e+22"},  {0.000001, "0.000001"},
            {1e-7, "1e-7"},  {123.456, "123.456"}, {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayFormat::shortest(c.value).toStdString(), c.text) << c.value;
    EXPECT_EQ(DisplayFormat::shortest(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(DisplayFormat::shortest(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(DisplayFormat, ParseLimitReadsWhatADoubleParserReadsAndZeroOtherwise)
{
    const struct
    {
        const char *text;
        double value;
    } cases[] = {
            {"25", 25.0}, {" 25.5 \t", 25.5}, {"+7", 7.0},       {"-3", -3.0},    {".5", 0.5},
            {"5.", 5.0},  {"1e3", 1000.0},    {"2.5E-2", 0.025}, {"abc", 0.0},    {"", 0.0},
            {"   ", 0.0}, {"1,5", 0.0},       {"1 000", 0.0},    {"1e", 0.0},     {".", 0.0},
            {"--1", 0.0}, {"0x10", 0.0},      {"12abc", 0.0},    {"1e-400", 0.0}, {"$5", 0.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayFormat::parseLimit(QString::fromUtf8(c.text)), c.value) << c.text;

    EXPECT_TRUE(std::isinf(DisplayFormat::parseLimit(QStringLiteral("Infinity"))));
    EXPECT_LT(DisplayFormat::parseLimit(QStringLiteral(" -Infinity")), 0.0);
    EXPECT_TRUE(std::isinf(DisplayFormat::parseLimit(QStringLiteral("1e400"))));
    EXPECT_TRUE(std::isnan(DisplayFormat::parseLimit(QStringLiteral("NaN"))));
    EXPECT_EQ(DisplayFormat::parseLimit(QStringLiteral("infinity")), 0.0);
}

TEST(DisplayFormat, SharesAreExactAndEveryOneAboveZeroIsVisible)
{
    const struct
    {
        double value;
        double total;
        const char *text;
    } shares[] = {
            {1.0, 3.0, "33.3%"},    {2.0, 3.0, "66.7%"},    {0.0, 0.0, "0.0%"},
            {0.004, 1.004, "0.4%"}, {0.0004, 1.0, "<0.1%"}, {0.9996, 1.0, ">99.9%"},
            {1.0, 1.0, "100.0%"},   {0.0, 1.0, "0.0%"},
    };
    for (const auto &c : shares)
        EXPECT_EQ(DisplayFormat::sharePercent(c.value, c.total), c.text) << c.value;

    // Widths follow the shares themselves, not whole cents: $0.009 of $0.0095 is most of the bar.
    const auto widths = [](const QList<double> &values, double width, double minimum) {
        return DisplayFormat::shareWidths(values, width, minimum);
    };
    const QList<double> subCent = widths({0.009, 0.0005}, 100.0, 4.0);
    EXPECT_NEAR(subCent.at(0), 100.0 * 0.009 / 0.0095, 1e-9);
    EXPECT_NEAR(subCent.at(1), 100.0 * 0.0005 / 0.0095, 1e-9);
    // A tiny share gets the minimum, taken from the others; zero gets nothing.
    const QList<double> tiny = widths({1.0, 0.0001, 0.0, 1.0}, 100.0, 4.0);
    EXPECT_DOUBLE_EQ(tiny.at(1), 4.0);
    EXPECT_DOUBLE_EQ(tiny.at(2), 0.0);
    EXPECT_DOUBLE_EQ(tiny.at(0), 48.0);
    EXPECT_DOUBLE_EQ(tiny.at(0) + tiny.at(1) + tiny.at(2) + tiny.at(3), 100.0);
    // More entries than room for their minimums: they share the bar evenly.
    const QList<double> crowded = widths({1.0, 1e-6, 1e-6}, 6.0, 4.0);
    EXPECT_DOUBLE_EQ(crowded.at(0) + crowded.at(1) + crowded.at(2), 6.0);
    EXPECT_GT(crowded.at(1), 0.0);
    EXPECT_EQ(widths({0.0, -1.0, qQNaN()}, 100.0, 4.0), (QList<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(widths({}, 100.0, 4.0), QList<double>{});
}

// A provider or model keeps its colour whatever else is listed or filtered beside it.
TEST(DisplayFormat, SeriesColoursComeFromTheIdNotThePosition)
{
    EXPECT_EQ(DisplayFormat::seriesColor(QStringLiteral("gemini")), "#42A5F5");
    EXPECT_EQ(DisplayFormat::seriesColor(QStringLiteral("openai")), "#66BB6A");
    EXPECT_EQ(DisplayFormat::seriesColor(QStringLiteral("unknown")), "#9E9E9E");
    const QString model = DisplayFormat::seriesColor(QStringLiteral("gpt-4o-mini"));
    EXPECT_EQ(DisplayFormat::seriesColor(QStringLiteral("gpt-4o-mini")), model);
    QSet<QString> colours;
    for (const char *id : {"gpt-4o", "gpt-4o-mini", "gpt-4.1", "o3", "gemini-2.5-pro",
                           "gemini-2.5-flash", "custom-1", "custom-2"})
        colours.insert(DisplayFormat::seriesColor(QString::fromLatin1(id)));
    EXPECT_GE(colours.size(), 5) << "ids spread over the palette";
}

TEST(DisplayFormat, TheValueAxisHasRoundStepsAboveTheHighestDay)
{
    const struct
    {
        double maximum;
        QList<double> ticks;
        const char *topLabel;
    } cases[] = {
            {1.1971, {0.0, 0.5, 1.0, 1.5}, "$1.50"},
            {0.4, {0.0, 0.1, 0.2, 0.30000000000000004, 0.4}, "$0.40"},
            {0.0082, {0.0, 0.002, 0.004, 0.006, 0.008, 0.01}, "$0.010"},
            {37.0, {0.0, 10.0, 20.0, 30.0, 40.0}, "$40"},
            {0.00003, {0.0, 0.00001, 0.00002, 0.00003}, "$0.00003"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maximum);
        const QList<double> ticks = DisplayFormat::axisTicks(c.maximum);
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (qsizetype i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks.at(i), c.ticks.at(i), 1e-12);
        EXPECT_GE(ticks.last(), c.maximum);
        EXPECT_EQ(DisplayFormat::axisLabel(ticks.last(), ticks.at(1)), c.topLabel);
    }
    EXPECT_EQ(DisplayFormat::axisTicks(0.0), QList<double>{0.0});
    EXPECT_EQ(DisplayFormat::axisTicks(qInf()), QList<double>{0.0});

    EXPECT_EQ(DisplayFormat::barHeight(5.0, 5.0), 100.0);
    EXPECT_EQ(DisplayFormat::barHeight(0.0, 5.0), 0.0);
    EXPECT_EQ(DisplayFormat::barHeight(2.5, 5.0), 50.0);
    EXPECT_EQ(DisplayFormat::barHeight(0.0, 0.0), 0.0);
}

// A total says how sure it is: billed as it stands, "≈" with any estimate in it, and the
// messages it leaves out for want of a price.
TEST(DisplayFormat, TotalsCarryTheirMarks)
{
    EXPECT_EQ(DisplayFormat::spendTotal(1.23, 0.0, 0, 2), "$1.23");
    EXPECT_EQ(DisplayFormat::spendTotal(1.23, 0.01, 0, 2), "≈ $1.23");
    EXPECT_EQ(DisplayFormat::spendTotal(1.23, 0.0, 3, 2), "$1.23 + 3 unpriced");
    EXPECT_EQ(DisplayFormat::spendTotal(0.0, 0.0, 1, 4), "$0.0000 + 1 unpriced");
    EXPECT_EQ(DisplayFormat::spendTotal(2.5, 2.5, 2, 4), "≈ $2.5000 + 2 unpriced");
}

TEST(DisplayFormat, DateTexts)
{
    const QDateTime start(QDate(2025, 1, 5), QTime(0, 0));
    const QDateTime end(QDate(2025, 2, 3), QTime(0, 0));
    EXPECT_EQ(DisplayFormat::dateRangeLabel(start, end), "Jan 5 - Feb 3");
    EXPECT_EQ(DisplayFormat::dateRangeLabel(start, QVariant::fromValue(nullptr)), "All Time");
    EXPECT_EQ(DisplayFormat::dateRangeLabel(QVariant(), QVariant()), "All Time");

    EXPECT_EQ(DisplayFormat::logTimestamp(QDateTime(QDate(2025, 3, 9), QTime(7, 5))),
              "Mar 9, 07:05");
    EXPECT_EQ(DisplayFormat::logTimestamp(QDateTime(QDate(2025, 12, 31), QTime(23, 30))),
              "Dec 31, 23:30");
    EXPECT_EQ(DisplayFormat::dayOfMonth(QStringLiteral("2025-02-05")), "05");
    EXPECT_EQ(DisplayFormat::providerLabel(QString()), "All Providers");
    EXPECT_EQ(DisplayFormat::providerLabel(QStringLiteral("openai")), "OPENAI");
}

} // namespace
