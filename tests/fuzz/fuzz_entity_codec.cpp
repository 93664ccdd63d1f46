// The entity decoders on any stored value, at any alignment: an object or a StoreError, never a
// crash; and an object that decodes is a fixed point of encoding and decoding it again.
#include "fuzz_check.h"

#include "infrastructure/storage/objectbox_codec.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace orvanto;

namespace {

bool sameDouble(const std::optional<double> &a, const std::optional<double> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

bool sameTime(const QDateTime &a, const QDateTime &b)
{
    // A date-time out of Qt's range is stored as 0 by design.
    return !a.isValid() || a == b;
}

std::span<const std::uint8_t> bytesOf(const flatbuffers::FlatBufferBuilder &fbb)
{
    return {fbb.GetBufferPointer(), fbb.GetSize()};
}

void message(std::span<const std::uint8_t> value)
{
    ChatMessageEntity decoded;
    MessageSummary summary;
    try {
        decoded = codec::decodeMessage(value, 7);
        summary = codec::decodeMessageSummary(value, 7);
    } catch (const StoreError &) {
        return;
    }
    FUZZ_CHECK(decoded.id == 7 && summary.id == 7);
    FUZZ_CHECK(summary.sessionId == decoded.session.targetId());
    FUZZ_CHECK(summary.estimatedTokens == decoded.estimatedTokens);
    FUZZ_CHECK(sameDouble(summary.estimatedCost, decoded.estimatedCost));

    flatbuffers::FlatBufferBuilder fbb;
    codec::encode(fbb, decoded, decoded.id, decoded.session.targetId());
    const ChatMessageEntity again = codec::decodeMessage(bytesOf(fbb), 7);
    FUZZ_CHECK(again.content == decoded.content && again.role == decoded.role);
    FUZZ_CHECK(sameTime(decoded.timestamp, again.timestamp));
    FUZZ_CHECK(again.estimatedTokens == decoded.estimatedTokens);
    FUZZ_CHECK(sameDouble(again.estimatedCost, decoded.estimatedCost));
    FUZZ_CHECK(again.session.targetId() == decoded.session.targetId());
}

void session(std::span<const std::uint8_t> value)
{
    ChatSessionEntity decoded;
    try {
        decoded = codec::decodeSession(value, 9);
    } catch (const StoreError &) {
        return;
    }
    flatbuffers::FlatBufferBuilder fbb;
    codec::encode(fbb, decoded, decoded.id);
    const ChatSessionEntity again = codec::decodeSession(bytesOf(fbb), 9);
    FUZZ_CHECK(again.id == 9 && again.title == decoded.title);
    FUZZ_CHECK(again.selectedModel == decoded.selectedModel);
    FUZZ_CHECK(again.selectedProvider == decoded.selectedProvider);
    FUZZ_CHECK(sameTime(decoded.createdAt, again.createdAt));
}

void settings(std::span<const std::uint8_t> value)
{
    AppSettingsEntity decoded;
    try {
        decoded = codec::decodeSettings(value, 3);
    } catch (const StoreError &) {
        return;
    }
    flatbuffers::FlatBufferBuilder fbb;
    codec::encode(fbb, decoded, decoded.id);
    const AppSettingsEntity again = codec::decodeSettings(bytesOf(fbb), 3);
    FUZZ_CHECK(again.id == 3 && again.blockOnLimit == decoded.blockOnLimit);
    FUZZ_CHECK(sameDouble(again.budgetLimit, decoded.budgetLimit));
    FUZZ_CHECK(again.openaiBaseUrl == decoded.openaiBaseUrl);
    FUZZ_CHECK(again.geminiBaseUrl == decoded.geminiBaseUrl);
}

void endpoint(std::span<const std::uint8_t> value)
{
    CustomEndpointEntity decoded;
    try {
        decoded = codec::decodeEndpoint(value, 4);
    } catch (const StoreError &) {
        return;
    }
    flatbuffers::FlatBufferBuilder fbb;
    codec::encode(fbb, decoded, decoded.id);
    const CustomEndpointEntity again = codec::decodeEndpoint(bytesOf(fbb), 4);
    FUZZ_CHECK(again.id == 4 && again.needsKey == decoded.needsKey);
    FUZZ_CHECK(again.providerId == decoded.providerId && again.name == decoded.name);
    FUZZ_CHECK(again.baseUrl == decoded.baseUrl);
}

// Read from the same values as an endpoint, like an assistant: all are small tables of strings
// and numbers.
void attachment(std::span<const std::uint8_t> value)
{
    AttachmentEntity decoded;
    try {
        decoded = codec::decodeAttachment(value, 5);
    } catch (const StoreError &) {
        return;
    }
    flatbuffers::FlatBufferBuilder fbb;
    codec::encode(fbb, decoded, decoded.id, decoded.message.targetId());
    const AttachmentEntity again = codec::decodeAttachment(bytesOf(fbb), 5);
    FUZZ_CHECK(again.id == 5 && again.message.targetId() == decoded.message.targetId());
    FUZZ_CHECK(again.fileName == decoded.fileName && again.mimeType == decoded.mimeType);
    FUZZ_CHECK(again.sha256 == decoded.sha256 && again.size == decoded.size);
    FUZZ_CHECK(again.position == decoded.position && again.width == decoded.width
               && again.height == decoded.height);
}

void assistant(std::span<const std::uint8_t> value)
{
    AssistantEntity decoded;
    try {
        decoded = codec::decodeAssistant(value, 6);
    } catch (const StoreError &) {
        return;
    }
    flatbuffers::FlatBufferBuilder fbb;
    codec::encode(fbb, decoded, decoded.id);
    const AssistantEntity again = codec::decodeAssistant(bytesOf(fbb), 6);
    FUZZ_CHECK(again.id == 6 && again.name == decoded.name);
    FUZZ_CHECK(again.systemPrompt == decoded.systemPrompt);
    FUZZ_CHECK(again.provider == decoded.provider && again.model == decoded.model);
    FUZZ_CHECK(sameDouble(again.temperature, decoded.temperature));
    FUZZ_CHECK(sameDouble(again.topP, decoded.topP));
    FUZZ_CHECK(again.maxOutputTokens == decoded.maxOutputTokens);
    FUZZ_CHECK(again.reasoningEffort == decoded.reasoningEffort);
    // Never used stays never used, whatever the stored value said.
    FUZZ_CHECK(again.lastUsedAt.isValid() == decoded.lastUsedAt.isValid());
    FUZZ_CHECK(sameTime(decoded.lastUsedAt, again.lastUsedAt));
    FUZZ_CHECK(sameTime(decoded.createdAt, again.createdAt));
}

} // namespace

// The first byte picks the entity (its two low bits) and how far off 8-byte alignment the value
// lies in memory, as LMDB hands out values at any address; the rest is the stored value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int entity = data[0] % 4;
    const std::size_t shift = (data[0] >> 2) % 8;
    std::vector<std::uint64_t> words((size + shift) / 8 + 1);
    auto *start = reinterpret_cast<std::uint8_t *>(words.data()) + shift;
    std::memcpy(start, data + 1, size - 1);

    codec::AlignedBytes aligned;
    const std::span<const std::uint8_t> value = aligned.align(start, size - 1);
    switch (entity) {
    case 0:
        message(value);
        break;
    case 1:
        session(value);
        break;
    case 2:
        settings(value);
        break;
    default:
        endpoint(value);
        attachment(value);
        assistant(value);
        break;
    }
    return 0;
}
