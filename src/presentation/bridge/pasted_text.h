#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// A paste too large for the message field: the text field lays out and builds a node for every
// line it holds, which for a 1 MB paste costs over a second on the paste and again on the send.
// Such a paste is held beside the field instead (a chip on screen) and joins the typed text on the
// send.
class PastedText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Up to these the field takes a paste as it always did; both stay well within a frame to lay
    // out, and a paste past either is rarely meant to be read or edited in a one-line field.
    static constexpr qsizetype maxFieldCharacters = 20000;
    static constexpr qsizetype maxFieldLines = 400;

    [[nodiscard]] Q_INVOKABLE static bool isLarge(const QString &text);
    // Lines as an editor counts them: a last line break ends a line, it does not start one.
    [[nodiscard]] Q_INVOKABLE static qsizetype lineCount(const QString &text);
    // "Pasted text · 1.0 MB · 58,256 lines", the size in UTF-8 as it would be saved.
    [[nodiscard]] Q_INVOKABLE static QString summary(const QString &text);
    // The first lines, each cut to a readable length, "…" where anything was left out.
    [[nodiscard]] Q_INVOKABLE static QString preview(const QString &text);
    // The message a send hands on: the typed text, then each paste after a blank line, all exactly
    // as given. Blank typed text is left out, so a lone paste is sent as it was pasted.
    [[nodiscard]] Q_INVOKABLE static QString compose(const QString &typed,
                                                     const QStringList &pastes);
    // The clipboard's plain text, as the field would paste it.
    [[nodiscard]] Q_INVOKABLE static QString clipboardText();
    // The text selected last anywhere on the desktop, which a middle click pastes on X11; "" where
    // the system has no such selection.
    [[nodiscard]] Q_INVOKABLE static QString selectionText();
    [[nodiscard]] Q_INVOKABLE static bool hasSelectionClipboard();
};

} // namespace orvanto
