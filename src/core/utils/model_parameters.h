#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvanto {

// What a chat asks of its model besides the conversation: its instructions and the sampling and
// reasoning settings. Unset values leave the service's own defaults.
struct ChatRequestOptions
{
    QString systemPrompt{};
    std::optional<double> temperature{};
    std::optional<double> topP{};
    std::optional<qint64> maxOutputTokens{};
    // One of reasoningEfforts(); empty for the service's default.
    QString reasoningEffort{};

    friend bool operator==(const ChatRequestOptions &, const ChatRequestOptions &) = default;
};

// How a model's service takes reasoning settings.
enum class ReasoningControl {
    None,
    Effort,         // OpenAI "reasoning_effort"
    ThinkingBudget, // Gemini 2.5 "thinkingConfig.thinkingBudget" in tokens
    ThinkingLevel,  // Gemini 3 "thinkingConfig.thinkingLevel"
};

// The settings one model of one service accepts. A request carries only these: a service refuses
// the whole request for a parameter its model does not take.
struct ModelParameterSupport
{
    bool temperature = true;
    bool topP = true;
    bool maxOutputTokens = true;
    // The OpenAI reasoning models call the output limit "max_completion_tokens" and the
    // instructions role "developer".
    bool reasoningModel = false;
    ReasoningControl reasoning = ReasoningControl::None;
    // The effort words offered for this model, weakest first; empty when it takes none.
    QStringList efforts;
};

// The effort words the program knows, weakest first.
[[nodiscard]] const QStringList &reasoningEfforts();

// Whether `id` names an OpenAI reasoning model: the o-series and the gpt-5 family (not its chat
// snapshots). A gateway's "vendor/model" name is judged by the part after the last slash.
[[nodiscard]] bool isOpenAIReasoningModel(const QString &model);

// The provider id is "openai", "gemini", "anthropic" or an endpoint's "custom-…" (which speaks
// the OpenAI chat-completions API for whatever models it serves).
[[nodiscard]] ModelParameterSupport modelParameterSupport(const QString &providerId,
                                                          const QString &model);

// The options as they can go out to that model: what it does not take is dropped, values are
// clamped into the ranges the services accept.
[[nodiscard]] ChatRequestOptions applicableOptions(const ChatRequestOptions &options,
                                                   const ModelParameterSupport &support);

// The Claude extended-thinking budget, in tokens, that stands for an effort word.
[[nodiscard]] std::optional<qint64> claudeThinkingBudget(const QString &effort);

// The Gemini 2.5 thinking budget, in tokens, that stands for an effort word on that model.
[[nodiscard]] std::optional<qint64> geminiThinkingBudget(const QString &model,
                                                         const QString &effort);

// Why a value cannot be a setting ("" when it can): a temperature within 0..2, a top-p within
// 0..1, an output limit of at least one token, an effort word from reasoningEfforts().
[[nodiscard]] QString temperatureProblem(double value);
[[nodiscard]] QString topPProblem(double value);
[[nodiscard]] QString maxOutputTokensProblem(qint64 value);
[[nodiscard]] QString reasoningEffortProblem(const QString &value);

} // namespace orvanto
