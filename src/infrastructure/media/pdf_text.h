#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvanto {

// Whether this build can turn a PDF into text (for endpoints, which take no PDF documents).
[[nodiscard]] bool pdfTextAvailable();

// The text of every page, pages separated by a blank line; nothing when the PDF cannot be read
// (damaged, encrypted) or this build cannot read PDFs, with the reason in `error`.
[[nodiscard]] std::optional<QString> pdfText(const QByteArray &bytes, QString *error = nullptr);

} // namespace orvanto
