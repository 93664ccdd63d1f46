/*
 * Turns the app's entities into FlatBuffers records and back. An encode overload fills the
 * caller's builder with one finished record; the matching decoder wraps the stored bytes in a
 * VerifiedTable, which checks the buffer and every slot listed for that entity before a field is
 * read, then compares the stored id with the key and copies the fields out. Slot constants tie the
 * three together: encoder, slot list and decoder have to agree on number and type. Optional values
 * are expressed by leaving a slot out, so an absent field and a stored zero are different things.
 * Stored values at an unaligned address have to go through AlignedBytes first, because
 * VerifiedTable refuses them.
 */
#include "infrastructure/storage/objectbox_codec.h"

#include <cstring>
#include <string>

namespace orvanto::codec {

namespace {

// FlatBuffers offsets are signed 32-bit.
// The smallest table: root offset, vtable offset and a vtable of two sizes.
constexpr std::size_t minBufferSize = sizeof(flatbuffers::uoffset_t)
        + sizeof(flatbuffers::soffset_t) + 2 * sizeof(flatbuffers::voffset_t);
// This is 2147483647. VerifiedTable refuses a size equal to it as well, so the longest accepted
// record has 2147483646 bytes.
constexpr std::size_t maxBufferSize = (std::size_t(1) << 31) - 1;

// The stored widths that verifySlot can check. Int64 also covers the unsigned ids, which take the
// same eight bytes, and Byte holds the booleans as 0 or 1.
enum class SlotType { Int64, Float64, Byte, String };

// One row of a verification list: which slot to check and what it has to contain.
struct SlotSpec
{
    // The slot constant from the entity's namespace, not a vtable offset; fieldOffset() converts
    // it.
    int slot;
    // Has to match the type used by both AddElement or AddOffset and the decoder. A Byte entry for
    // a slot read as eight bytes would check only one of them.
    SlotType type;
};

// Slots checked before a message is read. A decoder reads fields without further checks, so a slot
// that is missing here would be read unverified; a new field needs an entry here along with its
// encoder and decoder lines. All three message decoders depend on this list.
constexpr SlotSpec messageSlots[] = {
        {messageslot::Id, SlotType::Int64},
        {messageslot::Content, SlotType::String},
        {messageslot::Role, SlotType::String},
        {messageslot::Timestamp, SlotType::Int64},
        {messageslot::EstimatedTokens, SlotType::Int64},
        {messageslot::EstimatedCost, SlotType::Float64},
        {messageslot::SessionId, SlotType::Int64},
        {messageslot::BilledTokens, SlotType::Int64},
        {messageslot::BilledCost, SlotType::Float64},
        {messageslot::FinishNote, SlotType::String},
        {messageslot::CachedTokens, SlotType::Int64},
        {messageslot::ReasoningTokens, SlotType::Int64},
        {messageslot::CacheWriteTokens, SlotType::Int64},
        {messageslot::ParentId, SlotType::Int64},
        {messageslot::Thinking, SlotType::String},
        {messageslot::ThinkingMs, SlotType::Int64},
        {messageslot::FirstTokenMs, SlotType::Int64},
        {messageslot::DurationMs, SlotType::Int64},
};
// The session list. The settings that a chat may leave unset are listed too, since an absent slot
// passes the check.
constexpr SlotSpec sessionSlots[] = {
        {sessionslot::Id, SlotType::Int64},
        {sessionslot::Title, SlotType::String},
        {sessionslot::CreatedAt, SlotType::Int64},
        {sessionslot::SelectedModel, SlotType::String},
        {sessionslot::SelectedProvider, SlotType::String},
        {sessionslot::SystemPrompt, SlotType::String},
        {sessionslot::Temperature, SlotType::Float64},
        {sessionslot::TopP, SlotType::Float64},
        {sessionslot::MaxOutputTokens, SlotType::Int64},
        {sessionslot::ReasoningEffort, SlotType::String},
        {sessionslot::CurrentLeafId, SlotType::Int64},
};
// The three flags are single bytes here, matching the std::uint8_t elements that the settings
// encoder adds.
constexpr SlotSpec settingsSlots[] = {
        {settingsslot::Id, SlotType::Int64},
        {settingsslot::BudgetLimit, SlotType::Float64},
        {settingsslot::BlockOnLimit, SlotType::Byte},
        {settingsslot::OpenaiBaseUrl, SlotType::String},
        {settingsslot::GeminiBaseUrl, SlotType::String},
        {settingsslot::AutoTitle, SlotType::Byte},
        {settingsslot::DefaultSystemPrompt, SlotType::String},
        {settingsslot::AnthropicBaseUrl, SlotType::String},
        {settingsslot::PromptCachingOff, SlotType::Byte},
};
// Every slot in this list is written by the endpoint encoder, so an absent one can only come from
// a record written in another way.
constexpr SlotSpec endpointSlots[] = {
        {endpointslot::Id, SlotType::Int64},      {endpointslot::ProviderId, SlotType::String},
        {endpointslot::Name, SlotType::String},   {endpointslot::BaseUrl, SlotType::String},
        {endpointslot::NeedsKey, SlotType::Byte},
};
// The last two prices are optional in the entity and may be absent from a record; the first two
// are always written.
constexpr SlotSpec priceSlots[] = {
        {priceslot::Id, SlotType::Int64},
        {priceslot::ProviderId, SlotType::String},
        {priceslot::ModelId, SlotType::String},
        {priceslot::InputPrice, SlotType::Float64},
        {priceslot::OutputPrice, SlotType::Float64},
        {priceslot::CachedInputPrice, SlotType::Float64},
        {priceslot::CacheWritePrice, SlotType::Float64},
};

// The day is kept as text, not as a timestamp, so it is verified as a string.
constexpr SlotSpec ledgerSlots[] = {
        {ledgerslot::Id, SlotType::Int64},        {ledgerslot::Day, SlotType::String},
        {ledgerslot::Provider, SlotType::String}, {ledgerslot::Model, SlotType::String},
        {ledgerslot::Reason, SlotType::String},   {ledgerslot::Cost, SlotType::Float64},
        {ledgerslot::Tokens, SlotType::Int64},    {ledgerslot::Messages, SlotType::Int64},
};

// MessageId holds the owning message's id, verified as a plain eight-byte number; whether such a
// message exists is not checked here.
constexpr SlotSpec attachmentSlots[] = {
        {attachmentslot::Id, SlotType::Int64},        {attachmentslot::MessageId, SlotType::Int64},
        {attachmentslot::FileName, SlotType::String}, {attachmentslot::MimeType, SlotType::String},
        {attachmentslot::Size, SlotType::Int64},      {attachmentslot::Sha256, SlotType::String},
        {attachmentslot::Position, SlotType::Int64},  {attachmentslot::Width, SlotType::Int64},
        {attachmentslot::Height, SlotType::Int64},
};

// LastUsedAt may be absent, which stands for an assistant without a valid last use, while
// CreatedAt is always written.
constexpr SlotSpec assistantSlots[] = {
        {assistantslot::Id, SlotType::Int64},
        {assistantslot::Name, SlotType::String},
        {assistantslot::SystemPrompt, SlotType::String},
        {assistantslot::Provider, SlotType::String},
        {assistantslot::Model, SlotType::String},
        {assistantslot::Temperature, SlotType::Float64},
        {assistantslot::TopP, SlotType::Float64},
        {assistantslot::MaxOutputTokens, SlotType::Int64},
        {assistantslot::ReasoningEffort, SlotType::String},
        {assistantslot::LastUsedAt, SlotType::Int64},
        {assistantslot::CreatedAt, SlotType::Int64},
};

// Names the entity in the damage messages of VerifiedTable. The decoders pass the same names to
// checkId as literals, so a renamed entity has to be changed in both places.
const char *entityName(VerifiedTable::Kind kind)
{
    switch (kind) {
    case VerifiedTable::Kind::Message:
        return "ChatMessageEntity";
    case VerifiedTable::Kind::Session:
        return "ChatSessionEntity";
    case VerifiedTable::Kind::Settings:
        return "AppSettingsEntity";
    case VerifiedTable::Kind::Endpoint:
        return "CustomEndpointEntity";
    case VerifiedTable::Kind::Price:
        return "ModelPriceEntity";
    case VerifiedTable::Kind::Ledger:
        return "SpendLedgerEntity";
    case VerifiedTable::Kind::Attachment:
        return "AttachmentEntity";
    case VerifiedTable::Kind::Assistant:
        return "AssistantEntity";
    }
    // Reached only for a value outside the enumerators. With no default label above, a compiler
    // can warn when a new Kind has no case.
    return "?";
}

// Picks the list that the VerifiedTable constructor walks. The span refers to a constexpr array
// with static lifetime, so it may be kept freely.
std::span<const SlotSpec> slotsOf(VerifiedTable::Kind kind)
{
    switch (kind) {
    case VerifiedTable::Kind::Message:
        return messageSlots;
    case VerifiedTable::Kind::Session:
        return sessionSlots;
    case VerifiedTable::Kind::Settings:
        return settingsSlots;
    case VerifiedTable::Kind::Endpoint:
        return endpointSlots;
    case VerifiedTable::Kind::Price:
        return priceSlots;
    case VerifiedTable::Kind::Ledger:
        return ledgerSlots;
    case VerifiedTable::Kind::Attachment:
        return attachmentSlots;
    case VerifiedTable::Kind::Assistant:
        return assistantSlots;
    }
    // An empty list means that no field is checked, so a new Kind needs its own case above before
    // any decoder uses it.
    return {};
}

// Checks that one field lies inside the buffer. An absent field passes for every type, which is
// what lets records with fewer fields still load; the decoders then supply a default or leave the
// value unset. The table's start has to be verified first, because looking up a field reads the
// vtable.
bool verifySlot(const flatbuffers::Table &table, flatbuffers::Verifier &verifier,
                const SlotSpec &spec)
{
    const flatbuffers::voffset_t field = fieldOffset(spec.slot);
    switch (spec.type) {
    case SlotType::Int64:
        return table.VerifyField<std::int64_t>(verifier, field, sizeof(std::int64_t));
    case SlotType::Float64:
        return table.VerifyField<double>(verifier, field, sizeof(double));
    case SlotType::Byte:
        return table.VerifyField<std::uint8_t>(verifier, field, 1);
    case SlotType::String:
        // The order matters: the offset is checked before GetPointer follows it. For an absent
        // string GetPointer gives null, which VerifyString accepts.
        return table.VerifyOffset(verifier, field)
                && verifier.VerifyString(table.GetPointer<const flatbuffers::String *>(field));
    }
    return false;
}

// Copies the text into the builder as UTF-8. Builders cannot nest objects, so each encoder calls
// this for all its strings before StartTable.
flatbuffers::Offset<flatbuffers::String> createString(flatbuffers::FlatBufferBuilder &fbb,
                                                      const QString &text)
{
    // Kept in a local so that the bytes stay alive during the copy. The length is passed
    // explicitly, so a text with an embedded null character is not cut short.
    const QByteArray utf8 = text.toUtf8();
    return fbb.CreateString(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Catches a record filed under the wrong key. With key 7 and a stored id of 9 it throws "Stored
// ChatSessionEntity 7 is damaged: it carries the id 9" for a session. A record without an id
// passes, and the decoders take the id from the key in any case.
void checkId(const VerifiedTable &table, std::uint64_t key, const char *entity)
{
    // Reads slot 0 by number instead of through the entity's Id constant, so the check relies on
    // the id being in slot 0 for each entity.
    const auto stored = table.scalar<std::uint64_t>(0);
    if (stored && *stored != key)
        throw StoreError(std::string("Stored ") + entity + " " + std::to_string(key)
                         + " is damaged: it carries the id " + std::to_string(*stored));
}

// Decoded objects start as copies of a blank one: the constructors ask the clock for the local
// time, which costs more than the whole rest of decoding a message.
template<class T> T blank()
{
    // Built once per type on first use, and its initialization is thread-safe. Any time its
    // constructor took from the clock is frozen at that moment, so a decoder using blank() has to
    // overwrite every field where that would matter.
    static const T prototype;
    return prototype;
}

} // namespace

// An invalid date becomes 0, which fromMillis turns into the valid moment 1970-01-01 00:00 UTC.
// The two functions therefore do not round-trip an invalid date; a field that needs "not set" has
// to be left out of the record, as LastUsedAt is.
std::int64_t toMillis(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTime.toMSecsSinceEpoch() : 0;
}

// The stored number is independent of the time zone; only the returned object is expressed in
// local time, so a record read in another zone shows another clock time for the same instant.
QDateTime fromMillis(std::int64_t millis)
{
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
}

// Leaves a finished message record in fbb, where it stays until the builder is cleared, which the
// next encode on the same builder does. The id has to be the key that the record is stored under:
// checkId compares them, and the parent field uses it as a marker. The session comes from the
// parameter, not from the object's own relation.
void encode(flatbuffers::FlatBufferBuilder &fbb, const ChatMessageEntity &object, std::uint64_t id,
            std::uint64_t sessionId)
{
    using namespace messageslot;
    // Drops the previous record, so one builder can be reused for many objects.
    fbb.Clear();
    // Without this, AddElement would leave out a value equal to its default. An estimatedTokens of
    // 0 would then vanish from the record and be read back as unset.
    fbb.ForceDefaults(true);
    // Strings come before StartTable in every encoder: the builder does not allow another object
    // to be created while a table is open. Only their offsets go into the table.
    const auto content = createString(fbb, object.content);
    const auto role = createString(fbb, object.role);
    // Only answers that ended early carry a note; the others keep their stored form.
    const auto finishNote = object.finishNote.isEmpty() ? flatbuffers::Offset<flatbuffers::String>()
                                                        : createString(fbb, object.finishNote);
    // As with the note, a null offset marks an empty text, and the slot is skipped further down.
    // Reading gives an empty string for the absent slot, so nothing is lost.
    const auto thinking = object.thinking.isEmpty() ? flatbuffers::Offset<flatbuffers::String>()
                                                    : createString(fbb, object.thinking);
    // From here to EndTable only scalars and offsets may be added.
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddOffset(fieldOffset(Content), content);
    fbb.AddOffset(fieldOffset(Role), role);
    fbb.AddElement<std::int64_t>(fieldOffset(Timestamp), toMillis(object.timestamp), 0);
    if (object.estimatedTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(EstimatedTokens), *object.estimatedTokens, 0);
    if (object.estimatedCost)
        fbb.AddElement<double>(fieldOffset(EstimatedCost), *object.estimatedCost, 0.0);
    // A message without a session is written with 0, and the decoder also falls back to 0 when the
    // slot is absent.
    fbb.AddElement<std::uint64_t>(fieldOffset(SessionId), sessionId, 0);
    if (object.billedTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(BilledTokens), *object.billedTokens, 0);
    if (object.billedCost)
        fbb.AddElement<double>(fieldOffset(BilledCost), *object.billedCost, 0.0);
    if (!finishNote.IsNull())
        fbb.AddOffset(fieldOffset(FinishNote), finishNote);
    if (object.cachedTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(CachedTokens), *object.cachedTokens, 0);
    if (object.reasoningTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(ReasoningTokens), *object.reasoningTokens, 0);
    if (object.cacheWriteTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(CacheWriteTokens), *object.cacheWriteTokens, 0);
    // 0 is taken by the messages stored before branches (they follow the previous message), so
    // the first message of a branch names itself.
    if (object.parentId)
        fbb.AddElement<std::uint64_t>(fieldOffset(ParentId),
                                      *object.parentId == 0 ? id : *object.parentId, 0);
    if (!thinking.IsNull())
        fbb.AddOffset(fieldOffset(Thinking), thinking);
    if (object.thinkingMs)
        fbb.AddElement<std::int64_t>(fieldOffset(ThinkingMs), *object.thinkingMs, 0);
    if (object.firstTokenMs)
        fbb.AddElement<std::int64_t>(fieldOffset(FirstTokenMs), *object.firstTokenMs, 0);
    if (object.durationMs)
        fbb.AddElement<std::int64_t>(fieldOffset(DurationMs), *object.durationMs, 0);
    // Finish puts the root offset at the front of the buffer, which is the value that
    // VerifiedTable looks for at position 0.
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes a session record in the same steps as a message: clear, strings, table, finish. Title,
// model and provider are always written, even when empty.
void encode(flatbuffers::FlatBufferBuilder &fbb, const ChatSessionEntity &object, std::uint64_t id)
{
    using namespace sessionslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    const auto title = createString(fbb, object.title);
    const auto model = createString(fbb, object.selectedModel);
    const auto provider = createString(fbb, object.selectedProvider);
    // The chat's settings are written only when set: a chat without them keeps the form earlier
    // versions wrote, and an unset number stays apart from a zero.
    flatbuffers::Offset<flatbuffers::String> system, effort;
    if (!object.systemPrompt.isEmpty())
        system = createString(fbb, object.systemPrompt);
    if (!object.reasoningEffort.isEmpty())
        effort = createString(fbb, object.reasoningEffort);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddOffset(fieldOffset(Title), title);
    fbb.AddElement<std::int64_t>(fieldOffset(CreatedAt), toMillis(object.createdAt), 0);
    fbb.AddOffset(fieldOffset(SelectedModel), model);
    fbb.AddOffset(fieldOffset(SelectedProvider), provider);
    if (!system.IsNull())
        fbb.AddOffset(fieldOffset(SystemPrompt), system);
    if (object.temperature)
        fbb.AddElement<double>(fieldOffset(Temperature), *object.temperature, 0.0);
    if (object.topP)
        fbb.AddElement<double>(fieldOffset(TopP), *object.topP, 0.0);
    if (object.maxOutputTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(MaxOutputTokens), *object.maxOutputTokens, 0);
    if (!effort.IsNull())
        fbb.AddOffset(fieldOffset(ReasoningEffort), effort);
    // 0 stands for no leaf and is left out; the decoder turns the absent slot back into 0.
    if (object.currentLeafId != 0)
        fbb.AddElement<std::uint64_t>(fieldOffset(CurrentLeafId), object.currentLeafId, 0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes the settings record. Absence has a meaning per flag: a missing AutoTitle reads as on, a
// missing PromptCachingOff as off. Changing either default in the decoder would change the meaning
// of records already stored.
void encode(flatbuffers::FlatBufferBuilder &fbb, const AppSettingsEntity &object, std::uint64_t id)
{
    using namespace settingsslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    // The addresses are written only when set, so a record without them keeps the form that
    // earlier versions wrote and read.
    flatbuffers::Offset<flatbuffers::String> openai, gemini, anthropic;
    if (!object.openaiBaseUrl.isEmpty())
        openai = createString(fbb, object.openaiBaseUrl);
    if (!object.geminiBaseUrl.isEmpty())
        gemini = createString(fbb, object.geminiBaseUrl);
    flatbuffers::Offset<flatbuffers::String> system;
    if (!object.defaultSystemPrompt.isEmpty())
        system = createString(fbb, object.defaultSystemPrompt);
    if (!object.anthropicBaseUrl.isEmpty())
        anthropic = createString(fbb, object.anthropicBaseUrl);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddElement<double>(fieldOffset(BudgetLimit), object.budgetLimit, 0.0);
    // Unlike the two flags below, this one is written in both states.
    fbb.AddElement<std::uint8_t>(fieldOffset(BlockOnLimit), object.blockOnLimit ? 1 : 0, 0);
    if (!openai.IsNull())
        fbb.AddOffset(fieldOffset(OpenaiBaseUrl), openai);
    if (!gemini.IsNull())
        fbb.AddOffset(fieldOffset(GeminiBaseUrl), gemini);
    // Written only when off: a record without it (as earlier versions wrote) means on.
    if (!object.autoTitle)
        fbb.AddElement<std::uint8_t>(fieldOffset(AutoTitle), 0, 1);
    if (!system.IsNull())
        fbb.AddOffset(fieldOffset(DefaultSystemPrompt), system);
    if (!anthropic.IsNull())
        fbb.AddOffset(fieldOffset(AnthropicBaseUrl), anthropic);
    // Written only when set, the reverse of AutoTitle, since the decoder takes a missing slot as
    // false.
    if (object.promptCachingOff)
        fbb.AddElement<std::uint8_t>(fieldOffset(PromptCachingOff), 1, 0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes all five slots each time, so an empty name or address is stored as an empty string and
// not left out.
void encode(flatbuffers::FlatBufferBuilder &fbb, const CustomEndpointEntity &object,
            std::uint64_t id)
{
    using namespace endpointslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    const auto providerId = createString(fbb, object.providerId);
    const auto name = createString(fbb, object.name);
    const auto baseUrl = createString(fbb, object.baseUrl);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddOffset(fieldOffset(ProviderId), providerId);
    fbb.AddOffset(fieldOffset(Name), name);
    fbb.AddOffset(fieldOffset(BaseUrl), baseUrl);
    fbb.AddElement<std::uint8_t>(fieldOffset(NeedsKey), object.needsKey ? 1 : 0, 0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes a price record. The plain input and output prices are always present, so a price of 0 is
// stored as such.
void encode(flatbuffers::FlatBufferBuilder &fbb, const ModelPriceEntity &object, std::uint64_t id)
{
    using namespace priceslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    const auto provider = createString(fbb, object.providerId);
    const auto model = createString(fbb, object.modelId);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddOffset(fieldOffset(ProviderId), provider);
    fbb.AddOffset(fieldOffset(ModelId), model);
    fbb.AddElement<double>(fieldOffset(InputPrice), object.inputPrice, 0.0);
    fbb.AddElement<double>(fieldOffset(OutputPrice), object.outputPrice, 0.0);
    // An unset cache price stays absent and comes back unset, while a price of 0.0 is stored
    // because of ForceDefaults. The reader can thus tell a free cache from an unknown price.
    if (object.cachedInputPrice)
        fbb.AddElement<double>(fieldOffset(CachedInputPrice), *object.cachedInputPrice, 0.0);
    if (object.cacheWritePrice)
        fbb.AddElement<double>(fieldOffset(CacheWritePrice), *object.cacheWritePrice, 0.0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes a ledger row with every slot filled; nothing here is optional, so zero costs and counts
// are stored as well.
void encode(flatbuffers::FlatBufferBuilder &fbb, const SpendLedgerEntity &object, std::uint64_t id)
{
    using namespace ledgerslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    const auto day = createString(fbb, object.day);
    const auto provider = createString(fbb, object.provider);
    const auto model = createString(fbb, object.model);
    const auto reason = createString(fbb, object.reason);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddOffset(fieldOffset(Day), day);
    fbb.AddOffset(fieldOffset(Provider), provider);
    fbb.AddOffset(fieldOffset(Model), model);
    fbb.AddOffset(fieldOffset(Reason), reason);
    fbb.AddElement<double>(fieldOffset(Cost), object.cost, 0.0);
    fbb.AddElement<std::int64_t>(fieldOffset(Tokens), object.tokens, 0);
    fbb.AddElement<std::int64_t>(fieldOffset(Messages), object.messages, 0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes an attachment's description only: name, type, size, hash, position and dimensions, not
// the file's content. The owning message comes from the parameter, so the caller can pass an id
// that the object's relation does not yet hold.
void encode(flatbuffers::FlatBufferBuilder &fbb, const AttachmentEntity &object, std::uint64_t id,
            std::uint64_t messageId)
{
    using namespace attachmentslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    const auto name = createString(fbb, object.fileName);
    const auto mime = createString(fbb, object.mimeType);
    const auto sha = createString(fbb, object.sha256);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddElement<std::uint64_t>(fieldOffset(MessageId), messageId, 0);
    fbb.AddOffset(fieldOffset(FileName), name);
    fbb.AddOffset(fieldOffset(MimeType), mime);
    fbb.AddElement<std::int64_t>(fieldOffset(Size), object.size, 0);
    fbb.AddOffset(fieldOffset(Sha256), sha);
    fbb.AddElement<std::int64_t>(fieldOffset(Position), object.position, 0);
    fbb.AddElement<std::int64_t>(fieldOffset(Width), object.width, 0);
    fbb.AddElement<std::int64_t>(fieldOffset(Height), object.height, 0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Writes an assistant record. Here empty strings are stored, unlike in a session, where an empty
// system prompt or reasoning effort is left out; both forms read back as empty.
void encode(flatbuffers::FlatBufferBuilder &fbb, const AssistantEntity &object, std::uint64_t id)
{
    using namespace assistantslot;
    fbb.Clear();
    fbb.ForceDefaults(true);
    const auto name = createString(fbb, object.name);
    const auto system = createString(fbb, object.systemPrompt);
    const auto provider = createString(fbb, object.provider);
    const auto model = createString(fbb, object.model);
    const auto effort = createString(fbb, object.reasoningEffort);
    const auto start = fbb.StartTable();
    fbb.AddElement<std::uint64_t>(fieldOffset(Id), id, 0);
    fbb.AddOffset(fieldOffset(Name), name);
    fbb.AddOffset(fieldOffset(SystemPrompt), system);
    fbb.AddOffset(fieldOffset(Provider), provider);
    fbb.AddOffset(fieldOffset(Model), model);
    // Unset settings stay absent, so a zero stays apart from the service's default.
    if (object.temperature)
        fbb.AddElement<double>(fieldOffset(Temperature), *object.temperature, 0.0);
    if (object.topP)
        fbb.AddElement<double>(fieldOffset(TopP), *object.topP, 0.0);
    if (object.maxOutputTokens)
        fbb.AddElement<std::int64_t>(fieldOffset(MaxOutputTokens), *object.maxOutputTokens, 0);
    fbb.AddOffset(fieldOffset(ReasoningEffort), effort);
    // toMillis would turn an invalid date into 0 and it would be read back as 1970, so an
    // assistant that was not used has no slot at all.
    if (object.lastUsedAt.isValid())
        fbb.AddElement<std::int64_t>(fieldOffset(LastUsedAt), toMillis(object.lastUsedAt), 0);
    fbb.AddElement<std::int64_t>(fieldOffset(CreatedAt), toMillis(object.createdAt), 0);
    fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
}

// Gives a view of the same bytes that starts on an eight-byte boundary, as VerifiedTable requires.
// Aligned input is returned as it is and nothing is copied, so the view then depends on the
// caller's memory. Otherwise it points into m_buffer and holds only until the next call that
// copies, which overwrites or replaces the buffer. Treat every result as valid for one record at a
// time.
std::span<const std::uint8_t> AlignedBytes::align(const void *data, std::size_t size)
{
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint64_t) == 0)
        return {static_cast<const std::uint8_t *>(data), size};
    // Rounds up to whole words: 13 bytes give (13 + 7) / 8 = 2 words, or 16 bytes. The returned
    // span still has the original 13.
    const std::size_t words = (size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    // The buffer only grows, so a run of records settles on the largest one and stops allocating.
    // The capacity is counted in words, not in bytes.
    if (words > m_capacity) {
        m_buffer = std::make_unique<std::uint64_t[]>(words);
        m_capacity = words;
    }
    // An empty value may arrive before any buffer exists, and memcpy must not be given a null
    // pointer even for a length of 0.
    if (size != 0)
        std::memcpy(m_buffer.get(), data, size);
    return {reinterpret_cast<const std::uint8_t *>(m_buffer.get()), size};
}

// Does all checking up front and throws StoreError on the first problem, so an object that exists
// has passed every check and its accessors can read without testing again. The bytes are not
// copied: they have to outlive the table. The key serves only to name the record in the error
// text; comparing it with the stored id is left to checkId.
VerifiedTable::VerifiedTable(Kind kind, std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    // Builds the error without throwing it; the throw stays at each check.
    const auto damaged = [&](const char *why) {
        return StoreError(std::string("Stored ") + entityName(kind) + " " + std::to_string(key)
                          + " is damaged (" + why + ")");
    };
    // With the usual FlatBuffers sizes the minimum is 4 + 4 + 2 * 2 = 12 bytes.
    if (bytes.size() < minBufferSize)
        throw damaged("too short");
    // Comes before the verifier is created, so an oversized value ends in a StoreError and does
    // not reach a verifier that has a size limit of its own.
    if (bytes.size() >= maxBufferSize)
        throw damaged("too long");
    // Eight-byte fields are aligned relative to the start of the buffer, so the start has to be
    // aligned too. This reports a caller that skipped AlignedBytes::align, not a damaged record,
    // hence the different message.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::uint64_t) != 0)
        throw StoreError("internal error: stored value read from an unaligned address");

    flatbuffers::Verifier verifier(bytes.data(), bytes.size());
    // Returns 0 both for an offset of zero and for one that leads outside the buffer. Only after
    // this check may the table address be formed from it.
    const flatbuffers::uoffset_t root = verifier.VerifyOffset(0);
    if (root == 0)
        throw damaged("bad root offset");
    const auto *table = reinterpret_cast<const flatbuffers::Table *>(bytes.data() + root);
    // Verifies the vtable, which the field lookups in the loop below depend on. It also opens a
    // nesting level that EndTable closes.
    if (!table->VerifyTableStart(verifier))
        throw damaged("bad table header");
    // Only the listed slots are looked at. A record with additional slots still loads, and the
    // unknown ones are ignored.
    for (const SlotSpec &spec : slotsOf(kind)) {
        // The temporary string behind c_str() lives until the end of the throw expression, and
        // damaged() has copied the text by then.
        if (!verifySlot(*table, verifier, spec))
            throw damaged(("bad field in slot " + std::to_string(spec.slot)).c_str());
    }
    verifier.EndTable();
    // Set last, once nothing can fail any more.
    m_table = table;
}

// Gives the stored bytes without converting or copying them. The view points into the record, so
// it must not be used after the bytes given to the constructor are gone. An absent slot gives an
// empty view, just as a stored empty text has size 0.
std::string_view VerifiedTable::utf8(int slot) const
{
    const auto *text = m_table->GetPointer<const flatbuffers::String *>(fieldOffset(slot));
    if (!text)
        return {};
    return {text->c_str(), text->size()};
}

// The converting counterpart of utf8(): the result owns its text and may outlive the record.
// Callers cannot rely on telling an absent slot from an empty text, as isEmpty() is true for both.
QString VerifiedTable::string(int slot) const
{
    const auto *text = m_table->GetPointer<const flatbuffers::String *>(fieldOffset(slot));
    if (!text)
        return {};
    return QString::fromUtf8(text->c_str(), static_cast<qsizetype>(text->size()));
}

// Rebuilds a whole message. Fields that are optional in the entity take the scalar as it comes, so
// an absent slot stays unset; the others fall back to 0 or an empty string. Throws StoreError when
// the record is damaged or carries another id.
ChatMessageEntity decodeMessage(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace messageslot;
    const VerifiedTable table(VerifiedTable::Kind::Message, bytes, key);
    checkId(table, key, "ChatMessageEntity");
    ChatMessageEntity object = blank<ChatMessageEntity>();
    object.id = key;
    object.content = table.string(Content);
    object.role = table.string(Role);
    object.timestamp = fromMillis(table.scalar<std::int64_t>(Timestamp).value_or(0));
    object.estimatedTokens = table.scalar<std::int64_t>(EstimatedTokens);
    object.estimatedCost = table.scalar<double>(EstimatedCost);
    // Only the target id is set here; the session itself is not loaded.
    object.session.setTargetId(table.scalar<std::uint64_t>(SessionId).value_or(0));
    object.billedTokens = table.scalar<std::int64_t>(BilledTokens);
    object.billedCost = table.scalar<double>(BilledCost);
    object.finishNote = table.string(FinishNote);
    object.cachedTokens = table.scalar<std::int64_t>(CachedTokens);
    object.reasoningTokens = table.scalar<std::int64_t>(ReasoningTokens);
    object.cacheWriteTokens = table.scalar<std::int64_t>(CacheWriteTokens);
    // Reverses the marker used by the encoder. For the message with key 42, a stored 42 means the
    // first of a branch and becomes 0, a stored 41 stays 41, and a stored 0 or an absent slot
    // leaves parentId as it is in the blank object. The comparison works only because the encoder
    // was given the same id as the key.
    if (const std::optional<std::uint64_t> parent = table.scalar<std::uint64_t>(ParentId);
        parent && *parent != 0)
        object.parentId = *parent == key ? 0 : *parent;
    object.thinking = table.string(Thinking);
    object.thinkingMs = table.scalar<std::int64_t>(ThinkingMs);
    object.firstTokenMs = table.scalar<std::int64_t>(FirstTokenMs);
    object.durationMs = table.scalar<std::int64_t>(DurationMs);
    return object;
}

// Reads just the numbers and the role, for callers that go through many messages. It skips
// building QStrings and a QDateTime, but the record is verified as fully as in decodeMessage, so a
// damaged text still makes it throw.
MessageSummary decodeMessageSummary(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace messageslot;
    const VerifiedTable table(VerifiedTable::Kind::Message, bytes, key);
    checkId(table, key, "ChatMessageEntity");
    MessageSummary summary;
    summary.id = key;
    summary.sessionId = table.scalar<std::uint64_t>(SessionId).value_or(0);
    summary.timestampMs = table.scalar<std::int64_t>(Timestamp).value_or(0);
    summary.estimatedTokens = table.scalar<std::int64_t>(EstimatedTokens);
    summary.estimatedCost = table.scalar<double>(EstimatedCost);
    summary.billedTokens = table.scalar<std::int64_t>(BilledTokens);
    summary.billedCost = table.scalar<double>(BilledCost);
    summary.cachedTokens = table.scalar<std::int64_t>(CachedTokens);
    summary.reasoningTokens = table.scalar<std::int64_t>(ReasoningTokens);
    // Compares the raw bytes exactly: another spelling or case, or an absent role, counts as not
    // from the user.
    summary.fromUser = table.utf8(Role) == "user";
    return summary;
}

// Reads only the id, session, time and content. The content comes from utf8() as stored UTF-8, and
// the time stays in milliseconds; verification again covers the whole message.
MessageText decodeMessageText(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace messageslot;
    const VerifiedTable table(VerifiedTable::Kind::Message, bytes, key);
    checkId(table, key, "ChatMessageEntity");
    MessageText text;
    text.id = key;
    text.sessionId = table.scalar<std::uint64_t>(SessionId).value_or(0);
    text.timestampMs = table.scalar<std::int64_t>(Timestamp).value_or(0);
    text.content = table.utf8(Content);
    return text;
}

// Rebuilds a session. The number settings stay unset when absent, so a chat with a temperature of
// 0 differs from one that has none; absent texts come back empty.
ChatSessionEntity decodeSession(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace sessionslot;
    const VerifiedTable table(VerifiedTable::Kind::Session, bytes, key);
    checkId(table, key, "ChatSessionEntity");
    ChatSessionEntity object = blank<ChatSessionEntity>();
    object.id = key;
    object.title = table.string(Title);
    object.createdAt = fromMillis(table.scalar<std::int64_t>(CreatedAt).value_or(0));
    object.selectedModel = table.string(SelectedModel);
    object.selectedProvider = table.string(SelectedProvider);
    object.systemPrompt = table.string(SystemPrompt);
    object.temperature = table.scalar<double>(Temperature);
    object.topP = table.scalar<double>(TopP);
    object.maxOutputTokens = table.scalar<std::int64_t>(MaxOutputTokens);
    object.reasoningEffort = table.string(ReasoningEffort);
    object.currentLeafId = table.scalar<std::uint64_t>(CurrentLeafId).value_or(0);
    return object;
}

// Rebuilds the settings. The value_or arguments are the meaning of a missing slot and have to stay
// in step with what the encoder leaves out.
AppSettingsEntity decodeSettings(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace settingsslot;
    const VerifiedTable table(VerifiedTable::Kind::Settings, bytes, key);
    checkId(table, key, "AppSettingsEntity");
    AppSettingsEntity object;
    object.id = key;
    object.budgetLimit = table.scalar<double>(BudgetLimit).value_or(0.0);
    object.blockOnLimit = table.scalar<std::uint8_t>(BlockOnLimit).value_or(0) != 0;
    object.openaiBaseUrl = table.string(OpenaiBaseUrl);
    object.geminiBaseUrl = table.string(GeminiBaseUrl);
    // The only flag whose missing slot means true. Any stored value other than 0 also counts as
    // on.
    object.autoTitle = table.scalar<std::uint8_t>(AutoTitle).value_or(1) != 0;
    object.defaultSystemPrompt = table.string(DefaultSystemPrompt);
    object.anthropicBaseUrl = table.string(AnthropicBaseUrl);
    object.promptCachingOff = table.scalar<std::uint8_t>(PromptCachingOff).value_or(0) != 0;
    return object;
}

// A missing NeedsKey reads as false, though the encoder writes the flag in both states.
CustomEndpointEntity decodeEndpoint(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace endpointslot;
    const VerifiedTable table(VerifiedTable::Kind::Endpoint, bytes, key);
    checkId(table, key, "CustomEndpointEntity");
    CustomEndpointEntity object;
    object.id = key;
    object.providerId = table.string(ProviderId);
    object.name = table.string(Name);
    object.baseUrl = table.string(BaseUrl);
    object.needsKey = table.scalar<std::uint8_t>(NeedsKey).value_or(0) != 0;
    return object;
}

// Missing input and output prices become 0.0, whereas the two cache prices stay unset, so a caller
// has to handle their absence itself.
ModelPriceEntity decodePrice(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace priceslot;
    const VerifiedTable table(VerifiedTable::Kind::Price, bytes, key);
    checkId(table, key, "ModelPriceEntity");
    ModelPriceEntity object;
    object.id = key;
    object.providerId = table.string(ProviderId);
    object.modelId = table.string(ModelId);
    object.inputPrice = table.scalar<double>(InputPrice).value_or(0.0);
    object.outputPrice = table.scalar<double>(OutputPrice).value_or(0.0);
    object.cachedInputPrice = table.scalar<double>(CachedInputPrice);
    object.cacheWritePrice = table.scalar<double>(CacheWritePrice);
    return object;
}

// All slots have a fallback here, so a row that lacks its cost or counts loads with zeros and does
// not fail.
SpendLedgerEntity decodeLedger(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace ledgerslot;
    const VerifiedTable table(VerifiedTable::Kind::Ledger, bytes, key);
    checkId(table, key, "SpendLedgerEntity");
    SpendLedgerEntity object;
    object.id = key;
    object.day = table.string(Day);
    object.provider = table.string(Provider);
    object.model = table.string(Model);
    object.reason = table.string(Reason);
    object.cost = table.scalar<double>(Cost).value_or(0.0);
    object.tokens = table.scalar<std::int64_t>(Tokens).value_or(0);
    object.messages = table.scalar<std::int64_t>(Messages).value_or(0);
    return object;
}

// Rebuilds the description and links it to its message by id alone. Absent sizes and dimensions
// become 0.
AttachmentEntity decodeAttachment(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace attachmentslot;
    const VerifiedTable table(VerifiedTable::Kind::Attachment, bytes, key);
    checkId(table, key, "AttachmentEntity");
    AttachmentEntity object;
    object.id = key;
    object.message.setTargetId(table.scalar<std::uint64_t>(MessageId).value_or(0));
    object.fileName = table.string(FileName);
    object.mimeType = table.string(MimeType);
    object.size = table.scalar<std::int64_t>(Size).value_or(0);
    object.sha256 = table.string(Sha256);
    object.position = table.scalar<std::int64_t>(Position).value_or(0);
    object.width = table.scalar<std::int64_t>(Width).value_or(0);
    object.height = table.scalar<std::int64_t>(Height).value_or(0);
    return object;
}

// Rebuilds an assistant from a blank copy, with unset number settings kept apart from zeros as in
// a session.
AssistantEntity decodeAssistant(std::span<const std::uint8_t> bytes, std::uint64_t key)
{
    using namespace assistantslot;
    const VerifiedTable table(VerifiedTable::Kind::Assistant, bytes, key);
    checkId(table, key, "AssistantEntity");
    AssistantEntity object = blank<AssistantEntity>();
    object.id = key;
    object.name = table.string(Name);
    object.systemPrompt = table.string(SystemPrompt);
    object.provider = table.string(Provider);
    object.model = table.string(Model);
    object.temperature = table.scalar<double>(Temperature);
    object.topP = table.scalar<double>(TopP);
    object.maxOutputTokens = table.scalar<std::int64_t>(MaxOutputTokens);
    object.reasoningEffort = table.string(ReasoningEffort);
    // Assigned only when the slot exists. Falling back to 0 here would present an unused assistant
    // as last used in 1970.
    if (const std::optional<std::int64_t> used = table.scalar<std::int64_t>(LastUsedAt))
        object.lastUsedAt = fromMillis(*used);
    // Always assigned, so the creation time frozen in the blank copy cannot leak into the result;
    // an absent slot gives the epoch.
    object.createdAt = fromMillis(table.scalar<std::int64_t>(CreatedAt).value_or(0));
    return object;
}

} // namespace orvanto::codec
