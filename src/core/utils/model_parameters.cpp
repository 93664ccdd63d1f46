#include "core/utils/model_parameters.h"

#include <algorithm>
#include <cmath>

namespace orvanto {

namespace {

QStringView baseName(const QString &model)
{
    QStringView name(model);
    if (name.startsWith(u"ft:"))
        name = name.sliced(3);
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.sliced(slash + 1);
    return name;
}

bool isGemini3(QStringView name)
{
    return name.startsWith(u"gemini-3");
}

bool isGemini25(QStringView name)
{
    return name.startsWith(u"gemini-2.5");
}

// The Claude models with extended thinking: 3.7 Sonnet and every model of the 4 generations.
bool claudeThinks(QStringView name)
{
    return name.startsWith(u"claude-3-7-sonnet") || name.startsWith(u"claude-sonnet-4")
            || name.startsWith(u"claude-opus-4") || name.startsWith(u"claude-haiku-4");
}

} // namespace

const QStringList &reasoningEfforts()
{
    static const QStringList efforts{QStringLiteral("minimal"), QStringLiteral("low"),
                                     QStringLiteral("medium"), QStringLiteral("high")};
    return efforts;
}

bool isOpenAIReasoningModel(const QString &model)
{
    const QStringView name = baseName(model);
    if (name.size() >= 2 && name.at(0) == u'o' && name.at(1).isDigit())
        return true;
    return name.startsWith(u"gpt-5") && !name.contains(u"-chat");
}

ModelParameterSupport modelParameterSupport(const QString &providerId, const QString &model)
{
    ModelParameterSupport support;
    const QStringView name = baseName(model);
    if (providerId == u"gemini") {
        // Every Gemini model takes the sampling settings in its generationConfig.
        if (isGemini3(name)) {
            support.reasoning = ReasoningControl::ThinkingLevel;
            support.efforts = {QStringLiteral("low"), QStringLiteral("high")};
        } else if (isGemini25(name)) {
            support.reasoning = ReasoningControl::ThinkingBudget;
            support.efforts = reasoningEfforts();
        }
        return support;
    }
    if (providerId == u"anthropic") {
        // Recent Claude models refuse temperature and top_p together; temperature is offered.
        support.topP = false;
        if (claudeThinks(name)) {
            support.reasoning = ReasoningControl::ThinkingBudget;
            support.efforts
                    = {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")};
        }
        return support;
    }
    if (isOpenAIReasoningModel(model)) {
        support.temperature = false;
        support.topP = false;
        support.reasoningModel = true;
        support.reasoning = ReasoningControl::Effort;
        // "minimal" came with the gpt-5 family; the o-series refuses it.
        support.efforts = name.startsWith(u"gpt-5")
                ? reasoningEfforts()
                : QStringList{QStringLiteral("low"), QStringLiteral("medium"),
                              QStringLiteral("high")};
    }
    return support;
}

ChatRequestOptions applicableOptions(const ChatRequestOptions &options,
                                     const ModelParameterSupport &support)
{
    ChatRequestOptions out;
    out.systemPrompt = options.systemPrompt;
    if (support.temperature && options.temperature && std::isfinite(*options.temperature))
        out.temperature = std::clamp(*options.temperature, 0.0, 2.0);
    if (support.topP && options.topP && std::isfinite(*options.topP))
        out.topP = std::clamp(*options.topP, 0.0, 1.0);
    if (support.maxOutputTokens && options.maxOutputTokens && *options.maxOutputTokens > 0)
        out.maxOutputTokens = options.maxOutputTokens;
    if (support.efforts.contains(options.reasoningEffort))
        out.reasoningEffort = options.reasoningEffort;
    return out;
}

std::optional<qint64> claudeThinkingBudget(const QString &effort)
{
    // The service's least budget is 1,024 tokens.
    if (effort == u"low")
        return 1024;
    if (effort == u"medium")
        return 8192;
    if (effort == u"high")
        return 24576;
    return std::nullopt;
}

std::optional<qint64> geminiThinkingBudget(const QString &model, const QString &effort)
{
    // 2.5 Pro cannot stop thinking (its least is 128 tokens); Flash and Flash-Lite take 0.
    const bool pro = baseName(model).contains(u"pro");
    if (effort == u"minimal")
        return pro ? 128 : 0;
    if (effort == u"low")
        return 1024;
    if (effort == u"medium")
        return 8192;
    if (effort == u"high")
        return 24576;
    return std::nullopt;
}

QString temperatureProblem(double value)
{
    if (!std::isfinite(value) || value < 0.0 || value > 2.0)
        return QStringLiteral("The temperature must be a number from 0 to 2.");
    return {};
}

QString topPProblem(double value)
{
    if (!std::isfinite(value) || value < 0.0 || value > 1.0)
        return QStringLiteral("Top-p must be a number from 0 to 1.");
    return {};
}

QString maxOutputTokensProblem(qint64 value)
{
    if (value < 1)
        return QStringLiteral("The maximum output tokens must be a whole number of at least 1.");
    return {};
}

QString reasoningEffortProblem(const QString &value)
{
    if (!reasoningEfforts().contains(value))
        return QStringLiteral("The reasoning effort must be minimal, low, medium or high.");
    return {};
}

} // namespace orvanto
