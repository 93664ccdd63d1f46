#include "infrastructure/storage/objectbox_model.h"
#include "infrastructure/storage/objectbox_store.h"

#include "raw_lmdb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace orvanto;

namespace {

ObjectBoxProperty &property(ObjectBoxModel &model, std::size_t entity, std::size_t index)
{
    return model.entities.at(entity).properties.at(index);
}

TEST(ModelTest, TextFormRoundTrips)
{
    const ObjectBoxModel &compiled = ObjectBoxModel::compiled();
    EXPECT_EQ(ObjectBoxModel::parse(compiled.serialize()), compiled);
}

TEST(ModelTest, MalformedTextIsAnError)
{
    const std::string good = ObjectBoxModel::compiled().serialize();
    for (const std::string &text :
         {std::string(), std::string("model 2\n"), good + "property x 1:2 type 6\n",
          good + "entity X 4:abc last-property 0:0 flags 0\n", good + "surprise\n"}) {
        EXPECT_THROW((void)ObjectBoxModel::parse(text), StoreError) << text;
    }
}

class ModelOpenTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        auto store = ObjectBoxStore::openStore(m_dir.path());
        ChatSessionEntity session;
        session.title = "kept";
        store->box<ChatSessionEntity>().put(session);
    }

    // The error text of opening with the model, or "" when it opens.
    std::string openWith(const ObjectBoxModel &model, const QString &dir = {})
    {
        StoreOptions options;
        options.model = &model;
        try {
            auto store = ObjectBoxStore::openStore(dir.isEmpty() ? m_dir.path() : dir, options);
        } catch (const StoreError &e) {
            return e.what();
        }
        return {};
    }

    QTemporaryDir m_dir;
};

TEST_F(ModelOpenTest, ChangedModelRefusesToOpenAndNamesTheDifference)
{
    struct Case
    {
        const char *name;
        std::function<void(ObjectBoxModel &)> change;
        const char *mentions;
    };
    const Case cases[] = {
            {"property uid", [](ObjectBoxModel &m) { property(m, 0, 1).id.uid += 1; },
             "property ChatMessageEntity.content is 2:4156066204207142179 in the database but "
             "2:4156066204207142180 in this program"},
            {"entity uid", [](ObjectBoxModel &m) { m.entities[1].id.uid = 1; },
             "entity ChatSessionEntity"},
            {"property type", [](ObjectBoxModel &m) { property(m, 2, 1).type = 6; },
             "AppSettingsEntity.budgetLimit has type 8"},
            {"flags", [](ObjectBoxModel &m) { property(m, 0, 6).flags = 8; },
             "ChatMessageEntity.sessionId has flags 520"},
            {"index uid", [](ObjectBoxModel &m) { property(m, 0, 6).index.uid = 5; },
             "index of property ChatMessageEntity.sessionId"},
            {"entity removed", [](ObjectBoxModel &m) { m.entities.erase(m.entities.begin() + 2); },
             "AppSettingsEntity"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ObjectBoxModel changed = ObjectBoxModel::compiled();
        c.change(changed);
        const std::string error = openWith(changed);
        EXPECT_NE(error.find("different data model"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
    // A refused open changes nothing: the right model still opens and finds the data.
    auto store = ObjectBoxStore::openStore(m_dir.path());
    EXPECT_EQ(store->box<ChatSessionEntity>().getAll().at(0).title, "kept");
}

TEST_F(ModelOpenTest, AddedEntityIsAcceptedAndRemembered)
{
    ObjectBoxModel extended = ObjectBoxModel::compiled();
    ObjectBoxEntity extra;
    extra.name = "ExtraEntity";
    extra.id = {ObjectBoxModel::compiled().lastEntityId.id + 1, 123456789};
    extra.lastPropertyId = {1, 42};
    extra.properties = {{"id", {1, 42}, propertytype::Long, propertyflag::Id, {}, {}, {}}};
    extended.entities.push_back(extra);
    extended.lastEntityId = extra.id;
    EXPECT_EQ(openWith(extended), "");
    // The program's own model no longer knows everything the database holds.
    EXPECT_NE(openWith(ObjectBoxModel::compiled()).find("ExtraEntity"), std::string::npos);
}

// Entity ids are handed out ahead of time, so one may arrive after an entity with a higher id.
TEST_F(ModelOpenTest, AnEntityMayTakeAFreeIdBelowTheLastButNotATakenOne)
{
    ObjectBoxModel withHigh = ObjectBoxModel::compiled();
    ObjectBoxEntity high;
    high.name = "HighEntity";
    high.id = {withHigh.lastEntityId.id + 5, 555};
    high.lastPropertyId = {1, 556};
    high.properties = {{"id", {1, 556}, propertytype::Long, propertyflag::Id, {}, {}, {}}};
    withHigh.entities.push_back(high);
    withHigh.lastEntityId = high.id;
    ASSERT_EQ(openWith(withHigh), "");

    ObjectBoxModel later = withHigh;
    ObjectBoxEntity gap = high;
    gap.name = "GapEntity";
    gap.id = {high.id.id - 1, 777};
    later.entities.push_back(gap);
    EXPECT_EQ(openWith(later), "") << "an id no stored entity holds is new";

    ObjectBoxModel clash = later;
    clash.entities.back().name = "ClashEntity";
    clash.entities.back().id = {high.id.id, 888};
    std::erase_if(clash.entities, [](const ObjectBoxEntity &e) { return e.name == "GapEntity"; });
    clash.entities.push_back(later.entities.back()); // the stored GapEntity stays declared
    EXPECT_NE(openWith(clash).find("reuses an id"), std::string::npos);
}

// Property ids are handed out ahead as well: a store written with properties 15 to 18 opens in a
// program that also has 14, but not in one that gives 16 to another property.
TEST_F(ModelOpenTest, APropertyMayTakeAFreeIdBelowTheLastButNotATakenOne)
{
    ObjectBoxModel withGap = ObjectBoxModel::compiled();
    ObjectBoxEntity &message = withGap.entities.front();
    ASSERT_EQ(message.name, "ChatMessageEntity");
    const auto byName = [](ObjectBoxEntity &entity, const char *name) {
        return std::find_if(entity.properties.begin(), entity.properties.end(),
                            [&](const ObjectBoxProperty &p) { return p.name == name; });
    };
    ASSERT_NE(byName(message, "thinking"), message.properties.end());
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    // A store written before property 14 was handed out, but after 15 to 18 were.
    const auto parent = byName(message, "parentId");
    ASSERT_NE(parent, message.properties.end());
    message.properties.erase(parent);
    const std::uint32_t last = message.lastPropertyId.id;
    ASSERT_EQ(openWith(withGap, fresh.path()), "");

    ObjectBoxModel later = withGap;
    later.entities.front().properties.push_back(
            {"parentLink", {14, 991}, propertytype::Long, 0, {}, {}, {}});
    EXPECT_EQ(openWith(later, fresh.path()), "") << "an id no stored property holds is new";
    EXPECT_EQ(later.entities.front().lastPropertyId.id, last);

    ObjectBoxModel clash = later;
    clash.entities.front().properties.push_back(
            {"otherField", {16, 992}, propertytype::Long, 0, {}, {}, {}});
    EXPECT_NE(openWith(clash, fresh.path()).find("reuses an id"), std::string::npos);
}

TEST_F(ModelOpenTest, DamagedStoredModelIsAnError)
{
    {
        test::RawLmdb raw(m_dir.path());
        const std::string text = "model 1\nentity broken\n";
        raw.put("model", test::Bytes{'m', 'o', 'd', 'e', 'l'},
                test::Bytes(text.begin(), text.end()));
    }
    const std::string error = openWith(ObjectBoxModel::compiled());
    EXPECT_NE(error.find("model stored in the database is damaged"), std::string::npos) << error;
}

} // namespace
