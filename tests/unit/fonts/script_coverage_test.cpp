// Answers mix scripts. The bundled Inter covers Latin, Greek and Cyrillic only; everything else
// must come from the system's font fallback (the package recommends the Noto fonts). A character
// without any font is drawn as an empty box, glyph 0 of the font that is asked, which is what
// these tests look for in the text the screens would lay out.
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Sample
{
    const char *script;
    const char *text; // UTF-8
};

void PrintTo(const Sample &sample, std::ostream *out)
{
    *out << sample.script;
}

const Sample samples[] = {
        {"Latin", "Naïve café, déjà vu"},
        {"Chinese", "你好，世界！这是一个测试。"},
        {"Japanese", "こんにちは、カタカナと漢字。"},
        {"Korean", "안녕하세요, 세계!"},
        {"Arabic", "مرحبا بالعالم، هذا اختبار."},
        {"Emoji", "😀 🚀 👍🏽 ❤️ 🇯🇵"},
        {"Mixed line", "Answer: 你好 こんにちは 안녕 مرحبا 😀 done"},
};

// The text fonts of the screens (Inter in two weights) and the one of code blocks.
QList<QFont> screenFonts()
{
    QFont body(QStringLiteral("Inter"));
    body.setPixelSize(14);
    QFont heading = body;
    heading.setWeight(QFont::DemiBold);
    QFont code(QStringLiteral("DejaVu Sans Mono"));
    code.setPixelSize(13);
    return {body, heading, code};
}

class ScriptCoverage : public testing::TestWithParam<Sample>
{ };

TEST_P(ScriptCoverage, EveryCharacterHasAGlyph)
{
    const QString text = QString::fromUtf8(GetParam().text);
    for (const QFont &font : screenFonts()) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        ASSERT_TRUE(line.isValid());
        line.setLineWidth(100000);
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_FALSE(runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            for (const quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u)
                        << "a box in " << run.rawFont().familyName().toStdString() << " for "
                        << font.family().toStdString() << " weight " << font.weight();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCoverage, testing::ValuesIn(samples),
                         [](const testing::TestParamInfo<Sample> &info) {
                             QString name = QString::fromLatin1(info.param.script);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

} // namespace
