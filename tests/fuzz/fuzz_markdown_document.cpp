// A Markdown answer that streams in, piece by piece, ends as the same blocks as the whole text
// parsed at once.
#include "fuzz_check.h"

#include "presentation/markdown/markdown_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    orvanto::fuzz::Splitter splitter(data[0]);
    const QString text
            = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    orvanto::MarkdownDocument whole;
    whole.setText(text);

    // Pieces end on whole characters, as the text of streamed payloads does.
    orvanto::MarkdownDocument streamed;
    streamed.setSuffix(QStringLiteral("\u258D"));
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at + qsizetype(splitter.next(std::size_t(text.size() - at)));
        if (end < text.size() && text.at(end).isLowSurrogate())
            ++end;
        streamed.appendText(text.mid(at, end - at));
        at = end;
    }
    streamed.setSuffix(QString());

    FUZZ_CHECK(streamed.text() == whole.text());
    FUZZ_CHECK(streamed.blocks() == whole.blocks());
    return 0;
}
