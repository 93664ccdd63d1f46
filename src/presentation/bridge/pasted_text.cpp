#include "presentation/bridge/pasted_text.h"

#include "core/utils/attachment_draft.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>

namespace orvanto {

namespace {

constexpr qsizetype previewLines = 8;
constexpr qsizetype previewLineLength = 100;

qsizetype utf8Size(const QString &text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
                 && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

bool PastedText::isLarge(const QString &text)
{
    return text.size() > maxFieldCharacters || lineCount(text) > maxFieldLines;
}

qsizetype PastedText::lineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    return text.count(u'\n') + (text.endsWith(u'\n') ? 0 : 1);
}

QString PastedText::summary(const QString &text)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const qsizetype lines = lineCount(text);
    // Sizes as an attachment's chip beside it gives them.
    return QStringLiteral("Pasted text · %1 · %2 %3")
            .arg(attachmentSizeText(utf8Size(text)), english.toString(qlonglong(lines)),
                 lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

QString PastedText::preview(const QString &text)
{
    QStringList lines;
    qsizetype at = 0;
    while (at < text.size() && lines.size() < previewLines) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        QString line = text.mid(at, std::min(end - at, previewLineLength + 1));
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.size() > previewLineLength)
            line = line.left(previewLineLength) + QStringLiteral("…");
        lines.append(line);
        at = end + 1;
    }
    if (at < text.size())
        lines.append(QStringLiteral("…"));
    return lines.join(u'\n');
}

QString PastedText::compose(const QString &typed, const QStringList &pastes)
{
    if (pastes.isEmpty())
        return typed;
    QString message = typed.trimmed().isEmpty() ? QString() : typed;
    for (const QString &paste : pastes) {
        if (!message.isEmpty())
            message += QStringLiteral("\n\n");
        message += paste;
    }
    return message;
}

QString PastedText::clipboardText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

QString PastedText::selectionText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard && clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection)
                                                       : QString();
}

bool PastedText::hasSelectionClipboard()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard && clipboard->supportsSelection();
}

} // namespace orvanto
