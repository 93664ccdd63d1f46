#pragma once

#include "presentation/highlight/code_highlighter.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QTextDocument;

namespace orvanto {

class CodeSyntaxHighlighter;

// Colours the text of a code block's TextEdit by the block's language. The text is never changed
// (copying the block still gives plain text, selecting works as before): the colours are formats
// laid over its lines. When the text changes only the lines the edit and its parse touched are
// coloured again, so a block that grows while an answer streams costs per fragment about what the
// fragment adds.
class CodeHighlight : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    // The grammar in use ("cpp", "python", ...) and whether the text is coloured now.
    Q_PROPERTY(QString grammar READ grammar NOTIFY activeChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    explicit CodeHighlight(QObject *parent = nullptr);
    ~CodeHighlight() override;

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] QString language() const { return m_language; }
    void setLanguage(const QString &language);
    [[nodiscard]] QString grammar() const;
    [[nodiscard]] bool isActive() const;

    // The colour shown at a character of the text (the laid-over format), invalid where the text
    // has its plain colour; for tests.
    [[nodiscard]] Q_INVOKABLE QColor colorAt(int position) const;
    // The class of each coloured run of the whole text as "start:length:class", for tests.
    [[nodiscard]] Q_INVOKABLE QStringList spans() const;

    // The colour of a class on the dark code surface.
    [[nodiscard]] static QColor colorOf(HighlightClass cls);

Q_SIGNALS:
    void documentChanged();
    void languageChanged();
    void activeChanged();

private:
    void rebuild();

    QPointer<QQuickTextDocument> m_document;
    QString m_language;
    std::unique_ptr<CodeSyntaxHighlighter> m_highlighter;
};

} // namespace orvanto
