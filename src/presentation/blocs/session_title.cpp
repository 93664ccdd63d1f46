#include "presentation/blocs/session_title.h"

#include "infrastructure/storage/objectbox_store.h"

#include <QRegularExpression>

namespace orvanto {

namespace {

// Long enough to tell chats apart, short enough for the sidebar and the header.
constexpr qsizetype maxTitleLength = 48;

bool autoTitleOn(ObjectBoxStore &store)
{
    const QList<AppSettingsEntity> records = store.box<AppSettingsEntity>().getAll();
    return records.isEmpty() || records.first().autoTitle;
}

} // namespace

QString titleFromQuestion(const QString &question)
{
    static const QRegularExpression leadingMarks(QStringLiteral("^(?:[#>*+-]+\\s+|\\d+[.)]\\s+)+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Code is a poor title, the words around it a better one: a code line only when there are no
    // words at all.
    QString line;
    QString codeLine;
    bool inFence = false;
    for (const QStringView candidate : QStringView(question).split(u'\n')) {
        QString text = candidate.trimmed().toString();
        if (text.startsWith(u"```") || text.startsWith(u"~~~")) {
            inFence = !inFence;
            continue;
        }
        if (!inFence)
            text.remove(leadingMarks);
        text.replace(blanks, QStringLiteral(" "));
        text.remove(u'`');
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        if (!inFence) {
            line = text;
            break;
        }
        if (codeLine.isEmpty())
            codeLine = text;
    }
    if (line.isEmpty())
        line = codeLine;
    if (line.size() <= maxTitleLength)
        return line;
    qsizetype cut = line.lastIndexOf(u' ', maxTitleLength);
    if (cut < maxTitleLength / 2)
        cut = maxTitleLength;
    // Not between the halves of a character outside the Basic Multilingual Plane.
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return line.left(cut).trimmed() + QStringLiteral("…");
}

bool titleFromFirstQuestion(ChatSessionEntity &session, const QString &question,
                            ObjectBoxStore &store)
{
    if (session.title != ChatSessionEntity().title)
        return false;
    for (const ChatMessageEntity &message : session.messages) {
        if (message.role == QLatin1String("user"))
            return false;
    }
    const QString title = titleFromQuestion(question);
    if (title.isEmpty() || !autoTitleOn(store))
        return false;
    session.title = title;
    return true;
}

} // namespace orvanto
