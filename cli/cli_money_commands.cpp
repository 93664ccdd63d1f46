// The commands about money: the month's spend against the budget, its limit and the model prices.
#include "cli_commands.h"
#include "cli_output.h"
#include "cli_spend_marks.h"
#include "cli_values.h"

#include "core/utils/model_prices.h"
#include "core/utils/spend_text.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "infrastructure/storage/user_prices.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/provider_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <exception>

namespace orvanto::cli {

namespace {

std::optional<double> parseDollars(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'$'))
        text = text.mid(1);
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value;
}

QString perMillion(double price)
{
    return QStringLiteral("$") + QString::number(price, 'f', 4);
}

QJsonObject priceObject(const PerMillionPrice &price)
{
    QJsonObject object{{QStringLiteral("input"), price.input},
                       {QStringLiteral("output"), price.output}};
    object.insert(QStringLiteral("cachedInput"),
                  price.cachedInput ? QJsonValue(*price.cachedInput) : QJsonValue());
    object.insert(QStringLiteral("cacheWrite"),
                  price.cacheWrite ? QJsonValue(*price.cacheWrite) : QJsonValue());
    return object;
}

QJsonObject rowObject(const ModelPriceRow &row, bool user, const ProviderNames &names)
{
    QJsonObject object = priceObject(row.price);
    object.insert(QStringLiteral("provider"), row.providerId);
    object.insert(QStringLiteral("providerName"), names.nameOf(row.providerId));
    object.insert(QStringLiteral("model"), row.modelId);
    object.insert(QStringLiteral("source"), user ? QStringLiteral("user") : row.source);
    if (row.longPrompt) {
        QJsonObject tier = priceObject(row.longPrompt->price);
        tier.insert(QStringLiteral("aboveTokens"), qint64(row.longPrompt->aboveTokens));
        object.insert(QStringLiteral("longPrompt"), tier);
    }
    return object;
}

QString rowLine(const ModelPriceRow &row, const ProviderNames &names)
{
    QString line = QStringLiteral("%1  %2  in %3  cached %4  out %5")
                           .arg(names.nameOf(row.providerId).leftJustified(8),
                                row.modelId.leftJustified(24), perMillion(row.price.input),
                                row.price.cachedInput ? perMillion(*row.price.cachedInput)
                                                      : QStringLiteral("as input"),
                                perMillion(row.price.output));
    if (row.price.cacheWrite)
        line += QStringLiteral("  cache write %1").arg(perMillion(*row.price.cacheWrite));
    if (row.longPrompt)
        line += QStringLiteral("  (above %1 prompt tokens: in %2, out %3)")
                        .arg(QString::number(row.longPrompt->aboveTokens),
                             perMillion(row.longPrompt->price.input),
                             perMillion(row.longPrompt->price.output));
    return line;
}

} // namespace

QCoro::Task<int> Commands::budget()
{
    if (m_options.arguments.value(0) == u"set")
        co_return co_await budgetSet();
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("budget takes no arguments."));
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(LoadSessions{});
    if (!co_await settle(bloc))
        co_return Failure;
    AppSettingsEntity settings;
    SpendMarks monthMarks;
    try {
        const QList<AppSettingsEntity> records = m_store->box<AppSettingsEntity>().getAll();
        if (!records.isEmpty())
            settings = records.first();
        monthMarks = readSpendMarks(*m_store, bloc.state().monthStart()).month;
    } catch (const std::exception &error) {
        Output::error(
                QStringLiteral("Cannot read the budget: %1").arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    const ChatState &state = bloc.state();
    const BudgetStatus status = BudgetStatus::evaluate(state.monthCost(), settings.budgetLimit,
                                                       settings.blockOnLimit);
    const QDate month = state.monthStart().date();
    if (m_options.json) {
        printJson(QJsonDocument(QJsonObject{
                {QStringLiteral("month"), month.toString(QStringLiteral("yyyy-MM"))},
                {QStringLiteral("monthStart"), state.monthStart().toString(Qt::ISODateWithMs)},
                {QStringLiteral("spend"), state.monthCost()},
                {QStringLiteral("spendEstimated"), monthMarks.estimated},
                {QStringLiteral("unpricedMessages"), qint64(monthMarks.unpriced)},
                {QStringLiteral("limit"), settings.budgetLimit},
                {QStringLiteral("blockOnLimit"), settings.blockOnLimit},
                {QStringLiteral("status"), status.levelName()}}));
        co_return Success;
    }
    const QString monthName = QLocale(QLocale::English, QLocale::UnitedStates)
                                      .toString(month, QStringLiteral("MMMM yyyy"));
    Output::line(QStringLiteral("Spent in %1: %2")
                         .arg(monthName,
                              spendText(state.monthCost(), 4, monthMarks.estimated,
                                        monthMarks.unpriced)));
    if (monthMarks.unpriced > 0)
        Output::line(QStringLiteral("  The budget cannot count messages without a price; set "
                                    "one with orvanto-cli prices set."));
    Output::line(QStringLiteral("Limit: %1")
                         .arg(settings.budgetLimit > 0.0 ? money(settings.budgetLimit)
                                                         : QStringLiteral("none")));
    Output::line(
            QStringLiteral("Blocking at the limit: %1")
                    .arg(settings.blockOnLimit ? QStringLiteral("on") : QStringLiteral("off")));
    Output::line(QStringLiteral("Status: %1").arg(status.levelName()));
    co_return Success;
}

QCoro::Task<int> Commands::budgetSet()
{
    const QStringList &words = m_options.arguments;
    if (words.size() != 2)
        co_return usageError(QStringLiteral("budget set needs a limit, and takes --block on|off."));
    const std::optional<double> limit = parseDollars(words.at(1));
    if (!limit)
        co_return usageError(
                QStringLiteral("\"%1\" is not an amount of dollars (0 means no limit).")
                        .arg(words.at(1)));
    std::optional<bool> block;
    if (m_options.block) {
        if (*m_options.block != u"on" && *m_options.block != u"off")
            co_return usageError(QStringLiteral("budget set takes --block on or --block off."));
        block = *m_options.block == u"on";
    }
    try {
        Box<AppSettingsEntity> &box = m_store->box<AppSettingsEntity>();
        const QList<AppSettingsEntity> all = box.getAll();
        AppSettingsEntity record = all.isEmpty() ? AppSettingsEntity{} : all.first();
        record.budgetLimit = *limit;
        if (block)
            record.blockOnLimit = *block;
        box.put(record);
        Output::line(
                QStringLiteral("Limit: %1, blocking at the limit: %2")
                        .arg(*limit > 0.0 ? QStringLiteral("$") + QString::number(*limit, 'f', 2)
                                          : QStringLiteral("none"),
                             record.blockOnLimit ? QStringLiteral("on") : QStringLiteral("off")));
    } catch (const std::exception &error) {
        Output::error(
                QStringLiteral("Cannot store the budget: %1").arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    co_return Success;
}

QCoro::Task<int> Commands::prices()
{
    const QStringList &words = m_options.arguments;
    const QString action = words.value(0, QStringLiteral("list"));
    try {
        UserPrices user(*m_store);
        if (action == u"list") {
            if (words.size() > 1)
                co_return usageError(QStringLiteral("prices list takes no arguments."));
            const PriceBook book = user.priceBook();
            const ProviderNames names = ProviderNames::fromStore(*m_store);
            if (m_options.json) {
                QJsonArray rows;
                for (const ModelPriceRow &row : book.userPrices())
                    rows.append(rowObject(row, true, names));
                for (const ModelPriceRow &row : PriceBook::listPrices())
                    rows.append(rowObject(row, false, names));
                Output::data(QString::fromUtf8(
                        QJsonDocument(
                                QJsonObject{{QStringLiteral("asOf"), PriceBook::listPricesAsOf()},
                                            {QStringLiteral("prices"), rows}})
                                .toJson(QJsonDocument::Indented)));
                co_return Success;
            }
            Output::line(QStringLiteral("Dollars per million tokens. Models not listed have no "
                                        "price: their tokens are counted, their cost is not."));
            if (!book.userPrices().isEmpty()) {
                Output::line(QStringLiteral("Your prices:"));
                for (const ModelPriceRow &row : book.userPrices())
                    Output::line(QStringLiteral("  ") + rowLine(row, names));
            }
            Output::line(
                    QStringLiteral("List prices (as of %1):").arg(PriceBook::listPricesAsOf()));
            QString source;
            for (const ModelPriceRow &row : PriceBook::listPrices()) {
                if (row.source != source) {
                    source = row.source;
                    Output::line(QStringLiteral("  from ") + source);
                }
                Output::line(QStringLiteral("  ") + rowLine(row, names));
            }
            co_return Success;
        }
        if (action == u"set") {
            if (words.size() < 5 || words.size() > 7)
                co_return usageError(QStringLiteral("prices set needs PROVIDER MODEL INPUT OUTPUT "
                                                    "[CACHED-INPUT [CACHE-WRITE]]."));
            if (!isKnownProvider(words.at(1))) {
                Output::error(unknownProviderError(words.at(1)));
                co_return Failure;
            }
            const std::optional<double> input = parseDollars(words.at(3));
            const std::optional<double> output = parseDollars(words.at(4));
            const std::optional<double> cached
                    = words.size() >= 6 ? parseDollars(words.at(5)) : std::nullopt;
            const std::optional<double> cacheWrite
                    = words.size() == 7 ? parseDollars(words.at(6)) : std::nullopt;
            if (!input || !output || (words.size() >= 6 && !cached)
                || (words.size() == 7 && !cacheWrite))
                co_return usageError(QStringLiteral(
                        "Prices are dollars per million tokens, such as 2.50 (0 or more)."));
            user.set(words.at(1), words.at(2), {*input, *output, cached, cacheWrite});
            co_return Success;
        }
        if (action == u"remove") {
            if (words.size() != 3)
                co_return usageError(QStringLiteral("prices remove needs PROVIDER MODEL."));
            if (!user.remove(words.at(1), words.at(2))) {
                Output::error(QStringLiteral("You set no price for %1 %2.")
                                      .arg(words.at(1), words.at(2)));
                co_return Failure;
            }
            co_return Success;
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot read or store the prices: %1")
                              .arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    co_return usageError(QStringLiteral("prices takes list, set or remove."));
}

} // namespace orvanto::cli
