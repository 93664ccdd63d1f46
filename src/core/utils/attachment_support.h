#pragma once

#include "core/utils/attachment_draft.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

// Which attachments a model takes, and what an image costs it in tokens. Endpoints are not
// judged: they are tried, and the server's own answer is shown.

// Why the model cannot take files of these kinds, as a sentence for the user ("gpt-3.5-turbo
// cannot read images; choose a model that can, such as gpt-4o"); nothing when it can.
// `pdfTextAvailable`: this build can turn a PDF into text for an endpoint.
[[nodiscard]] std::optional<QString> attachmentRefusalForModel(const QString &providerId,
                                                               const QString &model,
                                                               const QList<AttachmentKind> &kinds,
                                                               bool pdfTextAvailable);

// The size an image is sent at: scaled down (never up) so that its long side is at most
// `longSide` and its short side at most `shortSide`, keeping its proportions.
struct PixelSize
{
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize &, const PixelSize &) = default;
};
inline constexpr int kImageLongSide = 2048;
inline constexpr int kImageShortSide = 768;
[[nodiscard]] PixelSize fitImageLimits(PixelSize original, int longSide = kImageLongSide,
                                       int shortSide = kImageShortSide);

// The input tokens the service counts for one image of that size as sent (an estimate by the
// service's published rule): OpenAI tiles of 512 px (85 + 170 per tile; gpt-4o-mini 2833 + 5667),
// Gemini 258 per tile of 768 px (258 for an image within 384 px), Claude width × height / 750.
// Endpoints are counted by the OpenAI rule.
[[nodiscard]] std::int64_t imageTokenEstimate(const QString &providerId, const QString &model,
                                              PixelSize sent);

// A PDF's input tokens, estimated from its page count (258 per page for Gemini, which bills a
// page as an image, about 1,000 elsewhere, where text and a page image both count).
[[nodiscard]] std::int64_t pdfTokenEstimate(const QString &providerId, const QByteArray &bytes);

// How many pages a PDF says it has, read from its page objects; at least 1.
[[nodiscard]] int pdfPageCount(const QByteArray &bytes);

} // namespace orvanto
