#pragma once

#include "infrastructure/storage/objectbox_entities.h"
#include "infrastructure/storage/objectbox_store.h"

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The stored form of each entity: one FlatBuffers table whose slot is the property id minus one.
namespace orvanto::codec {

namespace messageslot {
inline constexpr int Id = 0, Content = 1, Role = 2, Timestamp = 3, EstimatedTokens = 4,
                     EstimatedCost = 5, SessionId = 6, BilledTokens = 7, BilledCost = 8,
                     FinishNote = 9, CachedTokens = 10, ReasoningTokens = 11, CacheWriteTokens = 12,
                     ParentId = 13, Thinking = 14, ThinkingMs = 15, FirstTokenMs = 16,
                     DurationMs = 17, Count = 18;
}
namespace sessionslot {
inline constexpr int Id = 0, Title = 1, CreatedAt = 2, SelectedModel = 3, SelectedProvider = 4,
                     SystemPrompt = 5, Temperature = 6, TopP = 7, MaxOutputTokens = 8,
                     ReasoningEffort = 9, CurrentLeafId = 10, Count = 11;
}
namespace settingsslot {
inline constexpr int Id = 0, BudgetLimit = 1, BlockOnLimit = 2, OpenaiBaseUrl = 3,
                     GeminiBaseUrl = 4, AutoTitle = 5, DefaultSystemPrompt = 6,
                     AnthropicBaseUrl = 7, PromptCachingOff = 8, Count = 9;
}
namespace endpointslot {
inline constexpr int Id = 0, ProviderId = 1, Name = 2, BaseUrl = 3, NeedsKey = 4, Count = 6;
}
namespace priceslot {
inline constexpr int Id = 0, ProviderId = 1, ModelId = 2, InputPrice = 3, OutputPrice = 4,
                     CachedInputPrice = 5, CacheWritePrice = 6;
}
namespace assistantslot {
inline constexpr int Id = 0, Name = 1, SystemPrompt = 2, Provider = 3, Model = 4, Temperature = 5,
                     TopP = 6, MaxOutputTokens = 7, ReasoningEffort = 8, LastUsedAt = 9,
                     CreatedAt = 10, Count = 11;
}
namespace ledgerslot {
inline constexpr int Id = 0, Day = 1, Provider = 2, Model = 3, Reason = 4, Cost = 5, Tokens = 6,
                     Messages = 7, Count = 8;
}
namespace attachmentslot {
inline constexpr int Id = 0, MessageId = 1, FileName = 2, MimeType = 3, Size = 4, Sha256 = 5,
                     Position = 6, Width = 7, Height = 8, Count = 9;
}

[[nodiscard]] constexpr flatbuffers::voffset_t fieldOffset(int slot)
{
    return static_cast<flatbuffers::voffset_t>(4 + 2 * slot);
}

// Milliseconds since the epoch; an invalid date-time is stored as 0.
[[nodiscard]] std::int64_t toMillis(const QDateTime &dateTime);
[[nodiscard]] QDateTime fromMillis(std::int64_t millis);

// Encoders: the builder is cleared and holds the finished buffer afterwards. The id and the
// session id are passed separately so that a put can encode before writing anything back.
void encode(flatbuffers::FlatBufferBuilder &fbb, const ChatMessageEntity &object, std::uint64_t id,
            std::uint64_t sessionId);
void encode(flatbuffers::FlatBufferBuilder &fbb, const ChatSessionEntity &object, std::uint64_t id);
void encode(flatbuffers::FlatBufferBuilder &fbb, const AppSettingsEntity &object, std::uint64_t id);
void encode(flatbuffers::FlatBufferBuilder &fbb, const CustomEndpointEntity &object,
            std::uint64_t id);
void encode(flatbuffers::FlatBufferBuilder &fbb, const ModelPriceEntity &object, std::uint64_t id);
void encode(flatbuffers::FlatBufferBuilder &fbb, const SpendLedgerEntity &object, std::uint64_t id);
void encode(flatbuffers::FlatBufferBuilder &fbb, const AttachmentEntity &object, std::uint64_t id,
            std::uint64_t messageId);
void encode(flatbuffers::FlatBufferBuilder &fbb, const AssistantEntity &object, std::uint64_t id);

// Bytes of one stored value, copied to an 8-aligned buffer when they are not aligned already,
// so that every scalar read is aligned. Reuse one instance across values to reuse its buffer.
class AlignedBytes
{
public:
    [[nodiscard]] std::span<const std::uint8_t> align(const void *data, std::size_t size);

private:
    std::unique_ptr<std::uint64_t[]> m_buffer;
    std::size_t m_capacity = 0; // in uint64 words
};

// A verified table: every slot this program reads has the expected type and lies inside the
// value. Throws StoreError naming the entity and key when the value is damaged.
class VerifiedTable
{
public:
    enum class Kind { Message, Session, Settings, Endpoint, Price, Ledger, Attachment, Assistant };
    VerifiedTable(Kind kind, std::span<const std::uint8_t> bytes, std::uint64_t key);

    template<class T> [[nodiscard]] std::optional<T> scalar(int slot) const
    {
        const flatbuffers::voffset_t field = fieldOffset(slot);
        if (!m_table->CheckField(field))
            return std::nullopt;
        return m_table->GetField<T>(field, T{});
    }
    [[nodiscard]] QString string(int slot) const;
    // The UTF-8 bytes of a string slot, valid as long as the buffer is.
    [[nodiscard]] std::string_view utf8(int slot) const;

private:
    const flatbuffers::Table *m_table = nullptr;
};

[[nodiscard]] ChatMessageEntity decodeMessage(std::span<const std::uint8_t> bytes,
                                              std::uint64_t key);
[[nodiscard]] MessageSummary decodeMessageSummary(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t key);
// The content bytes with the numbers of a scan: valid as long as `bytes` is.
[[nodiscard]] MessageText decodeMessageText(std::span<const std::uint8_t> bytes, std::uint64_t key);
[[nodiscard]] ChatSessionEntity decodeSession(std::span<const std::uint8_t> bytes,
                                              std::uint64_t key);
[[nodiscard]] AppSettingsEntity decodeSettings(std::span<const std::uint8_t> bytes,
                                               std::uint64_t key);
[[nodiscard]] CustomEndpointEntity decodeEndpoint(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t key);
[[nodiscard]] ModelPriceEntity decodePrice(std::span<const std::uint8_t> bytes, std::uint64_t key);
[[nodiscard]] SpendLedgerEntity decodeLedger(std::span<const std::uint8_t> bytes,
                                             std::uint64_t key);
[[nodiscard]] AttachmentEntity decodeAttachment(std::span<const std::uint8_t> bytes,
                                                std::uint64_t key);
[[nodiscard]] AssistantEntity decodeAssistant(std::span<const std::uint8_t> bytes,
                                              std::uint64_t key);

} // namespace orvanto::codec
