#include "core/utils/attachment_support.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace orvanto {

namespace {

bool isEndpoint(const QString &providerId)
{
    return providerId.startsWith(QLatin1String("custom-"));
}

// OpenAI chat models that take text only.
bool openAIReadsImages(const QString &model)
{
    const QString base = model.startsWith(u"ft:") ? model.mid(3) : model;
    if (base.startsWith(u"gpt-3.5") || base.startsWith(u"o1-mini") || base.startsWith(u"o1-preview")
        || base.startsWith(u"o3-mini"))
        return false;
    // The first gpt-4 models ("gpt-4", "gpt-4-0613", "gpt-4-32k") read text only; gpt-4-turbo,
    // gpt-4o and gpt-4.1 read images.
    static const QRegularExpression textOnlyGpt4(QStringLiteral("^gpt-4(-\\d{4}|-32k.*)?$"));
    return !textOnlyGpt4.match(base).hasMatch();
}

bool geminiReadsFiles(const QString &model)
{
    return !(model == u"gemini-pro" || model.startsWith(u"gemini-1.0-pro"));
}

bool claudeReadsImages(const QString &model)
{
    return !(model.startsWith(u"claude-2") || model.startsWith(u"claude-instant"));
}

bool claudeReadsPdfs(const QString &model)
{
    // The first Claude 3 models take images but no documents.
    return claudeReadsImages(model) && !model.startsWith(u"claude-3-opus")
            && !model.startsWith(u"claude-3-sonnet") && !model.startsWith(u"claude-3-haiku");
}

QString refusal(const QString &model, const char *what, const char *example)
{
    return QStringLiteral("%1 cannot read %2; choose a model that can, such as %3, or remove "
                          "the attachment")
            .arg(model, QLatin1String(what), QLatin1String(example));
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

} // namespace

std::optional<QString> attachmentRefusalForModel(const QString &providerId, const QString &model,
                                                 const QList<AttachmentKind> &kinds,
                                                 bool pdfTextAvailable)
{
    const bool images = kinds.contains(AttachmentKind::Image);
    const bool pdfs = kinds.contains(AttachmentKind::Pdf);
    if (isEndpoint(providerId)) {
        if (pdfs && !pdfTextAvailable)
            return QStringLiteral("This endpoint cannot take PDFs");
        return std::nullopt;
    }
    if (providerId == u"openai") {
        if ((images || pdfs) && !openAIReadsImages(model))
            return refusal(model, images ? "images" : "PDFs", "gpt-4o");
    } else if (providerId == u"gemini") {
        if ((images || pdfs) && !geminiReadsFiles(model))
            return refusal(model, images ? "images" : "PDFs", "gemini-1.5-flash");
    } else if (providerId == u"anthropic") {
        if (images && !claudeReadsImages(model))
            return refusal(model, "images", "claude-3-5-sonnet-latest");
        if (pdfs && !claudeReadsPdfs(model))
            return refusal(model, "PDFs", "claude-3-5-sonnet-latest");
    }
    return std::nullopt;
}

PixelSize fitImageLimits(PixelSize original, int longSide, int shortSide)
{
    if (original.width <= 0 || original.height <= 0)
        return original;
    const double longer = std::max(original.width, original.height);
    const double shorter = std::min(original.width, original.height);
    const double scale = std::min({1.0, longSide / longer, shortSide / shorter});
    if (scale >= 1.0)
        return original;
    return {std::max(1, int(std::lround(original.width * scale))),
            std::max(1, int(std::lround(original.height * scale)))};
}

std::int64_t imageTokenEstimate(const QString &providerId, const QString &model, PixelSize sent)
{
    if (sent.width <= 0 || sent.height <= 0)
        return 0;
    if (providerId == u"gemini") {
        if (sent.width <= 384 && sent.height <= 384)
            return 258;
        return 258 * ceilDiv(sent.width, 768) * ceilDiv(sent.height, 768);
    }
    if (providerId == u"anthropic") {
        const PixelSize claude = fitImageLimits(sent, 1568, 1568);
        return ceilDiv(std::int64_t(claude.width) * claude.height, 750);
    }
    // OpenAI's high-detail rule: the image is scaled to fit 2048 px, then its short side to
    // 768 px, and counted in tiles of 512 px.
    const PixelSize scaled = fitImageLimits(sent);
    const std::int64_t tiles = ceilDiv(scaled.width, 512) * ceilDiv(scaled.height, 512);
    if (providerId == u"openai" && model.startsWith(u"gpt-4o-mini"))
        return 2833 + 5667 * tiles;
    return 85 + 170 * tiles;
}

int pdfPageCount(const QByteArray &bytes)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    const QString text = QString::fromLatin1(bytes);
    int pages = 0;
    for (auto it = page.globalMatch(text); it.hasNext(); it.next())
        ++pages;
    return std::max(1, pages);
}

std::int64_t pdfTokenEstimate(const QString &providerId, const QByteArray &bytes)
{
    const int pages = pdfPageCount(bytes);
    return std::int64_t(pages) * (providerId == u"gemini" ? 258 : 1000);
}

} // namespace orvanto
