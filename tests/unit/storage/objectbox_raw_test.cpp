// The stored bytes, read and damaged behind the store's back.

#include "infrastructure/storage/objectbox_store.h"

#include "raw_lmdb.h"

#include <QTemporaryDir>

#include <flatbuffers/flatbuffers.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace orvanto;
using orvanto::test::bigEndian;
using orvanto::test::Bytes;
using orvanto::test::RawLmdb;

namespace {

constexpr flatbuffers::voffset_t slot(int n)
{
    return static_cast<flatbuffers::voffset_t>(4 + 2 * n);
}

// A plain reader over one stored value: copies it to aligned memory and checks the vtable bounds.
class PlainTable
{
public:
    explicit PlainTable(const Bytes &bytes) : m_words((bytes.size() + 7) / 8)
    {
        std::memcpy(m_words.data(), bytes.data(), bytes.size());
        m_base = reinterpret_cast<const std::uint8_t *>(m_words.data());
        flatbuffers::Verifier verifier(m_base, bytes.size());
        EXPECT_NE(verifier.VerifyOffset(0), 0u);
        m_table = flatbuffers::GetRoot<flatbuffers::Table>(m_base);
        EXPECT_TRUE(m_table->VerifyTableStart(verifier));
    }

    [[nodiscard]] bool has(int n) const { return m_table->CheckField(slot(n)); }
    template<class T> [[nodiscard]] T scalar(int n) const
    {
        return m_table->GetField<T>(slot(n), T{});
    }
    [[nodiscard]] std::string string(int n) const
    {
        const auto *s = m_table->GetPointer<const flatbuffers::String *>(slot(n));
        return s ? s->str() : "<absent>";
    }
    [[nodiscard]] const std::uint8_t *stringAddress(int n) const
    {
        return m_table->GetPointer<const std::uint8_t *>(slot(n));
    }
    // How many slots the vtable covers.
    [[nodiscard]] int vtableSlots() const
    {
        const auto *vtable = m_table->GetVTable();
        return (flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable) - 4) / 2;
    }

private:
    std::vector<std::uint64_t> m_words;
    const std::uint8_t *m_base = nullptr;
    const flatbuffers::Table *m_table = nullptr;
};

class RawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open();
    }
    void open() { m_store = ObjectBoxStore::openStore(m_dir.path()); }
    void close() { m_store.reset(); }

    void damage(const char *db, std::uint64_t id, const std::function<void(Bytes &)> &change)
    {
        close();
        {
            RawLmdb raw(m_dir.path());
            Bytes value = raw.value(db, bigEndian(id));
            change(value);
            raw.put(db, bigEndian(id), value);
        }
        open();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ObjectBoxStore> m_store;
};

TEST_F(RawTest, StoredBytesFollowTheSlotTable)
{
    ChatSessionEntity session;
    session.title = QString();
    session.createdAt = QDateTime::fromMSecsSinceEpoch(-2001);
    session.selectedModel = "gemini-1.5-flash";
    session.selectedProvider = "gemini";
    ChatMessageEntity withEstimates;
    withEstimates.content = "héllo";
    withEstimates.role = "user";
    withEstimates.timestamp = QDateTime::fromMSecsSinceEpoch(1'718'000'000'000);
    withEstimates.estimatedTokens = 0;
    withEstimates.estimatedCost = 0.0;
    withEstimates.billedTokens = 0;
    withEstimates.billedCost = 0.0;
    session.messages.add(withEstimates);
    m_store->box<ChatSessionEntity>().put(session);
    ChatMessageEntity bare;
    bare.timestamp = QDateTime::fromMSecsSinceEpoch(5);
    m_store->box<ChatMessageEntity>().put(bare);
    ChatMessageEntity noted;
    noted.finishNote = "cut off";
    m_store->box<ChatMessageEntity>().put(noted);
    AppSettingsEntity settings;
    settings.budgetLimit = 12.5;
    settings.blockOnLimit = true;
    m_store->box<AppSettingsEntity>().put(settings);
    AppSettingsEntity defaults;
    m_store->box<AppSettingsEntity>().put(defaults);
    AppSettingsEntity proxied;
    proxied.geminiBaseUrl = "https://proxy.example";
    m_store->box<AppSettingsEntity>().put(proxied);
    CustomEndpointEntity endpoint{0, {}, "Local", "http://127.0.0.1:8080", true};
    m_store->box<CustomEndpointEntity>().put(endpoint);
    const std::uint64_t messageId = session.messages.at(0).id;
    EXPECT_EQ(m_store->box<ChatMessageEntity>().get(noted.id)->finishNote, "cut off");
    EXPECT_EQ(m_store->box<ChatMessageEntity>().get(bare.id)->finishNote, "");
    close();

    RawLmdb raw(m_dir.path());
    {
        const PlainTable t(raw.value("ChatSessionEntity", bigEndian(session.id)));
        EXPECT_LE(t.vtableSlots(), 6);
        EXPECT_EQ(t.scalar<std::int64_t>(0), static_cast<std::int64_t>(session.id));
        ASSERT_TRUE(t.has(1));
        EXPECT_EQ(t.string(1), ""); // written although empty
        EXPECT_EQ(t.scalar<std::int64_t>(2), -2001);
        EXPECT_EQ(t.string(3), "gemini-1.5-flash");
        EXPECT_EQ(t.string(4), "gemini");
        // Strings are written first, in slot order, so each lies behind the one before it.
        EXPECT_GT(t.stringAddress(1), t.stringAddress(3));
        EXPECT_GT(t.stringAddress(3), t.stringAddress(4));
    }
    {
        const PlainTable t(raw.value("ChatMessageEntity", bigEndian(messageId)));
        EXPECT_LE(t.vtableSlots(), 9);
        EXPECT_EQ(t.scalar<std::int64_t>(0), static_cast<std::int64_t>(messageId));
        EXPECT_EQ(t.string(1), "h\xc3\xa9llo");
        EXPECT_EQ(t.string(2), "user");
        EXPECT_GT(t.stringAddress(1), t.stringAddress(2));
        EXPECT_EQ(t.scalar<std::int64_t>(3), 1'718'000'000'000);
        ASSERT_TRUE(t.has(4));
        ASSERT_TRUE(t.has(5));
        EXPECT_EQ(t.scalar<std::int64_t>(4), 0);
        EXPECT_EQ(t.scalar<double>(5), 0.0);
        EXPECT_EQ(t.scalar<std::int64_t>(6), static_cast<std::int64_t>(session.id));
        ASSERT_TRUE(t.has(7)); // billed figures, written when present even when 0
        ASSERT_TRUE(t.has(8));
        EXPECT_EQ(t.scalar<std::int64_t>(7), 0);
        EXPECT_EQ(t.scalar<double>(8), 0.0);
    }
    {
        const PlainTable t(raw.value("ChatMessageEntity", bigEndian(bare.id)));
        EXPECT_EQ(t.string(1), "");
        EXPECT_EQ(t.string(2), "");
        EXPECT_FALSE(t.has(4));
        EXPECT_FALSE(t.has(5));
        EXPECT_FALSE(t.has(7));
        EXPECT_FALSE(t.has(8));
        ASSERT_TRUE(t.has(6));
        EXPECT_EQ(t.scalar<std::int64_t>(6), 0);
    }
    {
        // The finish note sits in the slot of property 10, and only where there is one.
        const PlainTable t(raw.value("ChatMessageEntity", bigEndian(noted.id)));
        EXPECT_EQ(t.string(9), "cut off");
        EXPECT_FALSE(PlainTable(raw.value("ChatMessageEntity", bigEndian(bare.id))).has(9));
        EXPECT_FALSE(PlainTable(raw.value("ChatMessageEntity", bigEndian(messageId))).has(9));
    }
    {
        const PlainTable t(raw.value("AppSettingsEntity", bigEndian(settings.id)));
        EXPECT_LE(t.vtableSlots(), 4);
        EXPECT_EQ(t.scalar<double>(1), 12.5);
        EXPECT_EQ(t.scalar<std::uint8_t>(2), 1);
        const PlainTable zero(raw.value("AppSettingsEntity", bigEndian(defaults.id)));
        ASSERT_TRUE(zero.has(1));
        ASSERT_TRUE(zero.has(2));
        EXPECT_EQ(zero.scalar<std::uint8_t>(2), 0);
        // Without proxy addresses the record keeps the form earlier versions wrote.
        EXPECT_FALSE(zero.has(3));
        EXPECT_FALSE(zero.has(4));
        const PlainTable proxy(raw.value("AppSettingsEntity", bigEndian(proxied.id)));
        EXPECT_FALSE(proxy.has(3));
        EXPECT_EQ(proxy.string(4), "https://proxy.example");
    }
    {
        const PlainTable t(raw.value("CustomEndpointEntity", bigEndian(endpoint.id)));
        EXPECT_LE(t.vtableSlots(), 6);
        EXPECT_EQ(t.scalar<std::int64_t>(0), static_cast<std::int64_t>(endpoint.id));
        EXPECT_EQ(t.string(1), "custom-" + std::to_string(endpoint.id));
        EXPECT_EQ(t.string(2), "Local");
        EXPECT_EQ(t.string(3), "http://127.0.0.1:8080");
        EXPECT_EQ(t.scalar<std::uint8_t>(4), 1);
    }
    // The session index holds the linked message only, with an empty value.
    const auto index = raw.entries("ChatMessageEntity.sessionId");
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.begin()->first, orvanto::test::indexKey(session.id, messageId));
    EXPECT_TRUE(index.begin()->second.empty());
    EXPECT_EQ(raw.entries("model").size(), 1u);
    EXPECT_EQ(raw.entries("sequence").size(), 4u);
}

TEST_F(RawTest, MissingSlotsReadAsDefaults)
{
    close();
    {
        // A message table written by another writer that left out everything but the content.
        flatbuffers::FlatBufferBuilder fbb;
        const auto content = fbb.CreateString("only content");
        const auto start = fbb.StartTable();
        fbb.AddOffset(slot(1), content);
        fbb.Finish(flatbuffers::Offset<flatbuffers::Table>(fbb.EndTable(start)));
        RawLmdb raw(m_dir.path());
        raw.put("ChatMessageEntity", bigEndian(7),
                Bytes(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()));
    }
    open();
    const std::optional<ChatMessageEntity> m = m_store->box<ChatMessageEntity>().get(7);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 7u);
    EXPECT_EQ(m->content, "only content");
    EXPECT_EQ(m->role, QString());
    EXPECT_EQ(m->timestamp.toMSecsSinceEpoch(), 0);
    EXPECT_FALSE(m->estimatedTokens);
    EXPECT_FALSE(m->estimatedCost);
    EXPECT_EQ(m->session.targetId(), 0u);

    // The next new id lies above the stored key, even without a sequence entry for it.
    ChatMessageEntity next;
    m_store->box<ChatMessageEntity>().put(next);
    EXPECT_EQ(next.id, 8u);
}

TEST_F(RawTest, DamagedValuesAreErrorsNotCrashes)
{
    ChatSessionEntity session;
    session.title = "damaged soon";
    session.selectedModel = "m";
    session.selectedProvider = "openai";
    ChatMessageEntity m;
    m.content = "some text";
    m.role = "assistant";
    m.estimatedCost = 0.5;
    m.estimatedTokens = 3;
    m.billedTokens = 30;
    m.billedCost = 0.25;
    session.messages.add(m);
    m_store->box<ChatSessionEntity>().put(session);
    AppSettingsEntity settings;
    m_store->box<AppSettingsEntity>().put(settings);
    ModelPriceEntity price{0, "openai", "gpt-4o", 2.5, 10.0, std::nullopt, std::nullopt};
    m_store->box<ModelPriceEntity>().put(price);
    const std::uint64_t messageId = session.messages.at(0).id;
    close();

    struct Target
    {
        const char *db;
        std::uint64_t id;
    };
    const Target targets[] = {{"ChatMessageEntity", messageId},
                              {"ChatSessionEntity", session.id},
                              {"AppSettingsEntity", settings.id},
                              {"ModelPriceEntity", price.id}};
    constexpr int targetCount = int(std::size(targets));
    Bytes originals[targetCount];
    {
        RawLmdb raw(m_dir.path());
        for (int i = 0; i < targetCount; ++i)
            originals[i] = raw.value(targets[i].db, bigEndian(targets[i].id));
    }
    const auto readAll = [&](ObjectBoxStore &store) {
        (void)store.box<ChatMessageEntity>().getAll();
        (void)store.box<ChatSessionEntity>().getAll();
        (void)store.box<AppSettingsEntity>().getAll();
        (void)store.box<ModelPriceEntity>().getAll();
        (void)store.box<ChatMessageEntity>().sumCost();
        (void)store.box<ChatSessionEntity>().get(session.id)->messages.size();
    };

    for (int t = 0; t < targetCount; ++t) {
        const Bytes &original = originals[t];
        std::vector<Bytes> variants;
        for (std::size_t length : {std::size_t(0), std::size_t(3), std::size_t(11),
                                   original.size() / 2, original.size() - 1})
            variants.emplace_back(original.begin(), original.begin() + length);
        for (std::size_t byte = 0; byte < original.size(); ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes flipped = original;
                flipped[byte] ^= static_cast<std::uint8_t>(1u << bit);
                variants.push_back(flipped);
            }
        }
        int errors = 0;
        for (const Bytes &variant : variants) {
            {
                RawLmdb raw(m_dir.path());
                raw.put(targets[t].db, bigEndian(targets[t].id), variant);
            }
            auto store = ObjectBoxStore::openStore(m_dir.path());
            try {
                readAll(*store);
            } catch (const StoreError &) {
                ++errors;
            }
        }
        // Every truncation must be caught; flips may land in text bytes and stay readable.
        EXPECT_GE(errors, 5) << targets[t].db;
        RawLmdb raw(m_dir.path());
        raw.put(targets[t].db, bigEndian(targets[t].id), original);
    }
}

TEST_F(RawTest, DamagedMessageNamesItselfAndIsRepairedByAPut)
{
    ChatSessionEntity session;
    ChatMessageEntity m;
    m.content = "x";
    session.messages.add(m);
    m_store->box<ChatSessionEntity>().put(session);
    const std::uint64_t id = session.messages.at(0).id;
    damage("ChatMessageEntity", id, [](Bytes &value) { value.resize(value.size() / 2); });

    try {
        (void)m_store->box<ChatMessageEntity>().get(id);
        FAIL() << "read a truncated message";
    } catch (const StoreError &e) {
        EXPECT_NE(std::string(e.what()).find("ChatMessageEntity " + std::to_string(id)),
                  std::string::npos)
                << e.what();
    }
    const ChatSessionEntity read = *m_store->box<ChatSessionEntity>().get(session.id);
    EXPECT_THROW((void)read.messages.size(), StoreError);

    // Writing the object again replaces the damaged value and keeps the index right.
    ChatMessageEntity repaired;
    repaired.id = id;
    repaired.content = "repaired";
    m_store->box<ChatMessageEntity>().put(repaired);
    EXPECT_EQ(m_store->box<ChatMessageEntity>().get(id)->content, "repaired");
    EXPECT_TRUE(m_store->box<ChatSessionEntity>().get(session.id)->messages.isEmpty());
}

} // namespace
