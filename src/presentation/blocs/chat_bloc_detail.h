#pragma once

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/chat_state.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

// Small helpers that the chat bloc's session and exchange handlers share.
namespace orvanto::chat_bloc_detail {

inline QString describe(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// The start of a text on one line: runs of white space (line breaks too) read as one space.
inline QString previewOf(const QString &content)
{
    // Enough source for the preview even when the start is mostly white space.
    const QString start = content.left(SessionActivity::previewLength * 4).simplified();
    return start.left(SessionActivity::previewLength);
}

inline ChatMessageEntity newMessage(const QString &content, const QString &role,
                                    std::int64_t tokens, std::optional<double> cost)
{
    ChatMessageEntity message;
    message.content = content;
    message.role = role;
    message.estimatedTokens = tokens;
    message.estimatedCost = cost;
    return message;
}

} // namespace orvanto::chat_bloc_detail
