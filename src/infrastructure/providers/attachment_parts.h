#pragma once

#include "core/providers/base_ai_provider.h"
#include "core/utils/attachment_draft.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace orvanto {

// What the providers share when they put files into a request.

[[nodiscard]] inline std::string base64Of(const QByteArray &bytes)
{
    return bytes.toBase64().toStdString();
}

[[nodiscard]] inline std::string dataUriOf(const MessageAttachment &attachment)
{
    return "data:" + attachment.mimeType.toStdString() + ";base64," + base64Of(attachment.bytes);
}

// A text file as the model reads it: its name, then its text in a fenced block whose fence is
// longer than any run of backticks inside, so the file cannot end the block early.
[[nodiscard]] inline QString attachmentAsText(const MessageAttachment &attachment)
{
    const QString text = QString::fromUtf8(attachment.bytes);
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
    QString block = attachment.fileName + u'\n' + fence + u'\n' + text;
    if (!text.endsWith(u'\n'))
        block += u'\n';
    return block + fence;
}

[[nodiscard]] inline AttachmentKind kindOf(const MessageAttachment &attachment)
{
    return attachmentKind(attachment.mimeType);
}

} // namespace orvanto
