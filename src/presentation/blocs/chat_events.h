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
    // A sent question edited: the new one goes out with the history before that question and
    // starts a branch beside it; the old question and all that follows it stay as they are.
    std::uint64_t editOf = 0;
};

// Removes a session with its messages; their spend stays counted. Answers streaming into it are
// stopped first and store nothing. When it is the current session, none is current afterwards.
struct DeleteSession
{
    static constexpr const char *name = "DeleteSession";
    std::uint64_t sessionId = 0;
};

// Asks again for the last answer of the branch on screen: the same history and question go to the
// provider, and the new answer is stored beside the old one as an alternative (the question's
// earlier sending stays spent). The branch shows the question alone from the new answer's first
// text on; failing or stopped before that, the chat stays as it was. Nothing happens unless the
// branch ends with a question and its answer and no answer streams into the session. `apiKey`
// as for SendMessage.
struct RegenerateAnswer
{
    static constexpr const char *name = "RegenerateAnswer";
    std::uint64_t sessionId = 0;
    std::optional<QString> apiKey{};
};

// Shows the branch through that message: the message and below it the newest alternative at
// each step. Nothing happens while an answer streams into the session.
struct SwitchBranch
{
    static constexpr const char *name = "SwitchBranch";
    std::uint64_t sessionId = 0;
    std::uint64_t messageId = 0;
    // Only when the message is not on the branch on screen (a search result led to it).
    bool onlyIfHidden = false;
};

// Removes a message with everything that follows it in any branch; their spend stays counted.
// The chat then shows a neighbouring alternative, or the branch up to the removed message.
// Nothing happens while an answer streams into the session.
struct DeleteMessage
{
    static constexpr const char *name = "DeleteMessage";
    std::uint64_t sessionId = 0;
    std::uint64_t messageId = 0;
};

// Copies the branch from the chat's start up to that message into a new chat with the same
// service, model and settings, and makes it current. The copies cost nothing: what was paid
// stays with the messages it was paid for.
struct BranchIntoNewChat
{
    static constexpr const char *name = "BranchIntoNewChat";
    std::uint64_t sessionId = 0;
    std::uint64_t messageId = 0;
};

// Stops every answer that streams into that session; what arrived so far is stored.
struct StopStreaming
{
    static constexpr const char *name = "StopStreaming";
    std::uint64_t sessionId = 0;
};

} // namespace orvanto
