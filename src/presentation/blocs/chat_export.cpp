#include "presentation/blocs/chat_export.h"

#include "core/utils/answer_speed.h"
#include "core/utils/attachment_draft.h"
#include "presentation/blocs/message_tree.h"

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

QHash<std::uint64_t, QString> ChatExport::folderNames(
        const QHash<std::uint64_t, QList<AttachmentEntity>> &byMessage)
{
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1F]+"));
    QList<std::uint64_t> messageIds = byMessage.keys();
    std::sort(messageIds.begin(), messageIds.end());
    QHash<QString, QString> taken; // name in the folder -> checksum
    QHash<std::uint64_t, QString> names;
    for (const std::uint64_t messageId : messageIds) {
        for (const AttachmentEntity &attachment : byMessage.value(messageId)) {
            QString base = attachment.fileName;
            base.replace(unsafe, QStringLiteral("_"));
            if (base.isEmpty() || base.startsWith(u'.'))
                base.prepend(QStringLiteral("file"));
            const qsizetype dot = base.lastIndexOf(u'.');
            const QString stem = dot > 0 ? base.left(dot) : base;
            const QString suffix = dot > 0 ? base.mid(dot) : QString();
            QString name = base;
            for (int n = 2; taken.contains(name) && taken.value(name) != attachment.sha256; ++n)
                name = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
            taken.insert(name, attachment.sha256);
            names.insert(attachment.id, name);
        }
    }
    return names;
}

QString ChatExport::toMarkdown(const ChatSessionEntity &session, const QString &providerName,
                               const ExportAttachments &attachments)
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
            const QList<AttachmentEntity> files = attachments.byMessage.value(message.id);
            if (!files.isEmpty())
                out += u'\n';
            for (const AttachmentEntity &file : files) {
                const QString size = attachmentSizeText(file.size);
                const QString name = attachments.fileNames.value(file.id, file.fileName);
                if (attachments.folder.isEmpty()) {
                    out += QStringLiteral("- Attached: %1 (%2)\n").arg(file.fileName, size);
                    continue;
                }
                // Spaces and brackets in a link target are safe inside angle brackets.
                const QString target = u'<' + attachments.folder + u'/' + name + u'>';
                if (attachmentKind(file.mimeType) == AttachmentKind::Image)
                    out += QStringLiteral("- ![%1](%2) (%3)\n").arg(file.fileName, target, size);
                else
                    out += QStringLiteral("- [%1](%2) (%3)\n").arg(file.fileName, target, size);
            }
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
                              const ExportAttachments &attachments, bool allBranches)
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
        QJsonArray files;
        for (const AttachmentEntity &file : attachments.byMessage.value(message.id)) {
            QJsonObject entry{{QStringLiteral("fileName"), file.fileName},
                              {QStringLiteral("mimeType"), file.mimeType},
                              {QStringLiteral("size"), qint64(file.size)},
                              {QStringLiteral("sha256"), file.sha256}};
            if (attachments.bytes.contains(file.sha256))
                entry.insert(QStringLiteral("data"),
                             QString::fromLatin1(attachments.bytes.value(file.sha256).toBase64()));
            files.append(entry);
        }
        QJsonObject entry{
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
                {QStringLiteral("durationMs"), optionalInteger(message.durationMs)}};
        if (!files.isEmpty())
            entry.insert(QStringLiteral("attachments"), files);
        messages.append(entry);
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
                              const QString &providerName, const ExportAttachments &attachments)
{
    if (format == Format::Markdown)
        return toMarkdown(session, providerName, attachments).toUtf8();
    return toJson(session, providerName, attachments, format == Format::JsonAllBranches);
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
