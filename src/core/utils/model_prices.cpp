#include "core/utils/model_prices.h"

#include <cstdint>
#include <iterator>
#include <optional>

namespace orvanto {

namespace {

const QString openAi = QStringLiteral("openai");
const QString gemini = QStringLiteral("gemini");
const QString anthropic = QStringLiteral("anthropic");

constexpr double none = -1.0; // no cache price listed
// The services' own price page; the figures of the OpenAI rows were read there.
constexpr const char16_t *openAiPrices = u"https://developers.openai.com/api/docs/pricing";
// Google's page could not be read here; the Gemini rows carry figures that independent copies of
// it agree on (and no cache price, which they do not agree on).
constexpr const char16_t *geminiPrices
        = u"https://ai.google.dev/gemini-api/docs/pricing (as quoted by deploybase.ai and "
          u"hivebook.wiki, 2026)";

// Anthropic's own price page; the rows of the older models carry the figures read there.
constexpr const char16_t *anthropicPrices = u"https://docs.claude.com/en/docs/about-claude/pricing";
// The newest models' figures, as independent copies of that page agree on them (the cache prices
// follow the page's own rule: writes 1.25 and reads 0.1 times the input price).
constexpr const char16_t *anthropicQuotedPrices
        = u"https://docs.claude.com/en/docs/about-claude/pricing (as quoted by apidog.com, "
          u"deploybase.ai and electronhub.ai, 2026)";

struct ListRow
{
    const QString &provider;
    const char16_t *model;
    double input;       // per million tokens
    double cachedInput; // per million tokens; `none` when the model has no cache price
    double output;      // per million tokens
    // Prompts of more than `longAbove` tokens are billed at the three prices after it.
    std::int64_t longAbove = 0;
    double longInput = 0.0;
    double longCachedInput = none;
    double longOutput = 0.0;
};

// Text tokens, standard tier. A model whose figures the price pages do not confirm has no row:
// it stays unpriced rather than priced at a guess.
const ListRow listRows[] = {
        {openAi, u"gpt-5.5", 5.00, 0.50, 30.00, 272'000, 10.00, 1.00, 45.00},
        {openAi, u"gpt-5.5-pro", 30.00, none, 180.00, 272'000, 60.00, none, 270.00},
        {openAi, u"gpt-5.4", 2.50, 0.25, 15.00, 272'000, 5.00, 0.50, 22.50},
        {openAi, u"gpt-5.4-pro", 30.00, none, 180.00, 272'000, 60.00, none, 270.00},
        {openAi, u"gpt-5.4-mini", 0.75, 0.075, 4.50},
        {openAi, u"gpt-5.4-nano", 0.20, 0.02, 1.25},
        {openAi, u"gpt-5.2", 1.75, 0.175, 14.00},
        {openAi, u"gpt-5.2-pro", 21.00, none, 168.00},
        {openAi, u"gpt-5.1", 1.25, 0.125, 10.00},
        {openAi, u"gpt-5", 1.25, 0.125, 10.00},
        {openAi, u"gpt-5-mini", 0.25, 0.025, 2.00},
        {openAi, u"gpt-5-nano", 0.05, 0.005, 0.40},
        {openAi, u"gpt-5-pro", 15.00, none, 120.00},
        {openAi, u"gpt-4.1", 2.00, 0.50, 8.00},
        {openAi, u"gpt-4.1-mini", 0.40, 0.10, 1.60},
        {openAi, u"gpt-4.1-nano", 0.10, 0.025, 0.40},
        {openAi, u"gpt-4o", 2.50, 1.25, 10.00},
        {openAi, u"gpt-4o-2024-05-13", 5.00, none, 15.00},
        {openAi, u"gpt-4o-mini", 0.15, 0.075, 0.60},
        {openAi, u"o1", 15.00, 7.50, 60.00},
        {openAi, u"o1-pro", 150.00, none, 600.00},
        {openAi, u"o3", 2.00, 0.50, 8.00},
        {openAi, u"o3-mini", 1.10, 0.55, 4.40},
        {openAi, u"o3-pro", 20.00, none, 80.00},
        {openAi, u"o4-mini", 1.10, 0.275, 4.40},
        {openAi, u"gpt-4-turbo", 10.00, none, 30.00},
        {openAi, u"gpt-4", 30.00, none, 60.00},
        {openAi, u"gpt-3.5-turbo", 0.50, none, 1.50},
        {openAi, u"gpt-3.5-turbo-1106", 1.00, none, 2.00},

        {gemini, u"gemini-3-pro-preview", 2.00, none, 12.00, 200'000, 4.00, none, 18.00},
        {gemini, u"gemini-2.5-pro", 1.25, none, 10.00, 200'000, 2.50, none, 15.00},
        {gemini, u"gemini-2.5-flash", 0.30, none, 2.50},
        {gemini, u"gemini-2.5-flash-lite", 0.10, none, 0.40},
};

// A model billed for writing to its prompt cache as well as for reading from it (5-minute cache
// entries, the only kind this program asks for).
struct CacheRow
{
    const char16_t *model;
    double input;      // per million tokens
    double cacheRead;  // per million tokens
    double cacheWrite; // per million tokens
    double output;     // per million tokens
    // Prompts of more than `longAbove` tokens are billed at the four prices after it.
    std::int64_t longAbove = 0;
    double longInput = 0.0;
    double longCacheRead = 0.0;
    double longCacheWrite = 0.0;
    double longOutput = 0.0;
};

// Claude models of the current generations, by the ids the models endpoint lists and the aliases
// the service accepts. Rows are per model, never per family: a new model stays unpriced until its
// row is here, however alike its name.
const CacheRow anthropicQuotedRows[] = {
        {u"claude-opus-4-6", 5.00, 0.50, 6.25, 25.00},
        {u"claude-sonnet-4-6", 3.00, 0.30, 3.75, 15.00},
};

const CacheRow anthropicRows[] = {
        {u"claude-opus-4-5", 5.00, 0.50, 6.25, 25.00},
        {u"claude-opus-4-1", 15.00, 1.50, 18.75, 75.00},
        {u"claude-opus-4-20250514", 15.00, 1.50, 18.75, 75.00},
        {u"claude-opus-4-0", 15.00, 1.50, 18.75, 75.00},
        {u"claude-sonnet-4-5", 3.00, 0.30, 3.75, 15.00, 200'000, 6.00, 0.60, 7.50, 22.50},
        {u"claude-sonnet-4-20250514", 3.00, 0.30, 3.75, 15.00, 200'000, 6.00, 0.60, 7.50, 22.50},
        {u"claude-sonnet-4-0", 3.00, 0.30, 3.75, 15.00, 200'000, 6.00, 0.60, 7.50, 22.50},
        {u"claude-3-7-sonnet", 3.00, 0.30, 3.75, 15.00},
        {u"claude-haiku-4-5", 1.00, 0.10, 1.25, 5.00},
        {u"claude-3-5-haiku", 0.80, 0.08, 1.00, 4.00},
        {u"claude-3-haiku", 0.25, 0.03, 0.30, 1.25},
};

std::optional<double> optionalPrice(double price)
{
    return price < 0.0 ? std::nullopt : std::optional<double>(price);
}

QList<ModelPriceRow> buildListPrices()
{
    QList<ModelPriceRow> rows;
    rows.reserve(qsizetype(std::size(listRows) + std::size(anthropicQuotedRows)
                           + std::size(anthropicRows)));
    for (const ListRow &row : listRows) {
        ModelPriceRow entry{
                row.provider,
                QString::fromUtf16(row.model),
                {row.input, row.output, optionalPrice(row.cachedInput)},
                std::nullopt,
                QString::fromUtf16(&row.provider == &openAi ? openAiPrices : geminiPrices)};
        if (row.longAbove > 0)
            entry.longPrompt = LongPromptTier{
                    row.longAbove,
                    {row.longInput, row.longOutput, optionalPrice(row.longCachedInput)}};
        rows.append(std::move(entry));
    }
    const auto addCacheRow = [&rows](const CacheRow &row, const char16_t *source) {
        ModelPriceRow entry{anthropic,
                            QString::fromUtf16(row.model),
                            {row.input, row.output, row.cacheRead, row.cacheWrite},
                            std::nullopt,
                            QString::fromUtf16(source)};
        if (row.longAbove > 0)
            entry.longPrompt = LongPromptTier{
                    row.longAbove,
                    {row.longInput, row.longOutput, row.longCacheRead, row.longCacheWrite}};
        rows.append(std::move(entry));
    };
    for (const CacheRow &row : anthropicQuotedRows)
        addCacheRow(row, anthropicQuotedPrices);
    for (const CacheRow &row : anthropicRows)
        addCacheRow(row, anthropicPrices);
    return rows;
}

// Judges one dash-separated piece of a model id: "001", "v2" and "1.5" pass. "mini" and "8b" do
// not, which keeps differently priced siblings from passing as versions of a shorter id.
bool isVersionPart(QStringView part)
{
    if (part.isEmpty())
        return false;
    if (part == u"latest" || part == u"preview" || part == u"exp")
        return true;
    // One leading "v" is dropped, so "v2" is judged as "2", while a bare "v" leaves nothing and is
    // refused.
    const QStringView digits = part.startsWith(u'v') ? part.sliced(1) : part;
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        if (!c.isDigit() && c != u'.')
            return false;
    }
    // The loop lets dots through, so the first character still has to be a digit: ".5" is refused
    // here.
    return digits.front().isDigit();
}

// The row of `rows` that prices `modelId` for `providerId` by exact id, or (unless exactOnly) the
// longest row of which it is a variant.
const ModelPriceRow *bestRow(const QList<ModelPriceRow> &rows, const QString &providerId,
                             const QString &modelId, bool exactOnly)
{
    const ModelPriceRow *best = nullptr;
    for (const ModelPriceRow &row : rows) {
        if (row.providerId != providerId)
            continue;
        // An exact row ends the search even when a variant was found before it. With duplicate ids
        // the first row wins.
        if (row.modelId == modelId)
            return &row;
        if (exactOnly || !PriceBook::isVariantOf(modelId, row.modelId))
            continue;
        // The longest base is the most specific one: "gpt-4o-2024-08-06-preview" is a variant of
        // both "gpt-4o" (5.00) and "gpt-4o-2024-08-06" (2.50), and gets 2.50.
        if (!best || row.modelId.size() > best->modelId.size())
            best = &row;
    }
    return exactOnly ? nullptr : best;
}

ResolvedPrice fromRow(const ModelPriceRow &row, PriceSource source)
{
    return {row.price.perThousand(), row.price, source, row.modelId, row.longPrompt};
}

} // namespace

PriceBook::PriceBook(QList<ModelPriceRow> userPrices) : m_userPrices(std::move(userPrices)) { }

const QList<ModelPriceRow> &PriceBook::listPrices()
{
    // Built once and kept until the program ends, so the row pointers taken from it during a
    // lookup stay valid.
    static const QList<ModelPriceRow> rows = buildListPrices();
    return rows;
}

bool PriceBook::isBuiltInProvider(const QString &providerId)
{
    return providerId == openAi || providerId == gemini || providerId == anthropic;
}

bool PriceBook::isVariantOf(QStringView modelId, QStringView baseId)
{
    // The size test comes first because it makes at() valid, and it asks for at least one
    // character after the dash: "gpt-4o-" is no variant of "gpt-4o".
    if (baseId.isEmpty() || modelId.size() <= baseId.size() + 1 || !modelId.startsWith(baseId)
        || modelId.at(baseId.size()) != u'-')
        return false;
    const QStringView rest = modelId.sliced(baseId.size() + 1);
    qsizetype start = 0;
    // With `<=` the loop also visits the empty part behind a trailing dash, so "2024-" is refused.
    // After the last part, start is one past the size and the loop ends.
    while (start <= rest.size()) {
        qsizetype end = rest.indexOf(u'-', start);
        if (end < 0)
            end = rest.size();
        if (!isVersionPart(rest.sliced(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

QString PriceBook::listPricesAsOf()
{
    return QStringLiteral("2027-01-03");
}

// Replaces an earlier default of the same provider. It takes effect in resolve() just for models
// that no user or list row matches.
void PriceBook::setProviderDefault(const QString &providerId, PerMillionPrice price)
{
    m_providerDefaults.insert(providerId, price);
}

ResolvedPrice PriceBook::resolve(const QString &providerId, const QString &modelId) const
{
    if (const ModelPriceRow *row = bestRow(m_userPrices, providerId, modelId, true))
        return fromRow(*row, PriceSource::User);
    if (const ModelPriceRow *row = bestRow(listPrices(), providerId, modelId, true))
        return fromRow(*row, PriceSource::List);

    const ModelPriceRow *user = bestRow(m_userPrices, providerId, modelId, false);
    const ModelPriceRow *list = bestRow(listPrices(), providerId, modelId, false);
    if (user && (!list || user->modelId.size() >= list->modelId.size()))
        return fromRow(*user, PriceSource::User);
    if (list)
        return fromRow(*list, PriceSource::List);

    if (const auto it = m_providerDefaults.constFind(providerId); it != m_providerDefaults.cend())
        return {it->perThousand(), *it, PriceSource::ProviderDefault, {}, std::nullopt};
    if (!isBuiltInProvider(providerId))
        return {ModelPricing{}, PerMillionPrice{}, PriceSource::ProviderDefault, {}, std::nullopt};
    return {ModelPricing{}, PerMillionPrice{}, PriceSource::Unpriced, {}, std::nullopt};
}

} // namespace orvanto
