#pragma once

#include "infrastructure/storage/objectbox_entities.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvanto {

// A chat taken out of the program: as Markdown for people (title, provider and model, each
// message with its author, time and cost) or as JSON with every stored field, for programs. Both
// hold the branch on screen; JSON can hold every branch instead, each message naming the one it
// follows ("parentId", 0 for the first of a branch) and how many alternatives it has.
// `providerName` is what a person calls the chat's provider (an endpoint's own name); empty means
// its id. The Markdown names the provider by it, the JSON keeps the id and adds the name.
class ChatExport
{
public:
    enum class Format { Markdown, Json, JsonAllBranches };

    [[nodiscard]] static QString toMarkdown(const ChatSessionEntity &session,
                                            const QString &providerName = {});
    [[nodiscard]] static QByteArray toJson(const ChatSessionEntity &session,
                                           const QString &providerName = {},
                                           bool allBranches = false);
    [[nodiscard]] static QByteArray render(const ChatSessionEntity &session, Format format,
                                           const QString &providerName = {});

    // "md", "json" or "json-branches" (also "markdown"); nothing for any other text.
    [[nodiscard]] static std::optional<Format> formatNamed(const QString &name);
    // The file name a save dialog proposes: the title made safe for file systems.
    [[nodiscard]] static QString suggestedFileName(const ChatSessionEntity &session, Format format);
};

} // namespace orvanto
