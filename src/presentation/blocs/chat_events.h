#pragma once

#include "core/utils/attachment_draft.h"
#include "core/utils/model_parameters.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace orvanto {

// Reads all sessions and the cost totals again.
struct LoadSessions
{
    static constexpr const char *name = "LoadSessions";
};

// Stores a new session bound to a provider and a model, lists it and makes it current.
struct NewSession
{
    static constexpr const char *name = "NewSession";
    QString provider;
    QString model;
    ChatRequestOptions options{};
};

// Sets the chat's system prompt, its model settings, or both; the next request goes out with
// them. What is not given stays as stored, so two quick edits of different parts both hold.
struct SetSessionOptions
{
    static constexpr const char *name = "SetSessionOptions";
    std::uint64_t sessionId = 0;
    std::optional<QString> systemPrompt{};
    // Of these, the settings are taken and the system prompt is not.
    std::optional<ChatRequestOptions> parameters{};
};

struct SelectSession
{
    static constexpr const char *name = "SelectSession";
    std::uint64_t sessionId = 0;
};

// `newTitle` comes trimmed and not empty from the screen.
struct RenameSession
{
    static constexpr const char *name = "RenameSession";
    std::uint64_t sessionId = 0;
    QString newTitle;
};

// One exchange in the current session: `content` untrimmed, `provider` and `model` those of the
// current session. A sender that has just read the provider's key hands it over in `apiKey`, so the
// key store is not asked (and the keyring not unlocked) a second time; without it the controller
// reads the key itself.
struct SendMessage
{
    static constexpr const char *name = "SendMessage";
    QString content;
    QString provider;
    QString model;
    std::optional<QString> apiKey{};
    // Files sent with the question, in the order the user added them.
    QList<AttachmentDraft> attachments{};
};

// Removes a session with its messages; their spend stays counted. Answers streaming into it are
// stopped first and store nothing. When it is the current session, none is current afterwards.
struct DeleteSession
{
    static constexpr const char *name = "DeleteSession";
    std::uint64_t sessionId = 0;
};

// Asks again for the last answer of the session: the same history and question go to the
// provider, and the new answer takes the old one's place once its first text arrives (the old
// one's cost stays spent). Failing or stopped before that, the old answer stays. Nothing happens
// unless the session ends with a question and its answer and no answer streams into it. `apiKey`
// as for SendMessage.
struct RegenerateAnswer
{
    static constexpr const char *name = "RegenerateAnswer";
    std::uint64_t sessionId = 0;
    std::optional<QString> apiKey{};
};

// Stops every answer that streams into that session; what arrived so far is stored.
struct StopStreaming
{
    static constexpr const char *name = "StopStreaming";
    std::uint64_t sessionId = 0;
};

} // namespace orvanto
