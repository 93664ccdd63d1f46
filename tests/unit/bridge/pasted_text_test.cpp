/*
 * Checks the PastedText functions that decide whether a paste is large, label it, join pastes to
 * the typed text and cut a preview. The first three tests walk tables whose rows pair an input
 * with the exact result expected; the last takes one long paste apart line by line. No state is
 * shared, so the tests can run in any order.
 */
#include "presentation/bridge/pasted_text.h"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(PastedText, LargeIsPastEitherTheCharacterOrTheLineLimit)
{
    struct Case
    {
        QString text;
        bool large;
    };
    const Case cases[] = {
            {QString(), false},
            {QString(20000, u'x'), false},
            {QString(20001, u'x'), true},
            {QStringLiteral("a\n").repeated(400), false},
            // The last line break ends line 400; one more character starts line 401.
            {QStringLiteral("a\n").repeated(400) + u'b', true},
            {QStringLiteral("\n").repeated(401), true},
            {QStringLiteral("\r\n").repeated(401), true},
    };
    // A failure prints only the first 12 characters and the length, as a case can hold 20,001
    // characters.
    for (const Case &c : cases)
        EXPECT_EQ(PastedText::isLarge(c.text), c.large)
                << c.text.left(12).toStdString() << " " << c.text.size();
}

TEST(PastedText, SummaryGivesTheSavedSizeAndTheLines)
{
    struct Case
    {
        QString text;
        const char *summary;
    };
    const Case cases[] = {
            {QStringLiteral("0123456789 abcdef\n").repeated(58255) + QStringLiteral("end"),
             "Pasted text · 1.0 MB · 58,256 lines"},
            {QString(20001, u'x'), "Pasted text · 20 KB · 1 line"},
            {QStringLiteral("a\n").repeated(401), "Pasted text · 802 bytes · 401 lines"},
            // Counted as UTF-8: two bytes for é, three for €, four for a character beyond the BMP.
            {QStringLiteral("é€😀").repeated(1000), "Pasted text · 9 KB · 1 line"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PastedText::summary(c.text).toStdString(), c.summary);
}

TEST(PastedText, ComposeKeepsTypedAndPastedTextExactly)
{
    struct Case
    {
        QString typed;
        QStringList pastes;
        QString message;
    };
    // Parts are joined by one blank line and not trimmed, so "Look:" and a paste that starts with
    // a break have three breaks between them. Typed text that is empty or only white space is
    // dropped, along with its separator.
    const Case cases[] = {
            {QStringLiteral("  as typed \n"), {}, QStringLiteral("  as typed \n")},
            {QStringLiteral("Look:"),
             {QStringLiteral("\n pasted\n")},
             QStringLiteral("Look:\n\n\n pasted\n")},
            {QString(), {QStringLiteral(" p ")}, QStringLiteral(" p ")},
            {QStringLiteral(" \n\t"), {QStringLiteral("p")}, QStringLiteral("p")},
            {QStringLiteral("t"),
             {QStringLiteral("1"), QStringLiteral("2")},
             QStringLiteral("t\n\n1\n\n2")},
            {QString(), {QStringLiteral("1"), QStringLiteral("2")}, QStringLiteral("1\n\n2")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PastedText::compose(c.typed, c.pastes), c.message) << c.typed.toStdString();
}

TEST(PastedText, PreviewShowsTheFirstLinesCut)
{
    const QString pasted = QStringLiteral("<b>first</b>\r\n") + QString(150, u'z')
            + QStringLiteral("\n") + QStringLiteral("line\n").repeated(500);
    const QStringList lines = PastedText::preview(pasted).split(u'\n');
    // Eight lines of the paste and a final "…" for the rest. The assertion ends the test here on a
    // shorter list, before at(8) would read past its end.
    ASSERT_EQ(lines.size(), 9);
    // Markup stays literal text, and the "\r" of the line ending is gone.
    EXPECT_EQ(lines.at(0), QStringLiteral("<b>first</b>"));
    EXPECT_EQ(lines.at(1), QString(100, u'z') + QStringLiteral("…"));
    EXPECT_EQ(lines.at(7), QStringLiteral("line"));
    EXPECT_EQ(lines.at(8), QStringLiteral("…"));
    // Nothing was cut, so there is no "…"; the final line break is dropped.
    EXPECT_EQ(PastedText::preview(QStringLiteral("one\ntwo\n")), QStringLiteral("one\ntwo"));
    // One line far too long to show: its start, marked as cut.
    EXPECT_EQ(PastedText::preview(QString(1000000, u'w')),
              QString(100, u'w') + QStringLiteral("…"));
}

} // namespace
} // namespace orvanto
