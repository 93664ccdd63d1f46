#include "presentation/bridge/code_highlight.h"

#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <array>
#include <optional>
#include <utility>

namespace orvanto {

namespace {

QTextCharFormat formatOf(HighlightClass cls)
{
    QTextCharFormat format;
    format.setForeground(CodeHighlight::colorOf(cls));
    if (cls == HighlightClass::Comment)
        format.setFontItalic(true);
    if (cls == HighlightClass::Heading)
        format.setFontWeight(QFont::DemiBold);
    return format;
}

} // namespace

// Keeps a CodeHighlighter's tree in step with one QTextDocument and lays its colours over the
// document's lines. The highlighter's own handling of a change (it colours the lines the change
// touched) follows this object's, which has by then parsed the change; lines further off whose
// colours the parse changed too (a string or comment that opened or closed) are coloured after.
class CodeSyntaxHighlighter : public QSyntaxHighlighter
{
public:
    CodeSyntaxHighlighter(QTextDocument *document, const QString &language)
        : QSyntaxHighlighter(static_cast<QObject *>(nullptr)),
          m_core(language, [document = QPointer<QTextDocument>(document)](qsizetype position) {
              if (!document)
                  return QString();
              const QTextBlock block = document->findBlock(int(position));
              if (!block.isValid())
                  return QString();
              QString text = block.text().mid(position - block.position());
              if (block.next().isValid())
                  text += QLatin1Char('\n');
              return text;
          })
    {
        m_revision = document->revision();
        m_core.reset(document->characterCount() - 1);
        connect(document, &QTextDocument::contentsChange, this,
                &CodeSyntaxHighlighter::beforeChange);
        setDocument(document);
        connect(document, &QTextDocument::contentsChange, this,
                &CodeSyntaxHighlighter::afterChange);
    }

    [[nodiscard]] const CodeHighlighter &core() const { return m_core; }

protected:
    void highlightBlock(const QString &text) override
    {
        const qsizetype start = currentBlock().position();
        for (const HighlightSpan &span : m_core.spans(start, start + text.size()))
            setFormat(int(span.start - start), int(span.length), format(span.cls));
    }

private:
    void beforeChange(int position, int removed, int added)
    {
        // Colours being laid over the text announce themselves as changes too, but leave the
        // revision and the length as they were (the parts of one edit share a revision).
        const qsizetype length = document()->characterCount() - 1;
        if (document()->revision() == m_revision && length == m_core.length())
            return;
        m_revision = document()->revision();
        const bool wasActive = m_core.isActive();
        m_edited = {position, position + added};
        if (m_core.length() - removed + added == length)
            m_pending = m_core.edit(position, removed, added);
        else
            m_pending = m_core.reset(length);
        m_activeChanged = wasActive != m_core.isActive();
    }

    void afterChange(int, int, int)
    {
        if (m_pending.isEmpty())
            return;
        const HighlightRange pending = std::exchange(m_pending, {});
        QTextBlock block = document()->findBlock(int(pending.start));
        while (block.isValid() && block.position() <= pending.end) {
            const qsizetype end = block.position() + block.length();
            // The lines of the edit itself are done already.
            if (end <= m_edited.start || block.position() > m_edited.end)
                rehighlightBlock(block);
            block = block.next();
        }
        if (std::exchange(m_activeChanged, false) && parent())
            Q_EMIT static_cast<CodeHighlight *>(parent())->activeChanged();
    }

    const QTextCharFormat &format(HighlightClass cls)
    {
        auto &slot = m_formats[size_t(cls)];
        if (!slot)
            slot = formatOf(cls);
        return *slot;
    }

    CodeHighlighter m_core;
    int m_revision = -1;
    HighlightRange m_pending;
    HighlightRange m_edited;
    bool m_activeChanged = false;
    std::array<std::optional<QTextCharFormat>, size_t(HighlightClass::Special) + 1> m_formats;
};

CodeHighlight::CodeHighlight(QObject *parent) : QObject(parent) { }

CodeHighlight::~CodeHighlight() = default;

QColor CodeHighlight::colorOf(HighlightClass cls)
{
    // Tones of about 80 on the dark code surface, after the theme's primary (indigo) and
    // tertiary (rose) with the usual hues beside them, all at a contrast above 7:1.
    switch (cls) {
    case HighlightClass::Plain:
        return QColor(0xE4, 0xE1, 0xE9);
    case HighlightClass::Keyword:
        return QColor(0xC9, 0xA8, 0xFF);
    case HighlightClass::String:
        return QColor(0xA8, 0xD8, 0x9A);
    case HighlightClass::Escape:
        return QColor(0xF2, 0xC9, 0x7D);
    case HighlightClass::Number:
        return QColor(0xFF, 0xB7, 0x86);
    case HighlightClass::Comment:
        return QColor(0x8F, 0x90, 0x9E);
    case HighlightClass::Function:
        return QColor(0x8F, 0xC8, 0xFF);
    case HighlightClass::Type:
        return QColor(0x6F, 0xD8, 0xC8);
    case HighlightClass::Builtin:
        return QColor(0xE6, 0xBA, 0xD7);
    case HighlightClass::Property:
        return QColor(0xBA, 0xC3, 0xFF);
    case HighlightClass::Operator:
        return QColor(0xC7, 0xC5, 0xD0);
    case HighlightClass::Punctuation:
        return QColor(0xA3, 0xA2, 0xAE);
    case HighlightClass::Tag:
        return QColor(0xFF, 0xA8, 0xC0);
    case HighlightClass::Attribute:
        return QColor(0xF2, 0xC9, 0x7D);
    case HighlightClass::Heading:
        return QColor(0xBA, 0xC3, 0xFF);
    case HighlightClass::Link:
        return QColor(0x8F, 0xC8, 0xFF);
    case HighlightClass::Special:
        return QColor(0xFF, 0xB7, 0x86);
    }
    return {};
}

void CodeHighlight::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    m_document = document;
    rebuild();
    Q_EMIT documentChanged();
}

void CodeHighlight::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    m_language = language;
    rebuild();
    Q_EMIT languageChanged();
}

QString CodeHighlight::grammar() const
{
    return m_highlighter ? m_highlighter->core().grammar() : QString();
}

bool CodeHighlight::isActive() const
{
    return m_highlighter && m_highlighter->core().isActive();
}

void CodeHighlight::rebuild()
{
    const bool wasActive = isActive();
    // Taking the old one off its document clears its colours.
    m_highlighter.reset();
    QTextDocument *document = m_document ? m_document->textDocument() : nullptr;
    if (document && !CodeHighlighter::grammarFor(m_language).isEmpty()) {
        m_highlighter = std::make_unique<CodeSyntaxHighlighter>(document, m_language);
        m_highlighter->setParent(this);
    }
    if (wasActive != isActive())
        Q_EMIT activeChanged();
}

QColor CodeHighlight::colorAt(int position) const
{
    if (!m_document)
        return {};
    const QTextBlock block = m_document->textDocument()->findBlock(position);
    if (!block.isValid() || !block.layout())
        return {};
    const int offset = position - block.position();
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (offset >= range.start && offset < range.start + range.length)
            return range.format.foreground().color();
    }
    return {};
}

QStringList CodeHighlight::spans() const
{
    QStringList result;
    if (!m_highlighter)
        return result;
    const CodeHighlighter &core = m_highlighter->core();
    for (const HighlightSpan &span : core.spans(0, core.length()))
        result << QStringLiteral("%1:%2:%3")
                          .arg(span.start)
                          .arg(span.length)
                          .arg(highlightClassName(span.cls));
    return result;
}

} // namespace orvanto
