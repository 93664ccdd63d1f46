#pragma once

#include <QString>

namespace orvanto {

// The words of a Markdown text without its marks, on one line: emphasis, headings, list
// bullets, quotes, links and fences are dropped, their text kept; blocks and line breaks read as
// one space. At most `maxLength` characters; only the start of a long text is parsed.
[[nodiscard]] QString markdownPlainText(const QString &markdown, qsizetype maxLength);

} // namespace orvanto
