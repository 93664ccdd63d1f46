#include "mock_behaviour.h"

#include <QStringList>

namespace orvanto::mock {

Behaviour parseBehaviour(const QString &message, Behaviour behaviour)
{
    static const QString prefix = QStringLiteral("#mock:");
    if (!message.startsWith(prefix))
        return behaviour; // the server's demo answer
    const qsizetype lineEnd = message.indexOf(u'\n');
    const QString line = message.mid(prefix.size(), lineEnd < 0 ? -1 : lineEnd - prefix.size());
    behaviour.text = lineEnd < 0 ? QString() : message.mid(lineEnd + 1);

    const auto number = [&behaviour](const QString &key, const QString &value, auto &target) {
        bool ok = false;
        const qint64 parsed = value.toLongLong(&ok);
        if (!ok || parsed < 0)
            behaviour.problem = QStringLiteral("bad number for %1: %2").arg(key, value);
        else
            target = static_cast<std::remove_reference_t<decltype(target)>>(parsed);
    };
    for (const QString &token : line.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = token.indexOf(u'=');
        const QString key = eq < 0 ? token : token.left(eq);
        const QString value = eq < 0 ? QString() : token.mid(eq + 1);
        if (key == u"delay")
            number(key, value, behaviour.delayMs);
        else if (key == u"fragment")
            number(key, value, behaviour.fragmentChars);
        else if (key == u"write")
            number(key, value, behaviour.writeBytes);
        else if (key == u"status")
            number(key, value, behaviour.status);
        else if (key == u"drop-after")
            number(key, value, behaviour.dropAfter);
        else if (key == u"reset-after")
            number(key, value, behaviour.resetAfter);
        else if (key == u"hang-after")
            number(key, value, behaviour.hangAfter);
        else if (key == u"huge-line")
            number(key, value, behaviour.hugeLine);
        else if (key == u"volume")
            number(key, value, behaviour.volume);
        else if (key == u"burst")
            number(key, value, behaviour.burst);
        else if (key == u"redirect")
            behaviour.redirect = value;
        else if (key == u"events")
            number(key, value, behaviour.events);
        else if (key == u"finish")
            behaviour.finishReason = value;
        else if (key == u"chunk-size")
            behaviour.chunkSize = value.toLatin1();
        else if (key == u"gzip") {
            behaviour.gzip = true;
            if (value == u"broken")
                behaviour.brokenGzip = true;
            else if (!value.isEmpty())
                behaviour.problem = QStringLiteral("unknown gzip kind: %1").arg(value);
        } else if (key == u"cut") {
            behaviour.cuts.clear();
            for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
                qint64 at = 0;
                number(key, part, at);
                behaviour.cuts.append(at);
            }
            std::sort(behaviour.cuts.begin(), behaviour.cuts.end());
        } else if (key == u"usage") {
            const QStringList parts = value.split(u',');
            if (value == u"none") {
                behaviour.usage = false;
            } else if (parts.size() >= 2 && parts.size() <= 5) {
                behaviour.usage = true;
                number(key, parts[0], behaviour.promptTokens);
                number(key, parts[1], behaviour.completionTokens);
                if (parts.size() > 2)
                    number(key, parts[2], behaviour.cachedTokens);
                if (parts.size() > 3)
                    number(key, parts[3], behaviour.reasoningTokens);
                bool ok = true;
                if (parts.size() > 4)
                    behaviour.reportedCost = parts[4].toDouble(&ok);
                if (!ok)
                    behaviour.problem = QStringLiteral("usage cost is not a number");
            } else {
                behaviour.problem = QStringLiteral(
                        "usage wants PROMPT,COMPLETION[,CACHED[,REASONING[,COST]]] or none");
            }
        } else if (key == u"cache-write")
            number(key, value, behaviour.cacheWriteTokens);
        else if (key == u"thinking") {
            behaviour.thinking = true;
            behaviour.thinkingForm = value.isEmpty() ? QStringLiteral("reasoning_content") : value;
            if (behaviour.thinkingForm != u"reasoning_content"
                && behaviour.thinkingForm != u"reasoning" && behaviour.thinkingForm != u"tags"
                && behaviour.thinkingForm != u"close-tag")
                behaviour.problem = QStringLiteral("unknown thinking form: %1").arg(value);
        } else if (key == u"error-event")
            behaviour.errorEvent = true;
        else if (key == u"fixture")
            behaviour.fixture = value;
        else if (key == u"echo-key")
            behaviour.echoKey = true;
        else if (key == u"hang")
            behaviour.hang = true;
        else if (key == u"invalid-utf8")
            behaviour.invalidUtf8 = true;
        else if (key == u"done-then-more")
            behaviour.doneThenMore = true;
        else if (key == u"no-done")
            behaviour.noDone = true;
        else if (key == u"http10")
            behaviour.http10 = true;
        else if (key == u"close")
            behaviour.closeAtEnd = true;
        else if (key == u"endless-line")
            behaviour.endlessLine = true;
        else if (key == u"endless-error")
            behaviour.endlessError = true;
        else
            behaviour.problem = QStringLiteral("unknown mock option: %1").arg(token);
    }
    if (behaviour.thinking) {
        static const QString marker = QStringLiteral("#answer\n");
        const qsizetype split = behaviour.text.startsWith(marker)
                ? 0
                : behaviour.text.indexOf(QStringLiteral("\n") + marker);
        if (split >= 0) {
            behaviour.thinkingText = behaviour.text.left(split);
            behaviour.text = behaviour.text.mid(split + (split == 0 ? 0 : 1) + marker.size());
        } else {
            behaviour.thinkingText = QStringLiteral("THOUGHT: weigh it.");
        }
    }
    return behaviour;
}

} // namespace orvanto::mock
