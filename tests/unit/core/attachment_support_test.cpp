#include "core/utils/attachment_support.h"

#include <gtest/gtest.h>

using namespace orvanto;

namespace {

TEST(AttachmentSupport, ImagesAreScaledDownToTheLimitsAndNeverUp)
{
    struct Case
    {
        PixelSize original;
        PixelSize sent;
    };
    const Case cases[] = {
            {{2047, 100}, {2047, 100}},  // within both limits
            {{2048, 100}, {2048, 100}},  // exactly at the long side
            {{2049, 100}, {2048, 100}},  // one over: scaled
            {{100, 2049}, {100, 2048}},  // portrait
            {{2048, 768}, {2048, 768}},  // at both limits
            {{2048, 769}, {2045, 768}},  // one over the short side
            {{4096, 4096}, {768, 768}},  // the short side decides
            {{3000, 2000}, {1152, 768}}, // a photo
            {{640, 480}, {640, 480}},    // small: unchanged
            {{100000, 10}, {2048, 1}},   // extreme proportions keep at least one pixel
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fitImageLimits(c.original), c.sent)
                << c.original.width << "x" << c.original.height;
    }
}

TEST(AttachmentSupport, ImageTokensFollowEachServicesRule)
{
    // OpenAI: 85 + 170 per 512 px tile after scaling to fit 2048 and a short side of 768.
    EXPECT_EQ(imageTokenEstimate("openai", "gpt-4o", {512, 512}), 85 + 170);
    EXPECT_EQ(imageTokenEstimate("openai", "gpt-4o", {1024, 1024}), 85 + 170 * 4);
    EXPECT_EQ(imageTokenEstimate("openai", "gpt-4o", {2048, 4096}), 85 + 170 * 6); // 768x1536
    EXPECT_EQ(imageTokenEstimate("openai", "gpt-4o-mini", {512, 512}), 2833 + 5667);
    EXPECT_EQ(imageTokenEstimate("custom-3", "llava", {512, 512}), 85 + 170);
    // Gemini: 258 within 384 px, else 258 per 768 px tile.
    EXPECT_EQ(imageTokenEstimate("gemini", "gemini-1.5-flash", {384, 384}), 258);
    EXPECT_EQ(imageTokenEstimate("gemini", "gemini-1.5-flash", {385, 100}), 258);
    EXPECT_EQ(imageTokenEstimate("gemini", "gemini-1.5-flash", {1536, 769}), 258 * 4);
    // Claude: width × height / 750.
    EXPECT_EQ(imageTokenEstimate("anthropic", "claude-3-5-sonnet-latest", {750, 750}), 750);
    EXPECT_EQ(imageTokenEstimate("anthropic", "claude-3-5-sonnet-latest", {1000, 1000}), 1334);
}

TEST(AttachmentSupport, ModelsThatCannotReadImagesAreNamed)
{
    const QList<AttachmentKind> image{AttachmentKind::Image};
    const QList<AttachmentKind> pdf{AttachmentKind::Pdf};
    const QList<AttachmentKind> text{AttachmentKind::Text};
    for (const char *model : {"gpt-3.5-turbo", "o1-mini", "o3-mini", "gpt-4", "gpt-4-0613"}) {
        const auto refusal = attachmentRefusalForModel("openai", model, image, true);
        ASSERT_TRUE(refusal) << model;
        EXPECT_EQ(*refusal,
                  QStringLiteral("%1 cannot read images; choose a model that can, such as "
                                 "gpt-4o, or remove the attachment")
                          .arg(QLatin1String(model)));
        EXPECT_FALSE(attachmentRefusalForModel("openai", model, text, true)) << model;
    }
    for (const char *model : {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "gpt-4.1", "o1", "o3"})
        EXPECT_FALSE(attachmentRefusalForModel("openai", model, image, true)) << model;
    EXPECT_TRUE(attachmentRefusalForModel("gemini", "gemini-pro", image, true));
    EXPECT_FALSE(attachmentRefusalForModel("gemini", "gemini-1.5-pro", pdf, true));
    EXPECT_TRUE(attachmentRefusalForModel("anthropic", "claude-2.1", image, true));
    EXPECT_TRUE(attachmentRefusalForModel("anthropic", "claude-3-haiku-20240307", pdf, true));
    EXPECT_FALSE(attachmentRefusalForModel("anthropic", "claude-3-5-sonnet-latest", pdf, true));
    // Endpoints are tried with images; PDFs need this build's PDF reader.
    EXPECT_FALSE(attachmentRefusalForModel("custom-1", "anything", image, false));
    EXPECT_EQ(attachmentRefusalForModel("custom-1", "anything", pdf, false),
              QStringLiteral("This endpoint cannot take PDFs"));
    EXPECT_FALSE(attachmentRefusalForModel("custom-1", "anything", pdf, true));
}

TEST(AttachmentSupport, PdfPagesAreCountedFromThePageObjects)
{
    const QByteArray twoPages = "%PDF-1.4\n1 0 obj << /Type /Pages /Kids [2 0 R 3 0 R] >>\n"
                                "2 0 obj << /Type /Page >>\n3 0 obj <</Type/Page/Parent 1 0 R>>";
    EXPECT_EQ(pdfPageCount(twoPages), 2);
    EXPECT_EQ(pdfPageCount("%PDF-1.4 garbage"), 1);
    EXPECT_EQ(pdfTokenEstimate("gemini", twoPages), 2 * 258);
}

} // namespace
