#include "presentation/blocs/chat_export.h"

#include "presentation/blocs/message_tree.h"
#include "core/utils/answer_speed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace orvanto {

namespace {

QString timeText(const QDateTime &when)
{
    return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(when.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

QJsonValue optionalNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalInteger(const std::optional<std::int64_t> &value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

// The longest run of backticks in the text, so a fence around it can be longer.
qsizetype longestBacktickRun(const QString &text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The model's reasoning as a quote above its answer: apart from the answer, as on screen, and
// every line inside the quote, so nothing in it can end the quote early.
QString thinkingQuote(const ChatMessageEntity &message)
{
    if (message.thinking.isEmpty())
        return {};
    QString out = QStringLiteral("> **Thinking**");
    if (message.thinkingMs)
        out += QStringLiteral(" · ") + durationText(*message.thinkingMs);
    out += QStringLiteral("\n>\n");
    for (const QStringView line : QStringView(message.thinking).split(u'\n'))
        out += line.trimmed().isEmpty() ? QStringLiteral(">\n")
                                        : QStringLiteral("> ") + line.toString() + u'\n';
    return out + u'\n';
}

} // namespace

QString ChatExport::toMarkdown(const ChatSessionEntity &session, const QString &providerName)
{
    const QString title = session.title.isEmpty() ? QStringLiteral("Untitled Chat") : session.title;
    QString out;
    out += QStringLiteral("# ") + title + QStringLiteral("\n\n");
    out += QStringLiteral("- Provider: %1\n- Model: %2\n- Started: %3\n")
                   .arg(providerName.isEmpty() ? session.selectedProvider : providerName,
                        session.selectedModel, timeText(session.createdAt));
    double total = 0.0;
    for (const ChatMessageEntity &message : session.messages)
        total += effectiveCost(message);
    const QList<ChatMessageEntity> branch = currentBranch(session);
    // What the service billed where it said, else the estimate: the figure the totals count. It
    // covers every branch, as the totals do.
    out += QStringLiteral("- Messages: %1, cost $%2\n")
                   .arg(branch.size() == session.messages.size()
                                ? QString::number(branch.size())
                                : QStringLiteral("%1 in this branch, %2 in all branches")
                                          .arg(branch.size())
                                          .arg(session.messages.size()))
                   .arg(QString::number(total, 'f', 6));
    QStringList settings;
    if (session.temperature)
        settings.append(QStringLiteral("temperature %1").arg(*session.temperature));
    if (session.topP)
        settings.append(QStringLiteral("top-p %1").arg(*session.topP));
    if (session.maxOutputTokens)
        settings.append(QStringLiteral("max %1 output tokens").arg(*session.maxOutputTokens));
    if (!session.reasoningEffort.isEmpty())
        settings.append(QStringLiteral("reasoning effort %1").arg(session.reasoningEffort));
    if (!settings.isEmpty())
        out += QStringLiteral("- Settings: %1\n").arg(settings.join(QStringLiteral(", ")));
    if (!session.systemPrompt.isEmpty()) {
        // Instructions the user wrote: text, like a question.
        const QString fence(std::max<qsizetype>(3, longestBacktickRun(session.systemPrompt) + 1),
                            u'`');
        out += QStringLiteral("\n### System prompt\n\n") + fence + QStringLiteral("text\n")
                + session.systemPrompt
                + (session.systemPrompt.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + fence
                + u'\n';
    }
    for (const ChatMessageEntity &message : branch) {
        const bool fromUser = message.role == QLatin1String("user");
        QString heading = QStringLiteral("\n---\n\n### %1 · %2")
                                  .arg(fromUser ? QStringLiteral("You") : QStringLiteral("Orvanto"),
                                       timeText(message.timestamp));
        if (message.billedCost || message.estimatedCost)
            heading += QStringLiteral(" · %1 tokens · $%2%3")
                               .arg(effectiveTokens(message))
                               .arg(QString::number(effectiveCost(message), 'f', 6),
                                    message.billedCost ? QStringLiteral(" billed") : QString());
        out += heading + QStringLiteral("\n\n");
        if (!message.finishNote.isEmpty())
            out += QStringLiteral("> ") + message.finishNote + QStringLiteral("\n\n");
        if (fromUser) {
            // What a person typed is shown as typed, never read as Markdown of its own.
            const QString fence(std::max<qsizetype>(3, longestBacktickRun(message.content) + 1),
                                u'`');
            out += fence + QStringLiteral("text\n") + message.content
                    + (message.content.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + fence
                    + u'\n';
        } else {
            out += thinkingQuote(message);
            out += message.content;
            if (!message.content.endsWith(u'\n'))
                out += u'\n';
        }
    }
    return out;
}

QByteArray ChatExport::toJson(const ChatSessionEntity &session, const QString &providerName,
                              bool allBranches)
{
    QJsonArray messages;
    const QList<ChatMessageEntity> &stored = session.messages.toList();
    const MessageTree tree(stored);
    QList<qsizetype> shown;
    if (allBranches) {
        shown.reserve(stored.size());
        for (qsizetype i = 0; i < stored.size(); ++i)
            shown.append(i);
    } else {
        shown = tree.pathTo(tree.leaf(session.currentLeafId));
    }
    for (const qsizetype at : std::as_const(shown)) {
        const ChatMessageEntity &message = stored.at(at);
        const qsizetype parent = tree.parentOf(at);
        messages.append(QJsonObject{
                {QStringLiteral("parentId"), qint64(parent < 0 ? 0 : stored.at(parent).id)},
                {QStringLiteral("alternatives"), qint64(tree.alternatives(at))},
                {QStringLiteral("id"), qint64(message.id)},
                {QStringLiteral("content"), message.content},
                {QStringLiteral("role"), message.role},
                {QStringLiteral("timestamp"), message.timestamp.toString(Qt::ISODateWithMs)},
                {QStringLiteral("estimatedTokens"), optionalInteger(message.estimatedTokens)},
                {QStringLiteral("estimatedCost"), optionalNumber(message.estimatedCost)},
                {QStringLiteral("billedTokens"), optionalInteger(message.billedTokens)},
                {QStringLiteral("billedCost"), optionalNumber(message.billedCost)},
                {QStringLiteral("sessionId"), qint64(message.session.targetId())},
                {QStringLiteral("finishNote"), message.finishNote},
                {QStringLiteral("thinking"), message.thinking},
                {QStringLiteral("thinkingMs"), optionalInteger(message.thinkingMs)},
                {QStringLiteral("firstTokenMs"), optionalInteger(message.firstTokenMs)},
                {QStringLiteral("durationMs"), optionalInteger(message.durationMs)}});
    }
    const QJsonObject root{
            {QStringLiteral("id"), qint64(session.id)},
            {QStringLiteral("title"), session.title},
            {QStringLiteral("createdAt"), session.createdAt.toString(Qt::ISODateWithMs)},
            {QStringLiteral("selectedModel"), session.selectedModel},
            {QStringLiteral("selectedProvider"), session.selectedProvider},
            {QStringLiteral("providerName"),
             providerName.isEmpty() ? session.selectedProvider : providerName},
            {QStringLiteral("systemPrompt"), session.systemPrompt},
            {QStringLiteral("temperature"), optionalNumber(session.temperature)},
            {QStringLiteral("topP"), optionalNumber(session.topP)},
            {QStringLiteral("maxOutputTokens"), optionalInteger(session.maxOutputTokens)},
            {QStringLiteral("reasoningEffort"), session.reasoningEffort},
            {QStringLiteral("currentLeafId"),
             qint64(stored.isEmpty() ? 0 : stored.at(tree.leaf(session.currentLeafId)).id)},
            {QStringLiteral("allBranches"), allBranches},
            {QStringLiteral("messages"), messages}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray ChatExport::render(const ChatSessionEntity &session, Format format,
                              const QString &providerName)
{
    if (format == Format::Markdown)
        return toMarkdown(session, providerName).toUtf8();
    return toJson(session, providerName, format == Format::JsonAllBranches);
}

std::optional<ChatExport::Format> ChatExport::formatNamed(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == u"md" || lower == u"markdown")
        return Format::Markdown;
    if (lower == u"json")
        return Format::Json;
    if (lower == u"json-branches")
        return Format::JsonAllBranches;
    return std::nullopt;
}

QString ChatExport::suggestedFileName(const ChatSessionEntity &session, Format format)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1F]+"));
    QString base = session.title;
    base.replace(unsafe, QStringLiteral(" "));
    base = base.simplified().left(80);
    if (base.isEmpty() || base == u"." || base == u"..")
        base = QStringLiteral("chat-%1").arg(session.id);
    return base + (format == Format::Markdown ? QStringLiteral(".md") : QStringLiteral(".json"));
}

} // namespace orvanto
