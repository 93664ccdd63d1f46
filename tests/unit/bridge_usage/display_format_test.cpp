#include "presentation/bridge/display_format.h"

#include <gtest/gtest.h>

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

TEST(DisplayFormat, SharesWeightsAndBars)
{
    EXPECT_EQ(DisplayFormat::sharePercent(1.0, 3.0), "33.3%");
    EXPECT_EQ(DisplayFormat::sharePercent(2.0, 3.0), "66.7%");
    EXPECT_EQ(DisplayFormat::sharePercent(0.0, 0.0), "0.0%");
    EXPECT_EQ(DisplayFormat::sharePercent(0.004, 1.004), "0.4%");

    EXPECT_EQ(DisplayFormat::centsWeight(0.009), 0.0);
    EXPECT_EQ(DisplayFormat::centsWeight(0.0199), 1.0);
    EXPECT_EQ(DisplayFormat::centsWeight(12.345), 1234.0);

    EXPECT_EQ(DisplayFormat::barHeight(5.0, 5.0), 100.0);
    EXPECT_EQ(DisplayFormat::barHeight(0.0, 5.0), 0.0);
    EXPECT_EQ(DisplayFormat::barHeight(2.5, 5.0), 50.0);
    EXPECT_EQ(DisplayFormat::barHeight(0.0, 0.0), 0.0);

    const int expected[] = {0, 1, 2, 3, 4, 0, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(DisplayFormat::paletteIndex(i), expected[i]);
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
