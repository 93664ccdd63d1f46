#include "infrastructure/storage/objectbox_store.h"
#include "presentation/bridge/model_price_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

class ModelPriceControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = ObjectBoxStore::openStore(m_dir.path());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ObjectBoxStore> m_store;
};

TEST_F(ModelPriceControllerTest, PricesTypedInTheCardAreCheckedThenKept)
{
    ModelPriceController prices(*m_store);
    QSignalSpy changed(&prices, &ModelPriceController::pricesChanged);
    const struct
    {
        const char *model;
        const char *input;
        const char *output;
        bool stored;
    } cases[] = {
            {"gpt-4o", "2.50", "10", true}, {" lab-model ", "$ 0.1", " 0 ", true},
            {"gpt-4o", "3", "12", true}, // replaces the first
            {"", "1", "1", false},          {"gpt-x", "-1", "1", false},
            {"gpt-x", "1", "", false},      {"gpt-x", "1,5", "2", false},
            {"gpt-x", "inf", "2", false},   {"gpt-x", "nan", "2", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model + std::string(" ") + c.input + " " + c.output);
        const QString problem
                = prices.setPrice(QStringLiteral("openai"), QString::fromUtf8(c.model),
                                  QString::fromUtf8(c.input), QString::fromUtf8(c.output));
        EXPECT_EQ(problem.isEmpty(), c.stored) << problem.toStdString();
    }
    EXPECT_EQ(changed.count(), 3);

    // Kept in the store: a new facade (a new run) lists them, sorted, with the replaced price.
    ModelPriceController again(*m_store);
    ModelPriceListModel *rows = again.userPrices();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(0), ModelPriceListModel::ModelRole), "gpt-4o");
    EXPECT_EQ(rows->data(rows->index(0), ModelPriceListModel::InputPriceRole).toDouble(), 3.0);
    EXPECT_EQ(rows->data(rows->index(1), ModelPriceListModel::ModelRole), "lab-model");
    EXPECT_EQ(rows->data(rows->index(1), ModelPriceListModel::OutputPriceRole).toDouble(), 0.0);

    EXPECT_TRUE(again.removePrice(QStringLiteral("openai"), QStringLiteral("gpt-4o")));
    EXPECT_FALSE(again.removePrice(QStringLiteral("openai"), QStringLiteral("gpt-4o")));
    EXPECT_EQ(again.userPrices()->rowCount(), 1);
    EXPECT_EQ(again.priceOf(QStringLiteral("openai"), QStringLiteral("gpt-4o"))
                      .value(QStringLiteral("source")),
              "list");
}

TEST_F(ModelPriceControllerTest, NotesSayHowAModelWithoutAPriceIsCounted)
{
    ModelPriceController prices(*m_store);
    const struct
    {
        const char *provider;
        const char *model;
        const char *note;
    } cases[] = {
            {"openai", "gpt-4o-2024-08-06", ""},
            {"gemini", "gemini-2.5-flash-preview-05-20", ""},
            {"openai", "gpt-9-turbo",
             "no price: its costs are not counted until you set one in Settings"},
            {"custom:lab", "llama-3",
             "no price set: costs count as $0 until you set one in Settings"},
            {"openai", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(prices.priceNote(QString::fromUtf8(c.provider), QString::fromUtf8(c.model)),
                  QString::fromUtf8(c.note))
                << c.provider << " " << c.model;
    }
    const int before = prices.revision();
    ASSERT_EQ(prices.setPrice(QStringLiteral("openai"), QStringLiteral("gpt-9-turbo"),
                              QStringLiteral("1"), QStringLiteral("4")),
              QString());
    EXPECT_GT(prices.revision(), before);
    EXPECT_EQ(prices.priceNote(QStringLiteral("openai"), QStringLiteral("gpt-9-turbo")), QString());
    const QVariantMap price
            = prices.priceOf(QStringLiteral("openai"), QStringLiteral("gpt-9-turbo"));
    EXPECT_EQ(price.value(QStringLiteral("source")), "user");
    EXPECT_EQ(price.value(QStringLiteral("output")).toDouble(), 4.0);
    EXPECT_TRUE(prices.providerIds().contains(QStringLiteral("openai")));
}

TEST_F(ModelPriceControllerTest, EndpointsAreListedByNameStartFreeAndTakeTheUsersPrices)
{
    CustomEndpointEntity box{0,
                             {},
                             QStringLiteral("Box under the desk"),
                             QStringLiteral("http://127.0.0.1:11434"),
                             false};
    m_store->box<CustomEndpointEntity>().put(box);
    ModelPriceController prices(*m_store);
    const QString endpoint = box.providerId;
    ASSERT_FALSE(endpoint.isEmpty());
    EXPECT_EQ(prices.providerIds(),
              (QStringList{QStringLiteral("openai"), QStringLiteral("gemini"),
                           QStringLiteral("anthropic"), endpoint}));
    EXPECT_EQ(prices.providerName(endpoint), QStringLiteral("Box under the desk"));
    EXPECT_EQ(prices.providerName(QStringLiteral("openai")), QStringLiteral("OPENAI"));
    const QVariantMap fourth = prices.providers().at(3).toMap();
    EXPECT_EQ(fourth.value(QStringLiteral("id")), endpoint);
    EXPECT_EQ(fourth.value(QStringLiteral("name")), QStringLiteral("Box under the desk"));

    // Free until priced, even for a model id a built-in service lists.
    for (const char *model : {"llama3", "gpt-4o"}) {
        const QVariantMap price = prices.priceOf(endpoint, QString::fromLatin1(model));
        EXPECT_EQ(price.value(QStringLiteral("source")), "default") << model;
        EXPECT_EQ(price.value(QStringLiteral("input")).toDouble(), 0.0) << model;
        EXPECT_EQ(price.value(QStringLiteral("output")).toDouble(), 0.0) << model;
    }
    ASSERT_EQ(prices.setPrice(endpoint, QStringLiteral("llama3"), QStringLiteral("0.2"),
                              QStringLiteral("0.6")),
              QString());
    const QVariantMap priced = prices.priceOf(endpoint, QStringLiteral("llama3-v2"));
    EXPECT_EQ(priced.value(QStringLiteral("source")), "user");
    EXPECT_EQ(priced.value(QStringLiteral("output")).toDouble(), 0.6);
    EXPECT_EQ(prices.priceNote(endpoint, QStringLiteral("llama3")), QString());
    // The same model id elsewhere keeps its own price.
    EXPECT_EQ(prices.priceOf(QStringLiteral("openai"), QStringLiteral("llama3"))
                      .value(QStringLiteral("source")),
              "unknown");

    // Endpoints added or removed while the card is open show after a refresh; a removed one
    // that still has a price stays listed by its id, so the price can be removed.
    QSignalSpy changed(&prices, &ModelPriceController::pricesChanged);
    CustomEndpointEntity gateway{
            0, {}, QStringLiteral("Gateway"), QStringLiteral("https://gw.example"), true};
    m_store->box<CustomEndpointEntity>().put(gateway);
    ASSERT_TRUE(m_store->box<CustomEndpointEntity>().remove(box.id));
    prices.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(prices.providerIds(),
              (QStringList{QStringLiteral("openai"), QStringLiteral("gemini"),
                           QStringLiteral("anthropic"), gateway.providerId, endpoint}));
    EXPECT_EQ(prices.providerName(gateway.providerId), QStringLiteral("Gateway"));
    EXPECT_EQ(prices.providerName(endpoint), endpoint);
    prices.refresh();
    EXPECT_EQ(changed.count(), 1) << "nothing changed, nothing to redraw";
}

TEST(ModelPriceFormat, PerMillionPricesKeepTheirDigits)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {{0, "$0.00"},        {2.5, "$2.50"},   {10, "$10.00"}, {0.075, "$0.075"},
                 {0.0375, "$0.0375"}, {150, "$150.00"}, {0.15, "$0.15"}};
    for (const auto &c : cases)
        EXPECT_EQ(ModelPriceController::formatPrice(c.value), QString::fromUtf8(c.text)) << c.value;
}

} // namespace
} // namespace orvanto
