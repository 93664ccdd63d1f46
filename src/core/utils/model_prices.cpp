/*
 * Turns a provider id and a model id into a price by matching them against the user's rows and a
 * built-in table of list prices. The table is converted once, on first use, into the same row type
 * the user's prices have, so one search serves both. That search takes an exact id, or else the
 * longest base id whose remaining dash-separated parts look like versions. Prices are kept per
 * million tokens and divided by 1,000 on the way out, because costs are computed per 1,000. A
 * resolved price is a copy, so it does not depend on the rows it came from.
 */
#include "core/utils/model_prices.h"

#include <iterator>
#include <optional>

namespace orvanto {

namespace {

// Compared exactly, case included, with the provider ids callers pass. The same constants fill the
// table and decide which providers count as built in, so another service needs both rows in the
// table and a place in isBuiltInProvider.
const QString openAi = QStringLiteral("openai");
const QString gemini = QStringLiteral("gemini");

struct ListRow
{
    const QString &provider;
    const char16_t *model;
    double input;  // per million tokens
    double output; // per million tokens
};

// Text tokens, standard tier, prompts up to 200,000 tokens where a service prices by length.
// The first five rows are the program's original table and keep their prices.
const ListRow listRows[] = {
        {openAi, u"gpt-4o", 5.00, 15.00},
        {openAi, u"gpt-4o-mini", 0.15, 0.60},
        {openAi, u"gpt-3.5-turbo", 0.50, 1.50},
        {gemini, u"gemini-1.5-pro", 3.50, 10.50},
        {gemini, u"gemini-1.5-flash", 0.075, 0.30},

        {openAi, u"gpt-4o-2024-05-13", 5.00, 15.00},
        {openAi, u"gpt-4o-2024-08-06", 2.50, 10.00},
        {openAi, u"gpt-4o-2024-11-20", 2.50, 10.00},
        {openAi, u"chatgpt-4o-latest", 5.00, 15.00},
        {openAi, u"gpt-4o-audio-preview", 2.50, 10.00},
        {openAi, u"gpt-4o-mini-audio-preview", 0.15, 0.60},
        {openAi, u"gpt-4o-search-preview", 2.50, 10.00},
        {openAi, u"gpt-4o-mini-search-preview", 0.15, 0.60},
        {openAi, u"gpt-audio", 2.50, 10.00},
        {openAi, u"gpt-4.1", 2.00, 8.00},
        {openAi, u"gpt-4.1-mini", 0.40, 1.60},
        {openAi, u"gpt-4.1-nano", 0.10, 0.40},
        {openAi, u"gpt-5", 1.25, 10.00},
        {openAi, u"gpt-5-mini", 0.25, 2.00},
        {openAi, u"gpt-5-nano", 0.05, 0.40},
        {openAi, u"gpt-5-chat-latest", 1.25, 10.00},
        {openAi, u"o1", 15.00, 60.00},
        {openAi, u"o1-mini", 1.10, 4.40},
        {openAi, u"o1-pro", 150.00, 600.00},
        {openAi, u"o3", 2.00, 8.00},
        {openAi, u"o3-mini", 1.10, 4.40},
        {openAi, u"o3-pro", 20.00, 80.00},
        {openAi, u"o3-deep-research", 10.00, 40.00},
        {openAi, u"o4-mini", 1.10, 4.40},
        {openAi, u"o4-mini-deep-research", 2.00, 8.00},
        {openAi, u"gpt-4-turbo", 10.00, 30.00},
        {openAi, u"gpt-4-0125-preview", 10.00, 30.00},
        {openAi, u"gpt-4-1106-preview", 10.00, 30.00},
        {openAi, u"gpt-4", 30.00, 60.00},
        {openAi, u"gpt-3.5-turbo-1106", 1.00, 2.00},
        {openAi, u"gpt-3.5-turbo-16k", 3.00, 4.00},
        {openAi, u"gpt-3.5-turbo-instruct", 1.50, 2.00},

        {gemini, u"gemini-1.5-flash-8b", 0.0375, 0.15},
        {gemini, u"gemini-2.0-flash", 0.10, 0.40},
        {gemini, u"gemini-2.0-flash-lite", 0.075, 0.30},
        {gemini, u"gemini-2.5-pro", 1.25, 10.00},
        {gemini, u"gemini-2.5-flash", 0.30, 2.50},
        {gemini, u"gemini-2.5-flash-lite", 0.10, 0.40},
        {gemini, u"gemini-3-pro-preview", 2.00, 12.00},
};

QList<ModelPriceRow> buildListPrices()
{
    QList<ModelPriceRow> rows;
    rows.reserve(std::size(listRows));
    for (const ListRow &row : listRows)
        rows.append({row.provider, QString::fromUtf16(row.model), {row.input, row.output}});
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
    return {row.price.perThousand(), row.price, source, row.modelId};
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
    return providerId == openAi || providerId == gemini;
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

// Unlike resolve(), this looks at neither the provider nor the user's prices. An exact id returns
// at once; otherwise the longest variant base is used.
std::optional<ModelPricing> PriceBook::listPricing(const QString &modelId)
{
    const ModelPriceRow *best = nullptr;
    for (const ModelPriceRow &row : listPrices()) {
        if (row.modelId == modelId)
            return row.price.perThousand();
        if (isVariantOf(modelId, row.modelId)
            && (!best || row.modelId.size() > best->modelId.size()))
            best = &row;
    }
    if (best)
        return best->price.perThousand();
    return std::nullopt;
}

// Replaces an earlier default of the same provider. It takes effect in resolve() just for models
// that no user or list row matches.
void PriceBook::setProviderDefault(const QString &providerId, PerMillionPrice price)
{
    m_providerDefaults.insert(providerId, price);
}

ResolvedPrice PriceBook::resolve(const QString &providerId, const QString &modelId) const
{
    // Both exact searches run before any variant search, so a user price for "gpt-4o" does not
    // change "gpt-4o-2024-08-06", which has a list row of its own.
    if (const ModelPriceRow *row = bestRow(m_userPrices, providerId, modelId, true))
        return fromRow(*row, PriceSource::User);
    if (const ModelPriceRow *row = bestRow(listPrices(), providerId, modelId, true))
        return fromRow(*row, PriceSource::List);

    const ModelPriceRow *user = bestRow(m_userPrices, providerId, modelId, false);
    const ModelPriceRow *list = bestRow(listPrices(), providerId, modelId, false);
    // On equal length the user's row wins: "gpt-4o-2024-12-01" matches "gpt-4o" in both lists and
    // takes the user's price.
    if (user && (!list || user->modelId.size() >= list->modelId.size()))
        return fromRow(*user, PriceSource::User);
    if (list)
        return fromRow(*list, PriceSource::List);

    if (const auto it = m_providerDefaults.constFind(providerId); it != m_providerDefaults.cend())
        return {it->perThousand(), *it, PriceSource::ProviderDefault, {}};
    // The zero price is marked as a provider default, not as the fallback, so isKnown() stays true
    // and the cost of 0 is not shown as a guess.
    if (!isBuiltInProvider(providerId))
        return {ModelPricing{}, PerMillionPrice{}, PriceSource::ProviderDefault, {}};
    // gpt-4o-mini's list price.
    return {CostEstimator::fallbackPricing(), {0.15, 0.60}, PriceSource::Fallback, {}};
}

} // namespace orvanto
