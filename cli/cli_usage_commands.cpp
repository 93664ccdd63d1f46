// The usage command: what the messages cost, how sure each figure is, and the detailed log.
#include "cli_commands.h"
#include "cli_output.h"
#include "cli_values.h"

#include "core/utils/spend_text.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/blocs/provider_names.h"
#include "presentation/blocs/usage_bloc.h"
#include "presentation/blocs/usage_csv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <functional>

namespace orvanto::cli {

namespace {

QString figureName(CostKind kind)
{
    switch (kind) {
    case CostKind::Billed:
        return QStringLiteral("billed");
    case CostKind::Estimated:
        return QStringLiteral("estimated");
    case CostKind::Unpriced:
        return QStringLiteral("unpriced");
    case CostKind::None:
        break;
    }
    return QStringLiteral("none");
}

// Every listed message with its figures: the billed ones when the service reported them, the
// estimates, the cost that counts, whether it has a price and how its cost is known.
QJsonArray usageItems(const UsageState &state, const ProviderNames &names)
{
    QJsonArray items;
    for (const MessageSummary &message : state.items()) {
        const std::uint64_t sessionId = message.sessionId;
        const auto session = state.sessions().constFind(sessionId);
        const bool known = sessionId != 0 && session != state.sessions().constEnd();
        items.append(QJsonObject{
                {QStringLiteral("id"), qint64(message.id)},
                {QStringLiteral("sessionId"), qint64(sessionId)},
                {QStringLiteral("timestamp"),
                 QDateTime::fromMSecsSinceEpoch(message.timestampMs).toString(Qt::ISODate)},
                {QStringLiteral("provider"),
                 known ? QJsonValue(session->provider) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("providerName"),
                 known ? QJsonValue(names.nameOf(session->provider))
                       : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("model"),
                 known ? QJsonValue(session->model) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("estimatedTokens"), optionalInteger(message.estimatedTokens)},
                {QStringLiteral("estimatedCost"), optionalNumber(message.estimatedCost)},
                {QStringLiteral("billedTokens"), optionalInteger(message.billedTokens)},
                {QStringLiteral("billedCost"), optionalNumber(message.billedCost)},
                {QStringLiteral("cachedTokens"), optionalInteger(message.cachedTokens)},
                {QStringLiteral("cost"), effectiveCost(message)},
                {QStringLiteral("priced"), message.billedCost || message.estimatedCost},
                {QStringLiteral("figure"), figureName(costKind(message))}});
    }
    return items;
}

// The name a person reads for each provider the table has a row for, keyed by its id.
QJsonObject providerNameObject(const CostTable &table, const ProviderNames &names)
{
    QJsonObject object;
    for (const auto &entry : table.entries())
        object.insert(entry.first, names.nameOf(entry.first));
    return object;
}

QJsonObject costObject(const CostTable &table)
{
    QJsonObject object;
    for (const auto &entry : table.entries())
        object.insert(entry.first, entry.second);
    return object;
}

QJsonObject splitObject(const SpendSplit &split)
{
    return {{QStringLiteral("billed"), split.billed},
            {QStringLiteral("estimated"), split.estimated},
            {QStringLiteral("removed"), split.removed},
            {QStringLiteral("unpricedMessages"), qint64(split.unpriced)},
            {QStringLiteral("messages"), qint64(split.messages)}};
}

// A share table's rows with how their money is known: [{key, cost, billed, estimated, ...}].
QJsonArray splitRows(const CostTable &table, const QList<SpendSplit> &splits)
{
    QJsonArray rows;
    for (qsizetype row = 0; row < table.size(); ++row) {
        QJsonObject entry = splitObject(splits.value(row));
        entry.insert(QStringLiteral("key"), table.entries().at(row).first);
        entry.insert(QStringLiteral("cost"), table.entries().at(row).second);
        rows.append(entry);
    }
    return rows;
}

// "$0.0120 billed, ≈ $0.2500 estimated, 3 unpriced": how a sum is made up, parts that are 0
// left out; "" when it was all billed.
QString splitLine(const SpendSplit &split)
{
    if (split.estimated <= 0.0 && split.removed <= 0.0 && split.unpriced == 0)
        return {};
    QStringList parts;
    if (split.billed > 0.0)
        parts.append(money(split.billed) + QStringLiteral(" billed"));
    if (split.estimated > 0.0)
        parts.append(QStringLiteral("≈ ") + money(split.estimated) + QStringLiteral(" estimated"));
    if (split.removed > 0.0)
        parts.append(money(split.removed) + QStringLiteral(" of removed chats"));
    if (split.unpriced > 0)
        parts.append(QStringLiteral("%1 unpriced").arg(split.unpriced));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QCoro::Task<int> Commands::usage()
{
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("usage takes no arguments besides its options."));
    if (m_options.model)
        co_return usageError(QStringLiteral("usage takes no --model."));
    if (m_options.format && *m_options.format != u"csv")
        co_return usageError(
                QStringLiteral("Unknown format \"%1\"; usage writes csv.").arg(*m_options.format));
    if (m_options.output && !m_options.format)
        co_return usageError(QStringLiteral("usage writes a file only with --format csv."));
    if (m_options.format && m_options.json)
        co_return usageError(QStringLiteral("Choose --json or --format csv, not both."));
    LoadUsage event;
    std::optional<QDate> from;
    std::optional<QDate> to;
    if (m_options.from) {
        from = parseDay(*m_options.from);
        if (!from)
            co_return usageError(
                    QStringLiteral("\"%1\" is not a date like 2026-03-31.").arg(*m_options.from));
        event.start = from->startOfDay();
    }
    if (m_options.to) {
        to = parseDay(*m_options.to);
        if (!to)
            co_return usageError(
                    QStringLiteral("\"%1\" is not a date like 2026-03-31.").arg(*m_options.to));
        event.end = to->startOfDay();
    }
    if (from && to && *from > *to)
        co_return usageError(QStringLiteral("--from is after --to."));
    if (m_options.provider) {
        // A removed endpoint's sessions still count: an id this store has seen is a filter.
        const QString &id = *m_options.provider;
        const auto seen = [&] {
            const auto sessions = m_store->box<ChatSessionEntity>().getAll();
            const auto ledger = m_store->box<SpendLedgerEntity>().getAll();
            return std::any_of(sessions.cbegin(), sessions.cend(),
                               [&](const auto &s) { return s.selectedProvider == id; })
                    || std::any_of(ledger.cbegin(), ledger.cend(),
                                   [&](const auto &e) { return e.provider == id; });
        };
        if (!isKnownProvider(id) && !seen())
            co_return usageError(unknownProviderError(id));
        event.providers = {id};
    }

    UsageBloc bloc(*m_store);
    bloc.add(event);
    if (!co_await settle(bloc))
        co_return Failure;
    const UsageState &state = bloc.state();
    if (state.error()) {
        Output::error(QStringLiteral("Cannot read the usage: %1").arg(*state.error()));
        co_return Failure;
    }
    if (m_options.format) {
        // The detailed log as the window exports it; the provider column keeps the ids.
        const QByteArray csv = usageCsv(state, {}).toUtf8();
        if (!m_options.output) {
            Output::data(QString::fromUtf8(csv));
            co_return Success;
        }
        QSaveFile out(*m_options.output);
        if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size() || !out.commit()) {
            Output::error(QStringLiteral("Cannot write %1: %2")
                                  .arg(*m_options.output, out.errorString()));
            co_return Failure;
        }
        Output::line(QStringLiteral("Wrote %1 messages to %2.")
                             .arg(state.items().size())
                             .arg(*m_options.output));
        co_return Success;
    }
    const ProviderNames names = ProviderNames::fromStore(*m_store);
    const auto dayText = [](const std::optional<QDate> &day) {
        return day ? QJsonValue(day->toString(QStringLiteral("yyyy-MM-dd")))
                   : QJsonValue(QJsonValue::Null);
    };
    if (m_options.json) {
        printJson(QJsonDocument(QJsonObject{
                {QStringLiteral("from"), dayText(from)},
                {QStringLiteral("to"), dayText(to)},
                {QStringLiteral("provider"),
                 m_options.provider ? QJsonValue(*m_options.provider)
                                    : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("providerName"),
                 m_options.provider ? QJsonValue(names.nameOf(*m_options.provider))
                                    : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("totalCost"), state.totalCost()},
                {QStringLiteral("billedCost"), state.totalSplit().billed},
                {QStringLiteral("estimatedCost"), state.totalSplit().estimated},
                {QStringLiteral("removedCost"), state.totalSplit().removed},
                {QStringLiteral("unpricedMessages"), qint64(state.totalSplit().unpriced)},
                {QStringLiteral("parts"),
                 QJsonObject{{QStringLiteral("input"), state.parts().input},
                             {QStringLiteral("cachedInput"), state.parts().cachedInput},
                             {QStringLiteral("output"), state.parts().output},
                             {QStringLiteral("removed"), state.parts().removed}}},
                {QStringLiteral("messages"), qint64(state.items().size())},
                {QStringLiteral("tokens"), qint64(state.totalTokens())},
                {QStringLiteral("byProvider"), costObject(state.costByProvider())},
                {QStringLiteral("providerNames"),
                 providerNameObject(state.costByProvider(), names)},
                {QStringLiteral("byModel"), costObject(state.costByModel())},
                {QStringLiteral("byDay"), costObject(state.dailyCost())},
                {QStringLiteral("providers"),
                 splitRows(state.costByProvider(), state.providerSplits())},
                {QStringLiteral("models"), splitRows(state.costByModel(), state.modelSplits())},
                {QStringLiteral("items"), usageItems(state, names)}}));
        co_return Success;
    }
    const SpendSplit &total = state.totalSplit();
    Output::line(
            QStringLiteral("Total: %1 in %2 messages (%3 tokens)")
                    .arg(spendText(state.totalCost(), 4, total.estimated > 0.0, total.unpriced),
                         QString::number(state.items().size()),
                         QString::number(state.totalTokens())));
    if (const QString line = splitLine(total); !line.isEmpty())
        Output::line(QStringLiteral("  ") + line);
    if (total.estimated > 0.0)
        Output::line(QStringLiteral("  ≈: estimated where the service reported no usage"));
    if (total.unpriced > 0)
        Output::line(QStringLiteral("  unpriced: messages of models without a price, in no sum "
                                    "(orvanto-cli prices set sets one)"));
    const CostParts &parts = state.parts();
    if (!state.items().isEmpty() || parts.removed > 0.0) {
        QString paidFor
                = QStringLiteral("Paid for: input %1, cached input %2, output %3")
                          .arg(money(parts.input), money(parts.cachedInput), money(parts.output));
        if (parts.removed > 0.0)
            paidFor += QStringLiteral(", removed chats %1").arg(money(parts.removed));
        Output::line(paidFor);
    }
    const auto shares = [](const QString &title, const CostTable &table,
                           const QList<SpendSplit> &splits,
                           const std::function<QString(const QString &)> &label) {
        if (table.isEmpty())
            return;
        Output::line(title);
        for (qsizetype row = 0; row < table.size(); ++row) {
            const auto &[key, cost] = table.entries().at(row);
            const SpendSplit split = splits.value(row);
            QString line = QStringLiteral("  %1  %2")
                                   .arg(label(key).leftJustified(24),
                                        spendText(cost, 4, split.estimated > 0.0, split.unpriced));
            if (split.billed > 0.0 && split.estimated > 0.0)
                line += QStringLiteral("  (%1 billed, ≈ %2 estimated)")
                                .arg(money(split.billed), money(split.estimated));
            Output::line(line);
        }
    };
    shares(QStringLiteral("By provider:"), state.costByProvider(), state.providerSplits(),
           [&names](const QString &id) { return names.nameOf(id); });
    shares(QStringLiteral("By model:"), state.costByModel(), state.modelSplits(),
           [](const QString &model) { return model; });
    QList<QPair<QString, double>> days = state.dailyCost().entries();
    std::sort(days.begin(), days.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!days.isEmpty()) {
        Output::line(QStringLiteral("By day:"));
        for (const auto &entry : days)
            Output::line(QStringLiteral("  %1  %2")
                                 .arg(entry.first.leftJustified(24), money(entry.second)));
    }
    co_return Success;
}

} // namespace orvanto::cli
