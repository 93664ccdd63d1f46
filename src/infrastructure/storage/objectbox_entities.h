#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/utils/message_cost.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace orvanto {

struct ChatMessageEntity;
struct ChatSessionEntity;

namespace detail {
class StoreCore;
}

// Every failure of the object store: a database that cannot be opened, a stored model that does
// not match this program, a damaged stored object, a full disk. The message is meant for a person.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A write that found no room left: the disk is full, or the data file may not grow any further.
// The message reads "the disk is full (...)" with the room that was left.
class StoreFullError : public StoreError
{
public:
    using StoreError::StoreError;
};

// A to-one link, stored as the target's id. The target object is read from the store on demand,
// so a message never drags its session along.
//
// Copies are independent values (an id, a weak handle on the store and possibly an unsaved target
// object held by shared_ptr); copying is cheap.
template<class T> class ToOne
{
public:
    [[nodiscard]] std::uint64_t targetId() const { return m_targetId; }

    // Points the link at a stored object by id; 0 clears it.
    void setTargetId(std::uint64_t id)
    {
        m_targetId = id;
        m_target.reset();
    }

    // Points the link at an object. An object that has not been stored yet (id 0) is kept with the
    // link and stored together with the owning object, in the same transaction.
    void setTarget(const T &target);

    // The linked object: the unsaved one given to setTarget, else the one the store holds under
    // targetId(). Nothing when the id is 0 or the object no longer exists.
    // Throws StoreError when it would have to read from a store that has been closed, or when the
    // stored object is damaged.
    [[nodiscard]] std::optional<T> target() const;

private:
    friend class detail::StoreCore;

    std::uint64_t m_targetId = 0;
    std::shared_ptr<const T> m_target;
    std::weak_ptr<detail::StoreCore> m_store;
};

// The backlink list of a stored object: the objects whose to-one link points at it, in ascending
// id order, loaded from the store on first access. Objects added with add() are pending: they come
// after the loaded ones and are stored (with the link set) when the owner is put.
//
// Copy semantics: copies share one list state, so the lazily loaded list is read from the store at
// most once for all copies and copying costs one reference count. add() on a copy first detaches
// it (copy-on-write): adding to one copy never changes another. Storing the owner writes the new
// ids into the list of the object that was put (and of nothing else).
//
// Pointers and references returned by at() and the iterators stay valid until add() is called on
// this object or the owner is put.
template<class T> class ToMany
{
public:
    using const_iterator = typename QList<T>::const_iterator;

    [[nodiscard]] qsizetype size() const { return items().size(); }
    [[nodiscard]] bool isEmpty() const { return items().isEmpty(); }
    [[nodiscard]] const T &at(qsizetype i) const { return items().at(i); }
    [[nodiscard]] const T &operator[](qsizetype i) const { return items().at(i); }
    [[nodiscard]] const_iterator begin() const { return items().cbegin(); }
    [[nodiscard]] const_iterator end() const { return items().cend(); }
    [[nodiscard]] const QList<T> &toList() const { return items(); }

    // Appends an object to be stored with the owner's next put.
    void add(const T &object)
    {
        detach();
        m_state->items.append(object);
        ++m_state->pending;
    }

    // How many added objects wait for the owner's next put.
    [[nodiscard]] qsizetype pendingCount() const { return m_state ? m_state->pending : 0; }

private:
    friend class detail::StoreCore;

    struct State
    {
        // The loaded objects followed by the pending ones; only the pending ones before loading.
        QList<T> items;
        qsizetype pending = 0;
        bool loaded = false;
        std::uint64_t ownerId = 0;
        std::weak_ptr<detail::StoreCore> store;
    };

    [[nodiscard]] const QList<T> &items() const
    {
        if (!m_state) {
            static const QList<T> empty;
            return empty;
        }
        if (!m_state->loaded)
            load();
        return m_state->items;
    }

    void detach()
    {
        if (!m_state)
            m_state = std::make_shared<State>();
        else if (m_state.use_count() > 1)
            m_state = std::make_shared<State>(*m_state);
    }

    // Reads the stored objects in front of the pending ones. Throws StoreError when the store has
    // been closed or a stored object is damaged.
    void load() const;

    std::shared_ptr<State> m_state;
};

struct ChatSessionEntity
{
    std::uint64_t id = 0;
    QString title = QStringLiteral("New Chat");
    QDateTime createdAt = QDateTime::currentDateTime();
    QString selectedModel;
    QString selectedProvider;
    // The chat's instructions to its model; empty for none.
    QString systemPrompt;
    // The chat's model settings as the user chose them; unset ones leave the service's default.
    // Each request carries only those its model takes.
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<std::int64_t> maxOutputTokens;
    QString reasoningEffort;
    // The newest message of the branch on screen: the chat shows the path from its root to this
    // message. 0 (and every chat stored before branches) means the newest message of the chat.
    std::uint64_t currentLeafId = 0;
    ToMany<ChatMessageEntity> messages;
};

struct ChatMessageEntity
{
    std::uint64_t id = 0;
    QString content;
    QString role;
    QDateTime timestamp = QDateTime::currentDateTime();
    std::optional<std::int64_t> estimatedTokens;
    std::optional<double> estimatedCost;
    ToOne<ChatSessionEntity> session;
    // What the service billed for this message: the prompt side (history included) on a user
    // message, the answer side (thought tokens included) on an answer. Absent when the service
    // reported nothing; the estimates then stand.
    std::optional<std::int64_t> billedTokens;
    std::optional<double> billedCost;
    // For an answer that ended otherwise than naturally: a short note for the user ("The answer
    // was cut off at the model's output limit."). Empty for every other message.
    QString finishNote;
    // The split of billedTokens, so a figure can be explained later: on a question, how many of
    // the prompt tokens the service read from its cache (billed at the cached-input price); on an
    // answer, how many of the output tokens were reasoning or thoughts (billed as output).
    std::optional<std::int64_t> cachedTokens;
    std::optional<std::int64_t> reasoningTokens;
    // On a question, how many of the prompt tokens the service wrote to its cache (billed at the
    // cache-write price); absent for services that do not bill writing apart.
    std::optional<std::int64_t> cacheWriteTokens;
    // The message this one follows in its branch: 0 for the first message of a branch from the
    // chat's start, nothing for a message stored before branches (it follows the message stored
    // before it, so an old chat reads as one straight branch).
    std::optional<std::uint64_t> parentId;
    // On an answer, the model's reasoning as the service streamed it (thought summaries, reasoning
    // text). Kept beside the answer, never in `content`, never sent back as history.
    QString thinking;
    // On an answer, in milliseconds from the request going out: until the answer's text began
    // while the model thought (shown or not), until its first streamed token (reasoning or text),
    // and until the answer ended. Absent for messages from before they were measured.
    std::optional<std::int64_t> thinkingMs;
    std::optional<std::int64_t> firstTokenMs;
    std::optional<std::int64_t> durationMs;
};

[[nodiscard]] inline double effectiveCost(const ChatMessageEntity &message)
{
    return effectiveCost(message.billedCost, message.estimatedCost);
}

[[nodiscard]] inline std::int64_t effectiveTokens(const ChatMessageEntity &message)
{
    return effectiveTokens(message.billedTokens, message.estimatedTokens);
}

struct AppSettingsEntity
{
    std::uint64_t id = 0;
    double budgetLimit = 0.0;
    bool blockOnLimit = false;
    // Addresses that replace the built-in services' own (a proxy); empty means the service's.
    QString openaiBaseUrl;
    QString geminiBaseUrl;
    // A chat still called "New Chat" takes its title from the start of its first question.
    bool autoTitle = true;
    // The system prompt a new chat starts with.
    QString defaultSystemPrompt;
    QString anthropicBaseUrl;
    // Claude requests go without cache breakpoints (the user turned automatic caching off).
    bool promptCachingOff = false;
};

// A server the user added that speaks the OpenAI chat-completions API (a local model server or a
// hosted gateway). Sessions name it by providerId, as they name a built-in service by its id; its
// key, when it needs one, lives in the key store under that id.
struct CustomEndpointEntity
{
    std::uint64_t id = 0;
    // "custom-" followed by the object id; the store fills it in on the first put, so it is as
    // stable and as unique as the id (ids are never reused).
    QString providerId;
    QString name;
    QString baseUrl;
    bool needsKey = false;
};

// A price the user set for one model of one provider, per million tokens. It prices messages
// stored after it was set; stored costs are never re-priced.
struct ModelPriceEntity
{
    std::uint64_t id = 0;
    QString providerId;
    QString modelId;
    double inputPrice = 0.0;  // US dollars per million input tokens
    double outputPrice = 0.0; // US dollars per million output tokens
    // US dollars per million input tokens read from the service's cache; absent: as input.
    std::optional<double> cachedInputPrice;
    // US dollars per million input tokens written to the service's cache; absent: as input (an
    // estimate for a service that bills writing apart).
    std::optional<double> cacheWritePrice;
};

// A named starting point for new chats: instructions, a provider and model, and model settings.
// Choosing one in the new-chat dialog (or with the command line's new --assistant) copies them
// into the chat, which keeps no link to it: editing or removing the assistant changes no chat.
// Names are unique regardless of case; the store refuses a second one.
struct AssistantEntity
{
    std::uint64_t id = 0;
    QString name;
    QString systemPrompt;
    QString provider;
    QString model;
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<std::int64_t> maxOutputTokens;
    QString reasoningEffort;
    // When a chat last started from it (the dialog lists the latest first); invalid: never.
    QDateTime lastUsedAt;
    QDateTime createdAt = QDateTime::currentDateTime();
};

// Money spent on messages that are no longer stored (a deleted chat, a replaced answer), summed
// per local day, provider, model and reason. Totals and budgets add these, so removing data never
// makes spent money unspent. The store writes them; nothing else does.
struct SpendLedgerEntity
{
    std::uint64_t id = 0;
    QString day; // "yyyy-MM-dd", local time of the messages
    QString provider;
    QString model;
    QString reason; // one of the spendreason texts
    double cost = 0.0;
    std::int64_t tokens = 0;
    std::int64_t messages = 0;
};

// A file sent with a question. Its bytes live in the data folder under their SHA-256 (one copy
// however many messages use them); this object ties them to the message that sent them. It is
// written in the same transaction as its message and removed with it.
struct AttachmentEntity
{
    std::uint64_t id = 0;
    ToOne<ChatMessageEntity> message;
    QString fileName;
    QString mimeType;
    std::int64_t size = 0;
    QString sha256;            // lower-case hex, the name of the stored file
    std::int64_t position = 0; // the order in which the user added it
    // Of the original image, read from its header; 0 for other files.
    std::int64_t width = 0;
    std::int64_t height = 0;
};

namespace spendreason {
inline constexpr QLatin1String deletedChat("deleted chat");
inline constexpr QLatin1String replacedAnswer("replaced answer");
inline constexpr QLatin1String stoppedRequest("stopped request");
inline constexpr QLatin1String deletedMessage("deleted message");
inline constexpr QLatin1String askedAgain("question asked again");
} // namespace spendreason

template<class T> void ToOne<T>::setTarget(const T &target)
{
    m_targetId = target.id;
    m_target = std::make_shared<const T>(target);
}

// Defined with the store.
template<> std::optional<ChatSessionEntity> ToOne<ChatSessionEntity>::target() const;
template<> void ToMany<ChatMessageEntity>::load() const;
template<> std::optional<ChatMessageEntity> ToOne<ChatMessageEntity>::target() const;

} // namespace orvanto
