#include "presentation/blocs/usage_csv.h"

#include <QDate>
#include <QDateTime>

namespace orvanto {

namespace {

// A field as a spreadsheet reads it back: quoted when it holds a separator, a quote or a line
// break. Text a spreadsheet would run as a formula (a chat titled "=1+2") gets a leading
// apostrophe, which spreadsheets show as text and hide.
QString field(const QString &text, bool freeText = false)
{
    QString value = text;
    if (freeText && !value.isEmpty() && QStringView(u"=+-@\t\r").contains(value.front()))
        value.prepend(QLatin1Char('\''));
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1String("\""), QLatin1String("\"\""));
        value = QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

// Local time with its offset from UTC, so a file read elsewhere still names the moment.
QString isoTime(const QDateTime &local)
{
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString money(double value)
{
    return QString::number(value, 'f', 8);
}

QString row(const QStringList &fields)
{
    return fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

QString usageCsv(const UsageState &state,
                 const std::function<QString(const QString &)> &providerName)
{
    const QString unknown = QStringLiteral("unknown");
    QString out = row({QStringLiteral("time"), QStringLiteral("chat"), QStringLiteral("provider"),
                       QStringLiteral("model"), QStringLiteral("tokens_in"),
                       QStringLiteral("tokens_cached"), QStringLiteral("tokens_out"),
                       QStringLiteral("cost_usd"), QStringLiteral("figure")});
    for (const MessageSummary &message : state.items()) {
        const auto session = state.sessions().constFind(message.sessionId);
        const bool known = message.sessionId != 0 && session != state.sessions().constEnd();
        const QString provider
                = known && !session->provider.isEmpty() ? session->provider : unknown;
        const QString tokens = QString::number(effectiveTokens(message));
        const CostKind kind = costKind(message);
        QString cost;
        QString figure;
        switch (kind) {
        case CostKind::Billed:
            cost = money(*message.billedCost);
            figure = QStringLiteral("billed");
            break;
        case CostKind::Estimated:
            cost = money(*message.estimatedCost);
            figure = QStringLiteral("estimated");
            break;
        case CostKind::Unpriced:
            figure = QStringLiteral("unpriced");
            break;
        case CostKind::None:
            cost = money(0.0);
            break;
        }
        out += row({
                isoTime(QDateTime::fromMSecsSinceEpoch(message.timestampMs)),
                field(known ? session->title : QString(), true),
                field(providerName ? providerName(provider) : provider, true),
                field(known && !session->model.isEmpty() ? session->model : unknown, true),
                message.fromUser ? tokens : QString(),
                message.fromUser ? QString::number(message.cachedTokens.value_or(0)) : QString(),
                message.fromUser ? QString() : tokens,
                cost,
                figure,
        });
    }
    for (const SpendLedgerEntity &entry : state.ledger()) {
        const QDate day = QDate::fromString(entry.day, QStringLiteral("yyyy-MM-dd"));
        const QString provider = entry.provider.isEmpty() ? unknown : entry.provider;
        out += row({
                day.isValid() ? isoTime(day.startOfDay()) : field(entry.day),
                field(QStringLiteral("(%1, %2 messages)").arg(entry.reason).arg(entry.messages),
                      true),
                field(providerName ? providerName(provider) : provider, true),
                field(entry.model.isEmpty() ? unknown : entry.model, true),
                QString(),
                QString(),
                QString(),
                money(entry.cost),
                QStringLiteral("removed"),
        });
    }
    return out;
}

} // namespace orvanto
