#include "presentation/bridge/chat_parameters.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace orvanto::ChatParameters {

namespace {

const QString kTemperature = QStringLiteral("temperature");
const QString kTopP = QStringLiteral("topP");
const QString kMaxOutputTokens = QStringLiteral("maxOutputTokens");
const QString kReasoningEffort = QStringLiteral("reasoningEffort");

bool isUnset(const QVariant &value)
{
    return !value.isValid() || value.isNull()
            || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
}

// A number typed in a field arrives as text; one from a slider as a number.
std::optional<double> number(const QVariant &value)
{
    bool ok = false;
    const double result = value.typeId() == QMetaType::QString
            ? QLocale::c().toDouble(value.toString().trimmed(), &ok)
            : value.toDouble(&ok);
    if (!ok || !std::isfinite(result))
        return std::nullopt;
    return result;
}

} // namespace

QVariantMap toMap(const ChatRequestOptions &options)
{
    QVariantMap map;
    if (options.temperature)
        map.insert(kTemperature, *options.temperature);
    if (options.topP)
        map.insert(kTopP, *options.topP);
    if (options.maxOutputTokens)
        map.insert(kMaxOutputTokens, static_cast<double>(*options.maxOutputTokens));
    map.insert(kReasoningEffort, options.reasoningEffort);
    return map;
}

QString fromMap(const QVariantMap &map, ChatRequestOptions &options)
{
    ChatRequestOptions read = options;
    read.temperature.reset();
    read.topP.reset();
    read.maxOutputTokens.reset();
    read.reasoningEffort.clear();
    if (const QVariant value = map.value(kTemperature); !isUnset(value)) {
        const std::optional<double> t = number(value);
        if (!t || !temperatureProblem(*t).isEmpty())
            return temperatureProblem(t.value_or(-1.0));
        read.temperature = *t;
    }
    if (const QVariant value = map.value(kTopP); !isUnset(value)) {
        const std::optional<double> p = number(value);
        if (!p || !topPProblem(*p).isEmpty())
            return topPProblem(p.value_or(-1.0));
        read.topP = *p;
    }
    if (const QVariant value = map.value(kMaxOutputTokens); !isUnset(value)) {
        const std::optional<double> n = number(value);
        if (!n || *n != std::floor(*n) || *n > 1e9 || !maxOutputTokensProblem(qint64(*n)).isEmpty())
            return maxOutputTokensProblem(0);
        read.maxOutputTokens = static_cast<qint64>(*n);
    }
    if (const QVariant value = map.value(kReasoningEffort); !isUnset(value)) {
        const QString effort = value.toString().trimmed();
        if (!reasoningEffortProblem(effort).isEmpty())
            return reasoningEffortProblem(effort);
        read.reasoningEffort = effort;
    }
    options = std::move(read);
    return {};
}

QVariantMap supportMap(const QString &providerId, const QString &model)
{
    const ModelParameterSupport support = modelParameterSupport(providerId, model);
    return {{kTemperature, support.temperature},
            {kTopP, support.topP},
            {kMaxOutputTokens, support.maxOutputTokens},
            {QStringLiteral("efforts"), support.efforts}};
}

QString summary(const ChatRequestOptions &options, const QString &providerId, const QString &model)
{
    const ChatRequestOptions sent
            = applicableOptions(options, modelParameterSupport(providerId, model));
    QStringList parts;
    if (sent.temperature)
        parts.append(QStringLiteral("temperature %1").arg(*sent.temperature));
    if (sent.topP)
        parts.append(QStringLiteral("top-p %1").arg(*sent.topP));
    if (sent.maxOutputTokens)
        parts.append(QStringLiteral("max %1 tokens").arg(*sent.maxOutputTokens));
    if (!sent.reasoningEffort.isEmpty())
        parts.append(QStringLiteral("%1 effort").arg(sent.reasoningEffort));
    return parts.join(QStringLiteral(" · "));
}

} // namespace orvanto::ChatParameters
