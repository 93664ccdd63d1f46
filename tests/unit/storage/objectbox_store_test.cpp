/*
 * Runs an embedded object store against real LMDB files in temporary folders and checks what is
 * still there after the store is closed and opened again. Typed boxes put, read and remove
 * entities, sessions and messages are linked in both directions, and removals move money from
 * messages into a spend ledger. Much of the work follows one path: put through a box, drop the
 * store, open the same folder, compare. The store must be gone before its folder is opened a
 * second time, so closing comes before opening throughout. Upgrade cases write a file under a
 * trimmed copy of the compiled model and then open it with the full one.
 */
#include "infrastructure/storage/objectbox_model.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/user_prices.h"
#include "support/file_size_limit.h"

#include "raw_lmdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace orvanto;

namespace {

// Gives a test an open store in a temporary folder of its own, plus short ways to its boxes and to
// ready-made entities. Tests that need another folder or an older model close m_store and assign a
// new store to it, so the helpers below follow along.
class StoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and makes GoogleTest skip the test body, so no test runs
        // on a store that was not opened.
        ASSERT_TRUE(m_dir.isValid());
        m_store = ObjectBoxStore::openStore(m_dir.path());
    }

    // Closes the environment and opens the same files again, as a new run of the program would.
    void reopen(const StoreOptions &options = {})
    {
        // The old store has to go first. With the assignment alone, openStore would run while the
        // old store still held the folder, and that second open is refused, as
        // SecondOpenOfTheSameFolderIsRefused shows.
        m_store.reset();
        m_store = ObjectBoxStore::openStore(m_dir.path(), options);
    }

    // The box is looked up through m_store on each call, so a call after reopen() reaches the new
    // store. Don't keep the returned reference across a reopen; it was obtained from the store
    // object that reopen() destroys.
    Box<ChatMessageEntity> &messages() { return m_store->box<ChatMessageEntity>(); }
    Box<ChatSessionEntity> &sessions() { return m_store->box<ChatSessionEntity>(); }
    Box<AppSettingsEntity> &settings() { return m_store->box<AppSettingsEntity>(); }

    // Puts a session and returns it with the id that put wrote into it, ready for linking. The
    // provider and model set here are also what the ledger tests expect to find: "openai" and
    // "gpt-4o-mini".
    ChatSessionEntity storedSession(const QString &title = QStringLiteral("chat"))
    {
        ChatSessionEntity session;
        session.title = title;
        session.selectedModel = QStringLiteral("gpt-4o-mini");
        session.selectedProvider = QStringLiteral("openai");
        sessions().put(session);
        return session;
    }

    // Builds a message without storing it; the caller puts it itself or adds it to a session's
    // list, which stores it along with the session.
    static ChatMessageEntity message(const QString &content, const QString &role = "user")
    {
        ChatMessageEntity m;
        m.content = content;
        m.role = role;
        return m;
    }

    // Turns a session's message list into its texts, in list order, so that membership and order
    // are checked in one comparison. A list not loaded yet is read from the store at this point,
    // so the store must still be open.
    static QStringList contents(const ToMany<ChatMessageEntity> &list)
    {
        QStringList result;
        for (const ChatMessageEntity &m : list)
            result.append(m.content);
        return result;
    }

    // Declared before m_store on purpose: members are destroyed in reverse order, so the store
    // closes its files before the temporary folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<ObjectBoxStore> m_store;
};

// --- opening ------------------------------------------------------------------------------------

class CreateTest : public testing::Test
{
protected:
    // ObjectBoxStore::create() takes no path and works below the user's home, so HOME is pointed
    // at a temporary folder. XDG_CONFIG_HOME is removed as well, because XDG lookups prefer it to
    // the folder below HOME and a value left from the real session could lead outside the
    // temporary home.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        qputenv("HOME", m_savedHome);
        // qgetenv returns an empty array both for an unset variable and for an empty one. The XDG
        // rules treat the two alike, so unsetting it restores the same behaviour in either case.
        if (m_savedConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    // The folder create() is expected to pick under the temporary home. The tests build their
    // expected output and file paths from it, so a changed location needs a change in this one
    // place.
    [[nodiscard]] QString dataFolder() const
    {
        return m_home.path() + QStringLiteral("/Documents/orvanto_data");
    }

    QTemporaryDir m_home;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

// Runs create() on a home without a Documents folder. It has to make the missing parents, print
// one line naming the folder, and leave a data file whose boxes are empty.
TEST_F(CreateTest, FirstStartCreatesTheFolderWithItsParentsAndAnEmptyStore)
{
    // Makes sure the parent is really absent; otherwise the test would say nothing about create()
    // making parents.
    ASSERT_FALSE(QFileInfo::exists(m_home.path() + QStringLiteral("/Documents")));
    testing::internal::CaptureStdout();
    auto store = ObjectBoxStore::create();
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "Opening ObjectBox at: " + dataFolder().toStdString() + "\n");
    // data.mdb is the name LMDB gives its data file inside an environment folder, so its presence
    // shows that the environment was created here.
    EXPECT_TRUE(QFileInfo(dataFolder() + QStringLiteral("/data.mdb")).isFile());
    EXPECT_TRUE(store->box<ChatMessageEntity>().getAll().isEmpty());
    EXPECT_TRUE(store->box<ChatSessionEntity>().getAll().isEmpty());
    EXPECT_TRUE(store->box<AppSettingsEntity>().getAll().isEmpty());
}

TEST_F(CreateTest, DataFolderThatIsAFileFailsWithoutOpening)
{
    ASSERT_TRUE(QDir().mkpath(m_home.path() + QStringLiteral("/Documents")));
    // An ordinary file sits where the data folder belongs, so no folder can be made at that path.
    QFile blocker(dataFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    testing::internal::CaptureStdout();
    EXPECT_THROW((void)ObjectBoxStore::create(), StoreError);
    const std::string output = testing::internal::GetCapturedStdout();
    // The output ends after the opening line. The "initialization failed" line that a damaged
    // database produces is absent, which separates a folder that can't be made from a database
    // that can't be read.
    EXPECT_EQ(output, "Opening ObjectBox at: " + dataFolder().toStdString() + "\n");
}

TEST_F(CreateTest, UnreadableDatabasePrintsTheFailureAndRethrows)
{
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    QFile garbage(dataFolder() + QStringLiteral("/data.mdb"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // LMDB keeps two meta pages at the start of its file. With 4096-byte pages, 8192 bytes cover
    // both, so the file is refused for its contents and not for being too short.
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();

    testing::internal::CaptureStdout();
    std::string error;
    // A plain try block is used here because the caught text is needed twice below: on its own and
    // inside the printed output.
    try {
        (void)ObjectBoxStore::create();
    } catch (const StoreError &e) {
        error = e.what();
    }
    const std::string output = testing::internal::GetCapturedStdout();
    // The string is still empty if create() did not throw, so this check takes the place of a
    // failure call inside the try block.
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error,
              "the data file is damaged (" + dataFolder().toStdString()
                      + "/data.mdb: meta page 0 is not an LMDB meta page)");
    // What is printed must carry the same text as the exception, so a user at a terminal and the
    // calling code learn the same cause.
    EXPECT_EQ(output,
              "Opening ObjectBox at: " + dataFolder().toStdString()
                      + "\nObjectBox initialization failed: " + error + "\n");
}

// The fixture's store is still open here. This refusal is the reason reopen() and the upgrade
// tests drop the old store before opening the folder again.
TEST_F(StoreTest, SecondOpenOfTheSameFolderIsRefused)
{
    EXPECT_THROW((void)ObjectBoxStore::openStore(m_dir.path()), StoreError);
}

// openStore expects an existing folder, in contrast to create(), which makes it. The error has to
// name the path, and the search for "missing" finds the last part of it.
TEST(StoreOpenTest, MissingFolderIsAClearError)
{
    QTemporaryDir dir;
    try {
        (void)ObjectBoxStore::openStore(dir.path() + QStringLiteral("/missing"));
        FAIL() << "opened a missing folder";
    } catch (const StoreError &e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
}

// --- round trips --------------------------------------------------------------------------------

TEST_F(StoreTest, SessionsRoundTripAcrossReopen)
{
    struct Case
    {
        QString title, model, provider;
        QDateTime createdAt;
    };
    // The times cover the awkward spots: 1'700'000'000'123 has a millisecond part that seconds
    // would lose, -86'400'001 lies one day and one millisecond before 1970, and 0 is the epoch
    // itself, which must not be taken for "no time". The texts cover empty strings and characters
    // outside ASCII.
    const Case cases[] = {
            {QString(), QStringLiteral("gpt-4o"), QStringLiteral("openai"),
             QDateTime::fromMSecsSinceEpoch(1'700'000'000'123)},
            {QStringLiteral("Grüße 👋 日本"), QStringLiteral("gemini-1.5-pro"),
             QStringLiteral("gemini"), QDateTime::fromMSecsSinceEpoch(-86'400'001)},
            {QStringLiteral("New Chat"), QString(), QString(), QDateTime::fromMSecsSinceEpoch(0)},
    };
    QList<std::uint64_t> ids;
    for (const Case &c : cases) {
        ChatSessionEntity session;
        session.title = c.title;
        session.selectedModel = c.model;
        session.selectedProvider = c.provider;
        session.createdAt = c.createdAt;
        ids.append(sessions().put(session));
        // put both returns the new id and writes it into the entity passed in. Later tests rely on
        // the second way and ignore the return value.
        EXPECT_EQ(session.id, ids.last());
    }
    reopen();

    // getAll returns records by ascending id, which here is the order they were put in. That is
    // why position i can be compared with cases[i].
    const QList<ChatSessionEntity> all = sessions().getAll();
    ASSERT_EQ(all.size(), std::size(cases));
    for (qsizetype i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        EXPECT_EQ(all[i].id, ids[i]);
        EXPECT_EQ(all[i].title, c.title); // an empty title stays empty
        EXPECT_EQ(all[i].selectedModel, c.model);
        EXPECT_EQ(all[i].selectedProvider, c.provider);
        EXPECT_EQ(all[i].createdAt.toMSecsSinceEpoch(), c.createdAt.toMSecsSinceEpoch());
        // The stored value is a count of milliseconds, so the time zone is a matter of reading:
        // times come back as local time. The ledger's split by local day builds on the same view.
        EXPECT_EQ(all[i].createdAt.timeSpec(), Qt::LocalTime);
    }
    EXPECT_EQ(sessions().get(ids[0])->title, QString());
}

TEST_F(StoreTest, MessageEstimatesAndBilledFiguresKeepAbsentApartFromZero)
{
    struct Case
    {
        std::optional<std::int64_t> tokens;
        std::optional<double> cost;
        std::optional<std::int64_t> billedTokens;
        std::optional<double> billedCost;
    };
    // The first two rows are the point: no value and zero must come back different. The largest
    // 64-bit integer would be rounded if it passed through a double, which is exact up to 2^53 for
    // consecutive integers. The mixed rows show that one field being absent says nothing about the
    // others.
    const Case cases[] = {
            {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
            {0, 0.0, 0, 0.0},
            {42, 0.000123, 1234, 0.003702},
            {std::numeric_limits<std::int64_t>::max(), -1.5, std::nullopt, std::nullopt},
            {7, std::nullopt, std::nullopt, 2.5},
            {std::nullopt, std::nullopt, 9, std::nullopt},
    };
    QList<std::uint64_t> ids;
    for (const Case &c : cases) {
        ChatMessageEntity m = message(QString(), QStringLiteral("assistant"));
        m.estimatedTokens = c.tokens;
        m.estimatedCost = c.cost;
        m.billedTokens = c.billedTokens;
        m.billedCost = c.billedCost;
        // One millisecond before the epoch also shows that -1 is stored as a real time and not
        // read as a marker for a missing one.
        m.timestamp = QDateTime::fromMSecsSinceEpoch(-1); // before 1970
        ids.append(messages().put(m));
    }
    reopen();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<ChatMessageEntity> m = messages().get(ids[i]);
        // Must be a fatal check, since the lines after it dereference the optional.
        ASSERT_TRUE(m);
        EXPECT_EQ(m->estimatedTokens, cases[i].tokens);
        EXPECT_EQ(m->estimatedCost, cases[i].cost);
        EXPECT_EQ(m->billedTokens, cases[i].billedTokens);
        EXPECT_EQ(m->billedCost, cases[i].billedCost);
        EXPECT_EQ(m->content, QString());
        EXPECT_EQ(m->role, QStringLiteral("assistant"));
        EXPECT_EQ(m->timestamp.toMSecsSinceEpoch(), -1);
    }
}

// Two settings records are stored and the second is put twice. An entity that already carries an
// id overwrites its record, so two records remain and the later budget of 0.0 has taken the place
// of 25.5.
TEST_F(StoreTest, SettingsRoundTripAndReplace)
{
    AppSettingsEntity fresh;
    settings().put(fresh);
    AppSettingsEntity set;
    set.budgetLimit = 25.5;
    set.blockOnLimit = true;
    settings().put(set);
    set.budgetLimit = 0.0;
    EXPECT_EQ(settings().put(set), set.id); // replaces, no new id
    reopen();

    const QList<AppSettingsEntity> all = settings().getAll();
    ASSERT_EQ(all.size(), 2);
    // The record put with untouched fields reads back as no budget and no blocking, so these are
    // the defaults an unconfigured settings record has.
    EXPECT_EQ(all[0].budgetLimit, 0.0);
    EXPECT_FALSE(all[0].blockOnLimit);
    EXPECT_EQ(all[1].budgetLimit, 0.0);
    EXPECT_TRUE(all[1].blockOnLimit);
}

// --- custom endpoints and proxy addresses ------------------------------------------------------

TEST_F(StoreTest, EndpointsRoundTripWithStableProviderIdsThatAreNeverReused)
{
    Box<CustomEndpointEntity> &endpoints = m_store->box<CustomEndpointEntity>();
    // The leading 0 marks an endpoint without an id and the empty braces leave the provider id
    // blank. put fills in both: an endpoint stored under id 7 becomes "custom-7".
    CustomEndpointEntity local{
            0, {}, QStringLiteral("Local llama"), QStringLiteral("http://127.0.0.1:8080"), false};
    CustomEndpointEntity gateway{0,
                                 {},
                                 QStringLiteral("Gateway \u00e9"),
                                 QStringLiteral("https://gw.example/api"),
                                 true};
    endpoints.put(local);
    endpoints.put(gateway);
    EXPECT_EQ(local.providerId, QStringLiteral("custom-%1").arg(local.id));
    EXPECT_EQ(gateway.providerId, QStringLiteral("custom-%1").arg(gateway.id));
    // An edit keeps the provider id that sessions and the key store know it by.
    gateway.name = QStringLiteral("Gateway");
    gateway.baseUrl = QStringLiteral("https://gw2.example");
    endpoints.put(gateway);
    EXPECT_EQ(gateway.providerId, QStringLiteral("custom-%1").arg(gateway.id));

    EXPECT_TRUE(endpoints.remove(gateway.id));
    // The second removal reports false: the return value tells whether a record was there, and a
    // missing one is not an error.
    EXPECT_FALSE(endpoints.remove(gateway.id));
    CustomEndpointEntity later{
            0, {}, QStringLiteral("Later"), QStringLiteral("http://[::1]:1"), false};
    endpoints.put(later);
    // The removed gateway had the highest id so far, which is the telling case. An id computed as
    // the highest remaining one plus one would hand the gateway's number to the new endpoint.
    EXPECT_NE(later.providerId, gateway.providerId); // a removed endpoint's id is not handed out
    reopen();

    const QList<CustomEndpointEntity> all = m_store->box<CustomEndpointEntity>().getAll();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].providerId, local.providerId);
    EXPECT_EQ(all[0].name, QStringLiteral("Local llama"));
    EXPECT_EQ(all[0].baseUrl, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_FALSE(all[0].needsKey);
    EXPECT_EQ(all[1].providerId, later.providerId);
    // The removal must hold in the files too, not just in the store object that carried it out.
    EXPECT_FALSE(m_store->box<CustomEndpointEntity>().get(gateway.id));
}

// A session names its provider as text and has no link to the endpoint record. Removing the
// endpoint must therefore leave the session, its message and its cost as they were.
TEST_F(StoreTest, RemovingAnEndpointKeepsItsSessionsAndTheirCosts)
{
    CustomEndpointEntity endpoint{
            0, {}, QStringLiteral("Local"), QStringLiteral("http://127.0.0.1:9"), false};
    m_store->box<CustomEndpointEntity>().put(endpoint);
    ChatSessionEntity session;
    // This works only after the endpoint has been put, because put is what fills in providerId.
    session.selectedProvider = endpoint.providerId;
    session.selectedModel = QStringLiteral("llama3");
    ChatMessageEntity asked = message(QStringLiteral("hi"));
    asked.estimatedCost = 0.25;
    session.messages.add(asked);
    sessions().put(session);

    ASSERT_TRUE(m_store->box<CustomEndpointEntity>().remove(endpoint.id));
    reopen();
    const std::optional<ChatSessionEntity> kept = sessions().get(session.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->selectedProvider, endpoint.providerId);
    EXPECT_EQ(contents(kept->messages), QStringList{QStringLiteral("hi")});
    // sumCost() without an argument adds up the whole store, while sumCost(id) is limited to one
    // session. With a single message stored, the two agree at 0.25.
    EXPECT_DOUBLE_EQ(messages().sumCost(), 0.25);
    EXPECT_DOUBLE_EQ(messages().sumCost(session.id), 0.25);
}

// The parts of a billed token count are optional on their own: the question reports 15000 cached
// and 2000 cache-write tokens out of 20000, the answer 120 reasoning tokens out of 300. A part
// that was not reported must read back as absent, not as 0.
TEST_F(StoreTest, BilledSplitsRoundTripAndStayAbsentWhenNotReported)
{
    ChatMessageEntity split;
    split.content = QStringLiteral("question");
    split.billedTokens = 20000;
    split.cachedTokens = 15000;
    split.cacheWriteTokens = 2000;
    ChatMessageEntity answer;
    answer.content = QStringLiteral("answer");
    answer.billedTokens = 300;
    answer.reasoningTokens = 120;
    ChatMessageEntity plain;
    plain.content = QStringLiteral("estimated only");
    // The loop goes over pointers so that put writes the new ids into the original variables;
    // stored() below looks the messages up by those ids.
    for (ChatMessageEntity *message : {&split, &answer, &plain})
        messages().put(*message);
    reopen();
    const auto stored = [this](const ChatMessageEntity &m) { return *messages().get(m.id); };
    EXPECT_EQ(stored(split).cachedTokens, 15000);
    EXPECT_EQ(stored(split).cacheWriteTokens, 2000);
    EXPECT_EQ(stored(split).reasoningTokens, std::nullopt);
    EXPECT_EQ(stored(answer).reasoningTokens, 120);
    EXPECT_EQ(stored(answer).cacheWriteTokens, std::nullopt);
    EXPECT_EQ(stored(plain).cachedTokens, std::nullopt);
    EXPECT_EQ(stored(plain).cacheWriteTokens, std::nullopt);
}

// Writes a message with a model that lacks the four newest message properties, opens the file with
// the full model, and then adds the new values to both a new and an old record.
TEST_F(StoreTest, ReasoningAndTimingRoundTripAndAStoreFromBeforeReadsThemAsAbsent)
{
    // The model as it was before reasoning and timing were kept: the four last properties.
    ObjectBoxModel older = ObjectBoxModel::compiled();
    ObjectBoxEntity &messageEntity = older.entities.front();
    // The trimming below goes by position. These two checks stop the test if the entity or its
    // last property is no longer the expected one, instead of letting it cut something else.
    ASSERT_EQ(messageEntity.name, "ChatMessageEntity");
    ASSERT_EQ(messageEntity.properties.back().name, "durationMs");
    messageEntity.properties.resize(messageEntity.properties.size() - 4);
    // lastPropertyId has to follow the shortened list, so the older model describes itself as one
    // whose newest property is the last one kept.
    messageEntity.lastPropertyId = messageEntity.properties.back().id;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreOptions olderOptions;
    // The options hold a pointer to the model, so the model must outlive the open call that uses
    // them.
    olderOptions.model = &older;
    std::uint64_t oldId = 0;
    {
        // The inner scope closes this store at its end; the same folder is opened again right
        // after it.
        auto store = ObjectBoxStore::openStore(folder.path(), olderOptions);
        ChatMessageEntity answer;
        answer.content = QStringLiteral("from before");
        answer.role = QStringLiteral("assistant");
        answer.billedTokens = 300;
        store->box<ChatMessageEntity>().put(answer);
        oldId = answer.id;
    }
    // From here on m_store works on the local folder, so messages() reads the upgraded file.
    // reopen() would not do here, since it opens the fixture's own folder.
    m_store.reset();
    m_store = ObjectBoxStore::openStore(folder.path());
    ChatMessageEntity old = *messages().get(oldId);
    EXPECT_EQ(old.content, "from before");
    EXPECT_EQ(old.billedTokens, 300);
    EXPECT_TRUE(old.thinking.isEmpty());
    // Each optional counts as true once it holds a value, even 0, so a single false for the whole
    // expression proves that none of the three is set.
    EXPECT_FALSE(old.thinkingMs || old.firstTokenMs || old.durationMs);

    // Kept from now on, the reasoning apart from the answer's text; zero is a time like others.
    ChatMessageEntity thought;
    thought.content = QStringLiteral("4");
    thought.role = QStringLiteral("assistant");
    thought.thinking = QStringLiteral("Weigh <b>it</b> — «twice» 😀\n\n- a list");
    thought.thinkingMs = 4200;
    thought.firstTokenMs = 0;
    thought.durationMs = 6300;
    messages().put(thought);
    // A record written under the older model takes a new property simply by being put again. The
    // checks at the end confirm that the fields not set here are still absent.
    old.durationMs = 950;
    messages().put(old);
    m_store.reset();
    m_store = ObjectBoxStore::openStore(folder.path());
    const ChatMessageEntity read = *messages().get(thought.id);
    EXPECT_EQ(read.content, "4");
    EXPECT_EQ(read.thinking, thought.thinking);
    EXPECT_EQ(read.thinkingMs, 4200);
    EXPECT_EQ(read.firstTokenMs, 0);
    EXPECT_EQ(read.durationMs, 6300);
    const ChatMessageEntity again = *messages().get(oldId);
    EXPECT_EQ(again.durationMs, 950);
    EXPECT_TRUE(again.thinking.isEmpty());
    EXPECT_FALSE(again.thinkingMs);
}

// The first record keeps the defaults and the second sets every proxy address and the caching
// switch. Reading both back shows that one record's values don't leak into the other and that an
// address left alone stays empty.
TEST_F(StoreTest, ProxyAddressesRoundTripAndDefaultToEmpty)
{
    AppSettingsEntity plain;
    settings().put(plain);
    AppSettingsEntity proxied;
    proxied.openaiBaseUrl = QStringLiteral("https://proxy.example/openai");
    proxied.geminiBaseUrl = QStringLiteral("http://127.0.0.1:7000");
    proxied.anthropicBaseUrl = QStringLiteral("https://proxy.example/claude");
    proxied.promptCachingOff = true;
    settings().put(proxied);
    reopen();
    const QList<AppSettingsEntity> all = settings().getAll();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].openaiBaseUrl, QString());
    EXPECT_EQ(all[0].geminiBaseUrl, QString());
    EXPECT_EQ(all[0].anthropicBaseUrl, QString());
    EXPECT_FALSE(all[0].promptCachingOff);
    EXPECT_EQ(all[1].openaiBaseUrl, QStringLiteral("https://proxy.example/openai"));
    EXPECT_EQ(all[1].geminiBaseUrl, QStringLiteral("http://127.0.0.1:7000"));
    EXPECT_EQ(all[1].anthropicBaseUrl, QStringLiteral("https://proxy.example/claude"));
    EXPECT_TRUE(all[1].promptCachingOff);
}

TEST_F(StoreTest, StoreWrittenBeforeCacheWritesWereKeptOpensWithItsData)
{
    // The model as it was before the cache-write counts and prices, the Claude address and the
    // caching switch: each of those is the last property of its entity.
    ObjectBoxModel older = ObjectBoxModel::compiled();
    // Cuts the given number of properties from the end of one entity and moves lastPropertyId back
    // to match. It returns false when no entity has that name, so the assertions around the calls
    // catch a renamed entity instead of testing with an untrimmed model.
    const auto drop = [&older](const char *entity, std::size_t count) {
        for (ObjectBoxEntity &e : older.entities) {
            if (e.name != entity)
                continue;
            e.properties.resize(e.properties.size() - count);
            e.lastPropertyId = e.properties.back().id;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(drop("ChatMessageEntity", 1));
    ASSERT_TRUE(drop("ModelPriceEntity", 1));
    ASSERT_TRUE(drop("AppSettingsEntity", 2));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreOptions olderOptions;
    olderOptions.model = &older;
    std::uint64_t messageId = 0;
    {
        auto store = ObjectBoxStore::openStore(folder.path(), olderOptions);
        ChatMessageEntity question;
        question.content = QStringLiteral("from before");
        question.billedTokens = 10000;
        question.cachedTokens = 8000;
        store->box<ChatMessageEntity>().put(question);
        messageId = question.id;
        // The values are, in order, id, provider, model, input, output, cached-input and
        // cache-write price. Leaving the last one out as nullopt lets the check after the upgrade
        // tell "no price" from a price of 0.
        ModelPriceEntity price{0, "openai", "lab", 1.0, 2.0, 0.5, std::nullopt};
        store->box<ModelPriceEntity>().put(price);
        AppSettingsEntity proxied;
        proxied.geminiBaseUrl = QStringLiteral("https://proxy.example");
        store->box<AppSettingsEntity>().put(proxied);
    }

    m_store.reset();
    m_store = ObjectBoxStore::openStore(folder.path());
    // Copied into variables that can be changed, because the same records are edited and put back
    // below to show that old records accept new values.
    ChatMessageEntity question = *messages().get(messageId);
    EXPECT_EQ(question.content, QStringLiteral("from before"));
    EXPECT_EQ(question.cachedTokens, 8000);
    EXPECT_EQ(question.cacheWriteTokens, std::nullopt);
    const ModelPriceEntity price = m_store->box<ModelPriceEntity>().getAll().at(0);
    EXPECT_EQ(price.cachedInputPrice, 0.5);
    EXPECT_EQ(price.cacheWritePrice, std::nullopt);
    AppSettingsEntity proxied = settings().getAll().at(0);
    EXPECT_EQ(proxied.geminiBaseUrl, QStringLiteral("https://proxy.example"));
    EXPECT_EQ(proxied.anthropicBaseUrl, QString());
    EXPECT_FALSE(proxied.promptCachingOff);

    // The new fields are kept from now on.
    question.cacheWriteTokens = 1500;
    messages().put(question);
    proxied.promptCachingOff = true;
    settings().put(proxied);
    m_store.reset();
    m_store = ObjectBoxStore::openStore(folder.path());
    EXPECT_EQ(messages().get(messageId)->cacheWriteTokens, 1500);
    EXPECT_TRUE(settings().getAll().at(0).promptCachingOff);
}

TEST_F(StoreTest, StoreWrittenBeforeEndpointsExistedOpensWithItsData)
{
    // The model as it was before endpoints and proxy addresses were added.
    ObjectBoxModel older = ObjectBoxModel::compiled();
    // remove_if moves the entities to keep to the front and erase cuts off the rest. This must
    // happen before the reference into the vector is taken below, since erasing shifts elements
    // and invalidates references to them.
    older.entities.erase(std::remove_if(older.entities.begin(), older.entities.end(),
                                        [](const ObjectBoxEntity &e) {
                                            return e.name == "CustomEndpointEntity";
                                        }),
                         older.entities.end());
    ObjectBoxEntity &settingsEntity = older.entities.at(2);
    // The entity was picked by position, so its name is checked before its properties are cut.
    ASSERT_EQ(settingsEntity.name, "AppSettingsEntity");
    // Keeps the first three properties. The budget limit has to be among them, since 7.5 is
    // written with this model and read back after the upgrade.
    settingsEntity.properties.resize(3);
    settingsEntity.lastPropertyId = settingsEntity.properties.back().id;
    older.lastEntityId = settingsEntity.id;
    // A folder of its own: the fixture's store already carries the current model.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    StoreOptions olderOptions;
    olderOptions.model = &older;
    std::uint64_t sessionId = 0;
    {
        auto store = ObjectBoxStore::openStore(folder.path(), olderOptions);
        ChatSessionEntity session;
        session.title = QStringLiteral("from before");
        store->box<ChatSessionEntity>().put(session);
        sessionId = session.id;
        AppSettingsEntity budget;
        budget.budgetLimit = 7.5;
        store->box<AppSettingsEntity>().put(budget);
    }

    m_store.reset();
    m_store = ObjectBoxStore::openStore(folder.path());
    EXPECT_EQ(sessions().get(sessionId)->title, QStringLiteral("from before"));
    ASSERT_EQ(settings().getAll().size(), 1);
    EXPECT_EQ(settings().getAll().at(0).budgetLimit, 7.5);
    EXPECT_EQ(settings().getAll().at(0).openaiBaseUrl, QString());
    EXPECT_FALSE(settings().getAll().at(0).promptCachingOff); // caching on, as by default
    EXPECT_TRUE(m_store->box<CustomEndpointEntity>().getAll().isEmpty());
    // Reading an empty box is not enough. Storing an endpoint and finding it after another open
    // shows that an entity type added to an existing file is fully usable.
    CustomEndpointEntity added{
            0, {}, QStringLiteral("New"), QStringLiteral("http://127.0.0.1:1"), false};
    m_store->box<CustomEndpointEntity>().put(added);
    m_store.reset();
    m_store = ObjectBoxStore::openStore(folder.path());
    EXPECT_EQ(m_store->box<CustomEndpointEntity>().getAll().size(), 1);
    m_store.reset(); // before its folder goes
}

// Unknown ids yield an empty optional instead of an error, including 0, the id of an object not
// stored yet, and an id that is in use only in another entity's box.
TEST_F(StoreTest, GetOfUnknownIdsIsNothing)
{
    const ChatSessionEntity session = storedSession();
    EXPECT_FALSE(sessions().get(0));
    EXPECT_FALSE(sessions().get(session.id + 1));
    EXPECT_FALSE(messages().get(session.id));

    ChatMessageEntity a = message("a"), b = message("b");
    messages().put(a);
    messages().put(b);
    // getMany answers in the order asked and leaves out ids it doesn't find: asking for b, 999, a
    // gives b, a. The result can be shorter than the request, so positions must not be matched
    // blindly.
    const QList<ChatMessageEntity> some = messages().getMany({b.id, 999, a.id});
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some[0].content, "b");
    EXPECT_EQ(some[1].content, "a");
}

// --- ids ----------------------------------------------------------------------------------------

TEST_F(StoreTest, IdsAscendAndAreNeverReusedAfterReopen)
{
    ChatMessageEntity first = message("1");
    ChatMessageEntity second = message("2");
    messages().put(first);
    messages().put(second);
    EXPECT_LT(first.id, second.id);
    // Putting an object with an id again replaces it.
    second.content = "2b";
    messages().put(second);
    EXPECT_EQ(messages().count(), 2u);
    reopen();

    ChatMessageEntity third = message("3");
    messages().put(third);
    // The next id has to survive the reopen; a counter kept just in memory would start over and
    // could collide with stored messages.
    EXPECT_GT(third.id, second.id);
    const QList<ChatMessageEntity> all = messages().getAll();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1].content, "2b");
    // Each entity type counts on its own.
    ChatSessionEntity session = storedSession();
    // Three messages have been stored by now, yet the first session still gets id 1.
    EXPECT_EQ(session.id, 1u);
}

// --- links --------------------------------------------------------------------------------------

TEST_F(StoreTest, PendingMessagesAreStoredWithTheSessionInOrderAfterOlderOnes)
{
    ChatSessionEntity session = storedSession();
    session.messages.add(message("old 1"));
    sessions().put(session);
    ChatMessageEntity other = message("other session");
    ChatSessionEntity otherSession = storedSession("other");
    other.session.setTargetId(otherSession.id);
    messages().put(other);
    session.messages.add(message("old 2"));
    sessions().put(session);

    // The chat controller's way: a session read from the store gets two new messages.
    ChatSessionEntity read = *sessions().get(session.id);
    read.messages.add(message("new A"));
    read.messages.add(message("new B", "assistant"));
    // pendingCount covers additions not written yet. Storing the session writes them and brings it
    // to 0, so a second put would not store them twice.
    EXPECT_EQ(read.messages.pendingCount(), 2);
    sessions().put(read);
    EXPECT_EQ(read.messages.pendingCount(), 0);
    ASSERT_EQ(read.messages.size(), 4);
    // Ids are handed out in the order of adding, which is what keeps a conversation in sequence
    // when it is read back by id.
    EXPECT_LT(read.messages.at(2).id, read.messages.at(3).id);
    // Storing through the session also sets the link on the message itself, although the test did
    // not set it.
    EXPECT_EQ(read.messages.at(3).session.targetId(), session.id);

    reopen();
    const ChatSessionEntity fresh = *sessions().get(session.id);
    EXPECT_EQ(contents(fresh.messages), QStringList({"old 1", "old 2", "new A", "new B"}));
    for (const ChatMessageEntity &m : fresh.messages)
        EXPECT_EQ(m.session.targetId(), session.id);
    EXPECT_EQ(contents(sessions().get(otherSession.id)->messages), QStringList({"other session"}));
}

// The session has no id when the messages are added. put must settle the session's id first and
// then give it to the messages as their target; afterwards the same object shows the stored list
// without being read again.
TEST_F(StoreTest, ANewSessionStoresItsPendingMessagesInTheSameWrite)
{
    ChatSessionEntity session;
    session.messages.add(message("hello"));
    session.messages.add(message("again"));
    sessions().put(session);
    ASSERT_NE(session.id, 0u);
    EXPECT_EQ(contents(session.messages), QStringList({"hello", "again"}));
    EXPECT_EQ(session.messages.at(0).session.targetId(), session.id);
    EXPECT_EQ(contents(sessions().get(session.id)->messages), QStringList({"hello", "again"}));
}

// A target id of 0 means "no session": the message is stored normally, target() is empty, and no
// session lists it.
TEST_F(StoreTest, MessageWithoutSessionBelongsToNoSession)
{
    ChatSessionEntity session = storedSession();
    ChatMessageEntity loose = message("loose");
    messages().put(loose);
    EXPECT_EQ(loose.session.targetId(), 0u);
    EXPECT_FALSE(messages().get(loose.id)->session.target());
    EXPECT_TRUE(sessions().get(session.id)->messages.isEmpty());

    // Starts at a value that is neither 0 nor a stored session's id, so the check below also fails
    // if the callback did not run at all.
    std::uint64_t seenSession = 99;
    messages().forEachSummary([&](const MessageSummary &s) { seenSession = s.sessionId; });
    EXPECT_EQ(seenSession, 0u);
}

// A link holds an id, and the session behind it is read when asked for. The rename takes place
// after the message was loaded and must still be visible through it.
TEST_F(StoreTest, SessionTargetIsReadOnDemandAndVanishesWithTheSession)
{
    ChatSessionEntity session = storedSession("linked");
    ChatMessageEntity m = message("x");
    m.session.setTarget(session);
    messages().put(m);

    const ChatMessageEntity read = *messages().get(m.id);
    session.title = "renamed";
    sessions().put(session);
    ASSERT_TRUE(read.session.target());
    EXPECT_EQ(read.session.target()->title, "renamed"); // read when asked, not when loaded

    ChatMessageEntity dangling = message("y");
    // No session has this id. put accepts the link all the same, and the missing session shows up
    // as an empty target when read.
    dangling.session.setTargetId(session.id + 100);
    messages().put(dangling);
    EXPECT_FALSE(messages().get(dangling.id)->session.target());
}

// Linking a message to a session that has no id yet must store both when the message is put. Until
// then target() returns the unsaved session; after it the link carries the session's new id, and
// the session lists the message.
TEST_F(StoreTest, UnsavedSessionTargetIsStoredWithTheMessage)
{
    ChatSessionEntity unsaved;
    unsaved.title = "made by a message";
    ChatMessageEntity m = message("x");
    m.session.setTarget(unsaved);
    EXPECT_EQ(m.session.target()->title, "made by a message");
    messages().put(m);

    ASSERT_NE(m.session.targetId(), 0u);
    const std::optional<ChatSessionEntity> stored = sessions().get(m.session.targetId());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "made by a message");
    EXPECT_EQ(contents(stored->messages), QStringList({"x"}));
}

// Putting a message with a changed target must drop the old link as well as add the new one. If
// the old one stayed, the message would appear in both sessions.
TEST_F(StoreTest, MovingAMessageToAnotherSessionMovesItInTheLists)
{
    ChatSessionEntity a = storedSession("a");
    ChatSessionEntity b = storedSession("b");
    ChatMessageEntity m = message("m");
    m.session.setTargetId(a.id);
    messages().put(m);
    m.session.setTargetId(b.id);
    messages().put(m);
    EXPECT_TRUE(sessions().get(a.id)->messages.isEmpty());
    EXPECT_EQ(sessions().get(b.id)->messages.size(), 1);
    // Going back to 0 takes the message out of the session's list while the message itself stays
    // stored.
    m.session.setTargetId(0);
    messages().put(m);
    EXPECT_TRUE(sessions().get(b.id)->messages.isEmpty());
}

// Copies of a session share the list read from the store, but an addition belongs to the copy it
// was made on. The original stays at 1 message while the copy goes to 2.
TEST_F(StoreTest, CopiesShareTheLoadedListButNotAdditions)
{
    ChatSessionEntity session = storedSession();
    session.messages.add(message("stored"));
    sessions().put(session);

    const ChatSessionEntity original = *sessions().get(session.id);
    ChatSessionEntity copy = original;
    EXPECT_EQ(original.messages.size(), 1); // loads once, for both
    copy.messages.add(message("only in the copy"));
    EXPECT_EQ(copy.messages.size(), 2);
    EXPECT_EQ(original.messages.size(), 1);
    sessions().put(copy);
    // The original keeps the list it loaded, even though the store now holds two messages. To see
    // the new state, the session has to be read again, as the next line does.
    EXPECT_EQ(original.messages.size(), 1);
    EXPECT_EQ(sessions().get(session.id)->messages.size(), 2);
}

TEST_F(StoreTest, LinksReadAfterTheStoreIsClosedAreAnError)
{
    ChatSessionEntity session = storedSession();
    ChatMessageEntity m = message("x");
    m.session.setTargetId(session.id);
    messages().put(m);
    // Neither object's link is followed before the store closes. Once loaded, the list would no
    // longer need the store, and the check below would test nothing.
    const ChatSessionEntity readSession = *sessions().get(session.id);
    const ChatMessageEntity readMessage = *messages().get(m.id);
    m_store.reset();

    // Both objects outlive the store, so a read on demand has nothing to read from and must end in
    // a StoreError.
    EXPECT_THROW((void)readSession.messages.size(), StoreError);
    EXPECT_THROW((void)readMessage.session.target(), StoreError);

    // A message that was neither read from a store nor put into one has an id to follow but no
    // store to ask, which is reported the same way as a closed store.
    ChatMessageEntity unattached;
    unattached.session.setTargetId(5);
    EXPECT_THROW((void)unattached.session.target(), StoreError);
}

// --- numbers without texts ----------------------------------------------------------------------

TEST_F(StoreTest, SummariesAndCostSumsCoverEveryMessage)
{
    ChatSessionEntity a = storedSession("a");
    ChatSessionEntity b = storedSession("b");
    const struct
    {
        std::uint64_t session;
        std::optional<double> cost;
        std::optional<std::int64_t> tokens;
        // The defaults let the shorter rows leave out billed figures, which then count as not
        // reported.
        std::optional<double> billedCost = std::nullopt;
        std::optional<std::int64_t> billedTokens = std::nullopt;
    } rows[] = {{a.id, 0.25, 10},
                {b.id, 1.0, 20},
                {a.id, std::nullopt, std::nullopt},
                {0, 0.5, 5},
                {a.id, 0.125, 1},
                // Billed figures replace the estimate, also a billed 0 and without an estimate.
                {b.id, 4.0, 40, 2.0, 400},
                {b.id, 8.0, 80, 0.0, 0},
                {a.id, std::nullopt, std::nullopt, 16.0, 1600}};
    for (const auto &row : rows) {
        ChatMessageEntity m = message(QString(1000, 'x'));
        m.estimatedCost = row.cost;
        m.estimatedTokens = row.tokens;
        m.billedCost = row.billedCost;
        m.billedTokens = row.billedTokens;
        m.timestamp = QDateTime::fromMSecsSinceEpoch(1000);
        m.session.setTargetId(row.session);
        messages().put(m);
    }
    // Session a gives 0.25 + 0.125 + 16 = 16.375, its row without figures adding nothing. Session
    // b gives 1 + 2 + 0 = 3, since 2.0 replaces the estimate of 4.0 and a billed 0.0 replaces 8.0.
    // With 0.5 from the message without a session the whole is 19.875.
    EXPECT_DOUBLE_EQ(messages().sumCost(), 19.875);
    EXPECT_DOUBLE_EQ(messages().sumCost(a.id), 16.375);
    EXPECT_DOUBLE_EQ(messages().sumCost(b.id), 3.0);
    // Passing 0 doesn't select the messages without a session: the 0.5 stored under no session is
    // missing here and appears only in the sum without an argument.
    EXPECT_DOUBLE_EQ(messages().sumCost(0), 0.0);

    QList<MessageSummary> seen;
    messages().forEachSummary([&](const MessageSummary &s) { seen.append(s); });
    ASSERT_EQ(seen.size(), std::size(rows));
    // Summaries arrive by ascending id, so they line up with the rows. They report estimate and
    // billed figures separately; choosing between the two is done by the sum, not by the summary.
    for (qsizetype i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].sessionId, rows[i].session);
        EXPECT_EQ(seen[i].estimatedCost, rows[i].cost);
        EXPECT_EQ(seen[i].estimatedTokens, rows[i].tokens);
        EXPECT_EQ(seen[i].billedCost, rows[i].billedCost);
        EXPECT_EQ(seen[i].billedTokens, rows[i].billedTokens);
        EXPECT_EQ(seen[i].timestampMs, 1000);
        if (i > 0) {
            EXPECT_LT(seen[i - 1].id, seen[i].id);
        }
    }
}

// Writes a session and its message with a model of three entities and seven message properties,
// then reads, changes and sums them with the full model.
TEST_F(StoreTest, StoreWrittenBeforeBilledFiguresOpensAndReadsThemAsAbsent)
{
    // The model as it was before billed figures and user prices existed.
    ObjectBoxModel before = ObjectBoxModel::compiled();
    // Keeps the message, session and settings entities, which come first in the model; the price
    // box used below is therefore new to the file.
    before.entities.resize(3);
    ObjectBoxEntity &messageEntity = before.entities.front();
    messageEntity.properties.resize(7);
    messageEntity.lastPropertyId = messageEntity.properties.back().id;
    before.lastEntityId = before.entities.back().id;
    StoreOptions old;
    old.model = &before;
    // A database that never saw this program's model.
    m_store.reset();
    // The fixture's SetUp has already opened this folder with the full model, so its data file has
    // to be removed for the older model to start from nothing. The store is closed first because
    // it still holds that file.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("data.mdb")));
    reopen(old);
    ChatSessionEntity session = storedSession();
    ChatMessageEntity m = message("kept");
    m.estimatedTokens = 1;
    m.estimatedCost = 0.25;
    session.messages.add(m);
    sessions().put(session);

    reopen();
    const ChatSessionEntity read = *sessions().get(session.id);
    ASSERT_EQ(read.messages.size(), 1);
    EXPECT_EQ(read.messages.at(0).content, "kept");
    EXPECT_EQ(read.messages.at(0).estimatedCost, 0.25);
    EXPECT_FALSE(read.messages.at(0).billedTokens);
    EXPECT_FALSE(read.messages.at(0).billedCost);
    // Without a billed cost the sum falls back to the estimate, so old records keep counting at
    // 0.25.
    EXPECT_DOUBLE_EQ(messages().sumCost(), 0.25);
    EXPECT_TRUE(m_store->box<ModelPriceEntity>().getAll().isEmpty());

    // Written again with the new figures, the message keeps them across runs.
    ChatMessageEntity billed = read.messages.at(0);
    billed.billedTokens = 100;
    billed.billedCost = 0.5;
    messages().put(billed);
    reopen();
    EXPECT_EQ(messages().get(billed.id)->billedTokens, 100);
    // Once a billed cost is stored it takes over: the sum is 0.5, not 0.25 and not 0.75.
    EXPECT_DOUBLE_EQ(messages().sumCost(session.id), 0.5);
}

// Stores three prices, changes one, and removes two across reopenings. A free local model with
// prices of 0.0 is a full record, distinct from the optional cache prices that are absent.
TEST_F(StoreTest, ModelPricesRoundTripReplaceAndRemove)
{
    Box<ModelPriceEntity> &prices = m_store->box<ModelPriceEntity>();
    ModelPriceEntity custom{0, "openai", "gpt-4o", 2.5, 10.0, std::nullopt, std::nullopt};
    ModelPriceEntity local{0, "custom:lab", "llama-3.1-8b", 0.0, 0.0, std::nullopt, std::nullopt};
    ModelPriceEntity claude{0, "anthropic", "claude-lab", 2.0, 10.0, 0.2, 2.5};
    prices.put(custom);
    prices.put(local);
    prices.put(claude);
    custom.inputPrice = 3.0;
    // The same id coming back shows that the price was replaced, which is also why three records
    // are expected below and not four.
    EXPECT_EQ(prices.put(custom), custom.id);
    reopen();

    QList<ModelPriceEntity> all = m_store->box<ModelPriceEntity>().getAll();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].providerId, "openai");
    EXPECT_EQ(all[0].modelId, "gpt-4o");
    EXPECT_EQ(all[0].inputPrice, 3.0);
    EXPECT_EQ(all[0].outputPrice, 10.0);
    EXPECT_EQ(all[0].cacheWritePrice, std::nullopt);
    EXPECT_EQ(all[1].modelId, "llama-3.1-8b");
    EXPECT_EQ(all[2].cachedInputPrice, 0.2);
    EXPECT_EQ(all[2].cacheWritePrice, 2.5);
    EXPECT_TRUE(m_store->box<ModelPriceEntity>().remove(claude.id));

    EXPECT_TRUE(m_store->box<ModelPriceEntity>().remove(custom.id));
    EXPECT_FALSE(m_store->box<ModelPriceEntity>().remove(custom.id));
    reopen();
    all = m_store->box<ModelPriceEntity>().getAll();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].id, local.id);
    // Ids are not reused after a removal.
    ModelPriceEntity next{0, "gemini", "gemini-2.5-pro", 1.0, 2.0, std::nullopt, std::nullopt};
    EXPECT_GT(m_store->box<ModelPriceEntity>().put(next), custom.id);
}

// A user price is identified by provider and model together. Setting one again replaces it, bad
// input is refused before anything is stored, and the price book built from the records prefers
// the user's price.
TEST_F(StoreTest, UserPricesAreOnePerModelAndPriceTheBook)
{
    UserPrices prices(*m_store);
    // The spaces around the model id are dropped before storing; otherwise the next line would
    // create a second record instead of replacing this one.
    prices.set("custom:lab", " llama-3.1-8b ", {0.2, 0.4});
    prices.set("custom:lab", "llama-3.1-8b", {0.3, 0.6}); // replaces: same provider and model
    prices.set("openai", "llama-3.1-8b", {9.0, 9.0});     // another provider's model of that name
    // A blank model id, a negative price and a price that is not a number are refused with an
    // exception. The count of 2 below shows that none of the three left a record behind.
    EXPECT_THROW(prices.set("openai", "  ", {1.0, 1.0}), std::invalid_argument);
    EXPECT_THROW(prices.set("openai", "gpt-4o", {-1.0, 1.0}), std::invalid_argument);
    EXPECT_THROW(prices.set("openai", "gpt-4o", {1.0, std::nan("")}), std::invalid_argument);
    EXPECT_EQ(m_store->box<ModelPriceEntity>().count(), 2u);

    reopen();
    // UserPrices is built anew for the reopened store; the prices live in the store's records, so
    // a fresh object finds 0.3 and 0.6 again. An unknown model of the same provider falls back to
    // the provider's default.
    const PriceBook book = UserPrices(*m_store).priceBook();
    const ResolvedPrice lab = book.resolve("custom:lab", "llama-3.1-8b");
    EXPECT_EQ(lab.source, PriceSource::User);
    EXPECT_EQ(lab.perMillion, (PerMillionPrice{0.3, 0.6}));
    EXPECT_EQ(book.resolve("custom:lab", "other").source, PriceSource::ProviderDefault);

    EXPECT_TRUE(UserPrices(*m_store).remove("custom:lab", "llama-3.1-8b"));
    EXPECT_FALSE(UserPrices(*m_store).remove("custom:lab", "llama-3.1-8b"));
    EXPECT_EQ(UserPrices(*m_store).priceBook().resolve("custom:lab", "llama-3.1-8b").source,
              PriceSource::ProviderDefault);
}

// --- removal and the spend ledger ---------------------------------------------------------------

class RemovalTest : public StoreTest
{
protected:
    // Two days of a chat, another chat and a message without a chat.
    void SetUp() override
    {
        // The base SetUp opens the store and has to run first, since the lines below already put
        // sessions into it.
        StoreTest::SetUp();
        m_doomed = storedSession("doomed");
        m_kept = storedSession("kept");
        // The surviving chat gets another provider and model, so an entry made from the wrong chat
        // would be noticed in the ledger.
        m_kept.selectedProvider = "gemini";
        m_kept.selectedModel = "gemini-1.5-flash";
        sessions().put(m_kept);
        // The times are 45 minutes apart but on either side of local midnight. At UTC+1 both fall
        // on 1 March in UTC, so grouping by UTC day would merge what the tests expect as two
        // ledger entries.
        const QDateTime day1(QDate(2026, 3, 1), QTime(23, 30));
        const QDateTime day2(QDate(2026, 3, 2), QTime(0, 15));
        addTo(m_doomed, "q1", 0.25, 10, day1);
        addTo(m_doomed, "a1", std::nullopt, std::nullopt, day1);
        addTo(m_doomed, "q2", 0.5, 20, day2);
        addTo(m_kept, "other", 1.0, 7, day1);
        // Belongs to no chat and costs 2.0, which brings the starting spend to 0.25 + 0.5 + 1.0 +
        // 2.0 = 3.75. Removing chats must leave it alone.
        ChatMessageEntity orphan = message("orphan");
        orphan.estimatedCost = 2.0;
        messages().put(orphan);
    }

    // Adds one message through the session and stores it at once. The session is taken by
    // reference, so the caller's object keeps the grown list and later tests can pick messages
    // from it by position.
    void addTo(ChatSessionEntity &session, const QString &text, std::optional<double> cost,
               std::optional<std::int64_t> tokens, const QDateTime &at)
    {
        ChatMessageEntity m = message(text);
        m.estimatedCost = cost;
        m.estimatedTokens = tokens;
        m.timestamp = at;
        session.messages.add(m);
        sessions().put(session);
    }

    // The quantity that removals must keep steady: what leaves the message sum has to turn up in
    // the ledger. A message counted in both, or in neither, changes this total.
    double totalSpend() { return messages().sumCost() + m_store->ledgerTotal(); }

    // Reads the keys of the session index straight from the LMDB file, past the store, so leftover
    // entries can't hide behind the store's own lookups. It closes and reopens the store on the
    // way, so box references taken earlier must not be used afterwards.
    std::vector<test::Bytes> indexKeys()
    {
        m_store.reset();
        std::vector<test::Bytes> keys;
        {
            // The raw view lives in its own scope and is closed before reopen() opens the folder
            // again.
            test::RawLmdb raw(m_dir.path());
            for (const auto &entry : raw.entries("ChatMessageEntity.sessionId"))
                keys.push_back(entry.first);
        }
        reopen();
        return keys;
    }

    ChatSessionEntity m_doomed;
    ChatSessionEntity m_kept;
};

// Removes the chat with three messages on two days and checks the places that must change
// together: the session, its messages, the index and the ledger.
TEST_F(RemovalTest, RemovingASessionTakesExactlyItsMessagesAndIndexAndKeepsTheSpend)
{
    const double before = totalSpend();
    QList<std::uint64_t> doomedIds;
    // The ids are collected while the messages exist; afterwards they are used to show that the
    // messages are gone and not merely unlinked.
    for (const ChatMessageEntity &m : m_doomed.messages)
        doomedIds.append(m.id);

    EXPECT_TRUE(m_store->removeSession(m_doomed.id));

    EXPECT_FALSE(sessions().get(m_doomed.id));
    EXPECT_TRUE(messages().getMany(doomedIds).isEmpty());
    // Two messages remain: the one in the kept chat and the one without a chat.
    EXPECT_EQ(messages().count(), 2u);
    EXPECT_EQ(contents(sessions().get(m_kept.id)->messages), QStringList{"other"});
    EXPECT_DOUBLE_EQ(totalSpend(), before);
    const std::vector<test::Bytes> keys = indexKeys();
    // A single key is left although two messages remain, because a message without a session has
    // no index entry.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], test::indexKey(m_kept.id, m_kept.messages.at(0).id));

    // One entry per local day, under the chat's provider and model.
    const QList<SpendLedgerEntity> ledger = m_store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 2);
    // The first day holds q1 with 0.25 and 10 tokens and a1 without figures. The second adds
    // nothing to cost or tokens but still counts as a message, hence 2.
    EXPECT_EQ(ledger[0].day, "2026-03-01");
    EXPECT_DOUBLE_EQ(ledger[0].cost, 0.25);
    EXPECT_EQ(ledger[0].tokens, 10);
    EXPECT_EQ(ledger[0].messages, 2);
    EXPECT_EQ(ledger[1].day, "2026-03-02");
    EXPECT_DOUBLE_EQ(ledger[1].cost, 0.5);
    for (const SpendLedgerEntity &entry : ledger) {
        EXPECT_EQ(entry.provider, "openai");
        EXPECT_EQ(entry.model, "gpt-4o-mini");
        EXPECT_EQ(entry.reason, QString(spendreason::deletedChat));
    }

    // Gone is gone; nothing else is touched by asking again.
    EXPECT_FALSE(m_store->removeSession(m_doomed.id));
    EXPECT_FALSE(m_store->removeSession(0));
    EXPECT_DOUBLE_EQ(totalSpend(), before);
    // Ids are never reused for a new chat.
    EXPECT_GT(storedSession("new").id, m_kept.id);
}

// Entries are shared between removals that agree on day, provider, model and reason. The second
// chat has the same model and a message on the second day, so no third entry appears.
TEST_F(RemovalTest, LaterRemovalsAddToTheSameLedgerEntry)
{
    ChatSessionEntity again = storedSession("same model, same day");
    addTo(again, "q", 0.125, 3, QDateTime(QDate(2026, 3, 2), QTime(12, 0)));
    ASSERT_TRUE(m_store->removeSession(m_doomed.id));
    ASSERT_TRUE(m_store->removeSession(again.id));
    reopen();
    const QList<SpendLedgerEntity> ledger = m_store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 2);
    // The second day now holds 0.5 + 0.125 = 0.625 and 20 + 3 = 23 tokens from two messages. It is
    // the second entry because the first removal created the entries in order of day.
    EXPECT_DOUBLE_EQ(ledger[1].cost, 0.625);
    EXPECT_EQ(ledger[1].tokens, 23);
    EXPECT_EQ(ledger[1].messages, 2);
}

TEST_F(RemovalTest, RemovingOneMessageFoldsItUnderItsReason)
{
    const double before = totalSpend();
    // Position 2 is "q2", the message with a cost of 0.5 and 20 tokens; removeMessage takes
    // whatever message the id names, whatever its role.
    const std::uint64_t answer = m_doomed.messages.at(2).id;
    // The caller gives the reason, and it is stored with the ledger entry. The repeated call finds
    // no message and returns false, so the cost is booked once.
    EXPECT_TRUE(m_store->removeMessage(answer, spendreason::replacedAnswer));
    EXPECT_FALSE(m_store->removeMessage(answer, spendreason::replacedAnswer));

    EXPECT_EQ(contents(sessions().get(m_doomed.id)->messages), (QStringList{"q1", "a1"}));
    EXPECT_DOUBLE_EQ(totalSpend(), before);
    const QList<SpendLedgerEntity> ledger = m_store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger[0].reason, QString(spendreason::replacedAnswer));
    EXPECT_DOUBLE_EQ(ledger[0].cost, 0.5);
    // Four messages were linked to a chat at the start, so one removal leaves three index entries.
    EXPECT_EQ(indexKeys().size(), 3u);
}

// The ledger follows the same rule as the cost sum: billed figures replace the estimate. The entry
// must show 0.4 and 50 tokens, not 0.1 and 5; with the estimate, the total would drop by 0.3 on
// removal.
TEST_F(RemovalTest, TheLedgerKeepsWhatTheServiceBilledOverTheEstimate)
{
    ChatSessionEntity billed = storedSession("billed");
    ChatMessageEntity answer = message("answer");
    answer.estimatedCost = 0.1;
    answer.estimatedTokens = 5;
    answer.billedCost = 0.4;
    answer.billedTokens = 50;
    billed.messages.add(answer);
    sessions().put(billed);
    // Taken after the chat is stored, so it already contains the billed 0.4.
    const double before = totalSpend();

    ASSERT_TRUE(m_store->removeSession(billed.id));

    EXPECT_DOUBLE_EQ(totalSpend(), before);
    const QList<SpendLedgerEntity> ledger = m_store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_DOUBLE_EQ(ledger[0].cost, 0.4);
    EXPECT_EQ(ledger[0].tokens, 50);
}

// replaceAnswer removes the old answer and overwrites the question in one go. Both had already
// cost money, so the question's earlier figures go to the ledger too before its new ones are
// stored.
TEST_F(RemovalTest, ReplacingAnAnswerKeepsTheFirstSendingsSpendAndRewritesTheQuestion)
{
    ChatSessionEntity chat = storedSession("asked again");
    ChatMessageEntity question = message("q");
    question.estimatedCost = 0.1;
    question.estimatedTokens = 2;
    question.billedCost = 0.3;
    question.billedTokens = 30;
    ChatMessageEntity answer = message("a");
    answer.role = QStringLiteral("assistant");
    answer.estimatedCost = 0.2;
    answer.billedCost = 0.6;
    answer.billedTokens = 60;
    chat.messages.add(question);
    chat.messages.add(answer);
    sessions().put(chat);
    const std::uint64_t questionId = chat.messages.at(0).id;
    const std::uint64_t answerId = chat.messages.at(1).id;
    const double before = totalSpend();
    // indexKeys() closes and reopens the store, so the question is read from the store after this
    // line.
    const std::size_t indexed = indexKeys().size();

    // Gone or unknown messages change nothing.
    ChatMessageEntity resent = *messages().get(questionId);
    // Stands for the second sending: a new estimate and no billed figures yet, so the stored
    // question counts at 0.15 from now on.
    resent.estimatedCost = 0.15;
    resent.billedCost.reset();
    resent.billedTokens.reset();
    ChatMessageEntity stranger = resent;
    stranger.id = answerId + 1000;
    // Each call has one valid id and one unknown one. Both must be refused without doing half the
    // work, which the unchanged total confirms.
    EXPECT_FALSE(m_store->replaceAnswer(answerId, stranger));
    EXPECT_FALSE(m_store->replaceAnswer(answerId + 1000, resent));
    EXPECT_DOUBLE_EQ(totalSpend(), before);

    EXPECT_TRUE(m_store->replaceAnswer(answerId, resent));
    // The answer is gone after the first call, so a repetition is refused and the question's
    // figures are not booked again.
    EXPECT_FALSE(m_store->replaceAnswer(answerId, resent));

    // The first sending and the old answer stay spent as billed; the question now holds the new
    // sending's figures.
    EXPECT_DOUBLE_EQ(totalSpend(), before + 0.15);
    const QList<ChatMessageEntity> left = sessions().get(chat.id)->messages.toList();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.at(0).id, questionId);
    EXPECT_EQ(left.at(0).estimatedCost, 0.15);
    EXPECT_FALSE(left.at(0).billedCost);
    EXPECT_FALSE(messages().get(answerId));
    EXPECT_EQ(indexKeys().size(), indexed - 1);
    const QList<SpendLedgerEntity> ledger = m_store->box<SpendLedgerEntity>().getAll();
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_EQ(ledger[0].reason, QString(spendreason::replacedAnswer));
    // 0.3 for the first sending plus 0.6 for the answer, with 30 + 60 = 90 tokens. The message
    // count is 1 because just the answer was removed.
    EXPECT_DOUBLE_EQ(ledger[0].cost, 0.9);
    EXPECT_EQ(ledger[0].tokens, 90);
    EXPECT_EQ(ledger[0].messages, 1) << "the question is still stored";
}

TEST(StoreUpgradeTest, StoreWrittenBeforeTheLedgerOpensUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ObjectBoxModel older = ObjectBoxModel::compiled();
    // The ledger entity is taken out before lastEntityId is set from the last one left, so that
    // the two agree.
    std::erase_if(older.entities,
                  [](const ObjectBoxEntity &e) { return e.name == "SpendLedgerEntity"; });
    older.lastEntityId = older.entities.back().id;
    StoreOptions options;
    options.model = &older;
    std::uint64_t id = 0;
    {
        auto store = ObjectBoxStore::openStore(dir.path(), options);
        ChatSessionEntity session;
        session.title = QStringLiteral("from before");
        ChatMessageEntity hello;
        hello.content = QStringLiteral("hello");
        hello.role = QStringLiteral("user");
        hello.estimatedCost = 0.5;
        session.messages.add(hello);
        id = store->box<ChatSessionEntity>().put(session);
    }
    auto store = ObjectBoxStore::openStore(dir.path());
    ASSERT_EQ(store->box<ChatSessionEntity>().get(id)->messages.size(), 1);
    EXPECT_EQ(store->box<ChatSessionEntity>().get(id)->messages.at(0).content, "hello");
    EXPECT_TRUE(store->box<SpendLedgerEntity>().getAll().isEmpty());
    // Reading is not the whole test: the removal has to create an entry in a ledger that the file
    // did not have when it was written. The message had just an estimate, so 0.5 is booked.
    EXPECT_TRUE(store->removeSession(id));
    EXPECT_DOUBLE_EQ(store->ledgerTotal(), 0.5);
}

// Checks the per-chat model settings in three states: set, never set, and set and then cleared. A
// temperature of 0.0 is a choice and has to stay different from no temperature at all.
TEST_F(StoreTest, ChatSettingsRoundTripAndAZeroStaysApartFromUnset)
{
    ChatSessionEntity set = storedSession();
    set.systemPrompt = QStringLiteral(u"Réponds en français.\nBe brief.");
    set.temperature = 0.0; // a real setting, not "the service's default"
    set.topP = 0.25;
    set.maxOutputTokens = 4096;
    set.reasoningEffort = QStringLiteral("high");
    sessions().put(set);
    // Left without settings on purpose, as the counterpart whose fields must all read back as
    // absent or empty.
    const ChatSessionEntity plain = storedSession(QStringLiteral("plain"));
    AppSettingsEntity defaults;
    defaults.defaultSystemPrompt = QStringLiteral("You are terse.");
    settings().put(defaults);
    reopen();

    const ChatSessionEntity read = *sessions().get(set.id);
    EXPECT_EQ(read.systemPrompt, set.systemPrompt);
    EXPECT_EQ(read.temperature, std::optional<double>(0.0));
    EXPECT_EQ(read.topP, std::optional<double>(0.25));
    EXPECT_EQ(read.maxOutputTokens, std::optional<std::int64_t>(4096));
    EXPECT_EQ(read.reasoningEffort, QStringLiteral("high"));
    const ChatSessionEntity readPlain = *sessions().get(plain.id);
    EXPECT_TRUE(readPlain.systemPrompt.isEmpty());
    EXPECT_FALSE(readPlain.temperature);
    EXPECT_FALSE(readPlain.topP);
    EXPECT_FALSE(readPlain.maxOutputTokens);
    EXPECT_TRUE(readPlain.reasoningEffort.isEmpty());
    EXPECT_EQ(settings().getAll().at(0).defaultSystemPrompt, QStringLiteral("You are terse."));

    // Cleared again, the settings are gone, not stored as zeros.
    ChatSessionEntity cleared = read;
    // reset() makes the value absent, which is not the same as assigning 0.0. top-p is left alone
    // and checked at the end, so clearing one setting must not take its neighbours along.
    cleared.temperature.reset();
    cleared.systemPrompt.clear();
    sessions().put(cleared);
    reopen();
    EXPECT_FALSE(sessions().get(set.id)->temperature);
    EXPECT_TRUE(sessions().get(set.id)->systemPrompt.isEmpty());
    EXPECT_EQ(sessions().get(set.id)->topP, std::optional<double>(0.25));
}

TEST(StoreUpgradeTest, StoreWrittenBeforeChatSettingsOpensUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The model as it was before chats had a system prompt and model settings.
    ObjectBoxModel older = ObjectBoxModel::compiled();
    for (ObjectBoxEntity &entity : older.entities) {
        if (entity.name == "ChatSessionEntity" || entity.name == "AppSettingsEntity") {
            // Keeps the first five properties of both entities. The title, provider and model of a
            // chat and the budget and Gemini address of the settings have to be among them, since
            // they are written with this model and compared afterwards.
            entity.properties.resize(5);
            entity.lastPropertyId = entity.properties.back().id;
        }
    }
    StoreOptions options;
    options.model = &older;
    std::uint64_t id = 0;
    {
        auto store = ObjectBoxStore::openStore(dir.path(), options);
        ChatSessionEntity session;
        session.title = QStringLiteral("from before");
        session.selectedProvider = QStringLiteral("openai");
        session.selectedModel = QStringLiteral("gpt-4o");
        ChatMessageEntity hello;
        hello.content = QStringLiteral("hello");
        hello.role = QStringLiteral("user");
        session.messages.add(hello);
        id = store->box<ChatSessionEntity>().put(session);
        AppSettingsEntity budget;
        budget.budgetLimit = 12.0;
        budget.geminiBaseUrl = QStringLiteral("https://proxy.example");
        store->box<AppSettingsEntity>().put(budget);
    }
    {
        auto store = ObjectBoxStore::openStore(dir.path());
        const ChatSessionEntity read = *store->box<ChatSessionEntity>().get(id);
        EXPECT_EQ(read.title, QStringLiteral("from before"));
        EXPECT_EQ(read.selectedModel, QStringLiteral("gpt-4o"));
        ASSERT_EQ(read.messages.size(), 1);
        EXPECT_EQ(read.messages.at(0).content, "hello");
        EXPECT_TRUE(read.systemPrompt.isEmpty());
        EXPECT_FALSE(read.temperature);
        EXPECT_FALSE(read.maxOutputTokens);
        const AppSettingsEntity settings = store->box<AppSettingsEntity>().getAll().at(0);
        EXPECT_EQ(settings.budgetLimit, 12.0);
        EXPECT_EQ(settings.geminiBaseUrl, QStringLiteral("https://proxy.example"));
        EXPECT_TRUE(settings.defaultSystemPrompt.isEmpty());
        // The copy carries no new messages. Putting it stores the system prompt, and the last
        // check shows that the chat still has its one message, neither lost nor doubled.
        ChatSessionEntity later = read;
        later.systemPrompt = QStringLiteral("Now with instructions.");
        store->box<ChatSessionEntity>().put(later);
    }
    auto store = ObjectBoxStore::openStore(dir.path());
    EXPECT_EQ(store->box<ChatSessionEntity>().get(id)->systemPrompt,
              QStringLiteral("Now with instructions."));
    EXPECT_EQ(store->box<ChatSessionEntity>().get(id)->messages.size(), 1);
}

// --- growth -------------------------------------------------------------------------------------

TEST_F(StoreTest, FullMapGrowsAndKeepsEveryWrite)
{
    StoreOptions small;
    small.initialMapSize = 64 * 1024;
    reopen(small);
    ChatSessionEntity session = storedSession();
    const QString text(8000, QLatin1Char('m'));
    constexpr int count = 200; // about 1.6 MB of text in a 64 KB map
    for (int i = 0; i < count; ++i) {
        // The number at the end makes each text different, so a lost, repeated or swapped message
        // shows up in the comparison. Each round has one new message to store.
        session.messages.add(message(text + QString::number(i)));
        sessions().put(session);
        ASSERT_EQ(session.messages.at(i).content, text + QString::number(i));
    }
    // Opens with the small size again although the file has long outgrown 64 KB; the setting is a
    // starting size and must not keep existing data from being read.
    reopen(small);
    const ChatSessionEntity read = *sessions().get(session.id);
    ASSERT_EQ(read.messages.size(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(read.messages.at(i).content, text + QString::number(i));
}

// Lets the data file run out of room during a put. The error must be the specific one for a full
// store, the data from before must survive, and the same write must work once there is room.
TEST_F(StoreTest, AWriteWithoutRoomIsAFullDiskAndLosesNothing)
{
    struct Case
    {
        const char *name;
        qint64 room;
    };
    // A write past the limit fails outright; one across it is cut short, which LMDB reports as an
    // I/O error, as it does when a disk fills up in the middle of a commit.
    const QList<Case> cases = {{"no room at all", 0}, {"room for part of the write", 64 * 1024}};
    // 3 MiB of text is far more than the 64 KB of room in the second case, so neither case can
    // hold the message.
    const QString big(3 * 1024 * 1024, QLatin1Char('b'));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatSessionEntity session = storedSession();
        session.messages.add(message(QStringLiteral("kept")));
        sessions().put(session);
        // The oversized message goes into a copy, so the session variable still stands for what
        // was stored successfully.
        ChatSessionEntity grown = session;
        grown.messages.add(message(big));
        {
            // The braces end the limit's lifetime before the store is reopened and written to
            // again.
            const test::FileSizeLimit limit(m_dir.filePath(QStringLiteral("data.mdb")), c.room);
            try {
                sessions().put(grown);
                ADD_FAILURE() << "the put succeeded";
            } catch (const StoreFullError &error) {
                // Compares the beginning of the message only; what follows depends on the size of
                // the file at that moment.
                EXPECT_TRUE(QString::fromUtf8(error.what())
                                    .startsWith(u"the disk is full (the data file may not grow "
                                                u"past "))
                        << error.what();
            }
        }
        // Checks the files and not the state in memory: after the failed write a fresh open must
        // find the session with its earlier message and no trace of the large one.
        reopen();
        EXPECT_EQ(contents(sessions().get(session.id)->messages), QStringList{"kept"});
        ChatSessionEntity again = *sessions().get(session.id);
        again.messages.add(message(big));
        // The same large message again, now without the limit. It shows that the failure left the
        // store able to write.
        sessions().put(again);
        EXPECT_EQ(sessions().get(session.id)->messages.size(), 2);
    }
}

} // namespace

// The write count the window compares to see whether the command line changed anything: reads
// leave it, every kind of write moves it, and a store opened again (or for reading only) goes on
// from where the files are.
TEST_F(StoreTest, TheWriteCountMovesWithWritesOnlyAndSurvivesAReopen)
{
    // Taken as a baseline instead of expecting 0, because opening a new store in SetUp may already
    // have written to it.
    const std::uint64_t start = m_store->lastWriteId();
    const ChatSessionEntity session = storedSession();
    const std::uint64_t afterPut = m_store->lastWriteId();
    EXPECT_GT(afterPut, start);

    // Covers reading a whole box, a single record, and a box without records. The casts mark the
    // results as dropped on purpose.
    static_cast<void>(sessions().getAll());
    static_cast<void>(sessions().get(session.id));
    static_cast<void>(settings().getAll());
    EXPECT_EQ(m_store->lastWriteId(), afterPut);

    ASSERT_TRUE(m_store->removeSession(session.id));
    const std::uint64_t afterRemove = m_store->lastWriteId();
    EXPECT_GT(afterRemove, afterPut);

    reopen();
    // The number comes from the files, so it doesn't restart with the program. It also shows that
    // opening with an unchanged model writes nothing.
    EXPECT_EQ(m_store->lastWriteId(), afterRemove);
    StoreOptions readOnly;
    readOnly.readOnly = true;
    // A store opened for reading only must report the same number, so a reader can compare it with
    // one noted by a store that writes.
    reopen(readOnly);
    EXPECT_EQ(m_store->lastWriteId(), afterRemove);
}
