#pragma once

#include "presentation/bridge/role_text_feed.h"
#include "presentation/markdown/markdown_document.h"

#include <QAbstractListModel>
#include <QColor>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// The blocks of one Markdown text for the QML Markdown view. `text` replaces the whole text (when
// the new text only extends the old one, just the added part is parsed); `appendText` adds a
// streamed fragment. Either way only the rows that changed are announced: while an answer
// streams that is the last row, or one row inserted after it. When only the last block's text
// grew, its change names just the text roles (`richText`, `code`).
//
// The view builds items for every row it is given, so rows reach it a share at a time: a text
// whose blocks together hold more than a few hundred items or some 16,000 characters (a long
// answer opened, a burst of fragments) is handed over in shares, one every 16 ms, and `building`
// is true meanwhile.
//
// `markdown` and `streaming` are what the view is given: while streaming, the cursor " █" is kept
// apart from the text and put after it (so it also lands inside an open code block), and a text
// that already ends with the cursor has it taken off the same way. The view binds them here
// directly, so a growing answer never passes through the script engine: each copy of a long text
// there counts towards its garbage collector, which then marked the whole scene every few
// fragments.
//
// A view inside a list can instead name a row of a list model (`sourceModel`, `sourceRow`,
// `sourceRole`): the text is then read from that row here, again whenever the row changes, and
// `markdown` follows it. A text held in a property declared in QML lives in the script engine's
// heap, and a list writes each change of a row into its delegate's properties.
//
// Built from QML, the model parses its text once all its properties are set: each style property
// set after the text would otherwise parse and render the whole text again.
class MarkdownBlockModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix NOTIFY suffixChanged)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY streamingChanged)
    Q_PROPERTY(QAbstractItemModel *sourceModel READ sourceModel WRITE setSourceModel NOTIFY
                       sourceChanged)
    Q_PROPERTY(int sourceRow READ sourceRow WRITE setSourceRow NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceRole READ sourceRole WRITE setSourceRole NOTIFY sourceChanged)
    // True while `markdown` is empty: a streamed answer that has not started yet.
    Q_PROPERTY(bool empty READ isEmpty NOTIFY emptyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // True while the blocks of a text are still being handed to the view, a share per frame.
    Q_PROPERTY(bool building READ building NOTIFY countChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY styleChanged)
    Q_PROPERTY(QColor inlineCodeBackground READ inlineCodeBackground WRITE setInlineCodeBackground
                       NOTIFY styleChanged)
    Q_PROPERTY(QColor inlineCodeColor READ inlineCodeColor WRITE setInlineCodeColor NOTIFY
                       styleChanged)
    Q_PROPERTY(
            QString monoFontFamily READ monoFontFamily WRITE setMonoFontFamily NOTIFY styleChanged)
    // Line breaks inside paragraphs break the line (for text a person typed).
    Q_PROPERTY(bool hardBreaks READ hardBreaks WRITE setHardBreaks NOTIFY styleChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        RichTextRole,
        LevelRole,
        IndentRole,
        MarkerRole,
        TaskRole,
        CodeRole,
        LanguageRole,
        RowsRole,
        AlignmentsRole,
        ChildrenRole,
        BlockRole,
    };
    Q_ENUM(Role)

    explicit MarkdownBlockModel(QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void classBegin() override;
    void componentComplete() override;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    Q_INVOKABLE void appendText(const QString &fragment);
    Q_INVOKABLE void clear() { setText(QString()); }
    // The block at `row` as a map with the role names as keys; an empty map out of range.
    [[nodiscard]] Q_INVOKABLE QVariantMap get(int row) const;

    [[nodiscard]] QString suffix() const { return m_document.suffix(); }
    void setSuffix(const QString &suffix);
    [[nodiscard]] int count() const { return m_rows; }
    [[nodiscard]] bool building() const { return size_t(m_rows) < m_document.blocks().size(); }

    [[nodiscard]] QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    [[nodiscard]] bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    [[nodiscard]] bool isEmpty() const { return m_markdown.isEmpty(); }
    [[nodiscard]] QAbstractItemModel *sourceModel() const { return m_source.model(); }
    void setSourceModel(QAbstractItemModel *model);
    [[nodiscard]] int sourceRow() const { return m_source.row(); }
    void setSourceRow(int row);
    [[nodiscard]] QString sourceRole() const { return m_source.role(); }
    void setSourceRole(const QString &role);

    [[nodiscard]] QColor linkColor() const;
    void setLinkColor(const QColor &color);
    [[nodiscard]] QColor inlineCodeBackground() const;
    void setInlineCodeBackground(const QColor &color);
    [[nodiscard]] QColor inlineCodeColor() const;
    void setInlineCodeColor(const QColor &color);
    [[nodiscard]] QString monoFontFamily() const { return m_document.style().monoFontFamily; }
    void setMonoFontFamily(const QString &family);
    [[nodiscard]] bool hardBreaks() const { return m_document.style().hardBreaks; }
    void setHardBreaks(bool on);

    [[nodiscard]] const MarkdownDocument &document() const { return m_document; }

    // The block as the view reads it; children of quotes and footnotes in the same form.
    [[nodiscard]] static QVariantMap blockToMap(const MarkdownBlock &block);

Q_SIGNALS:
    void textChanged();
    void suffixChanged();
    void markdownChanged();
    void streamingChanged();
    void emptyChanged();
    void sourceChanged();
    void countChanged();
    void styleChanged();

private:
    void apply(const MarkdownBlockChange &change);
    // Hands the view the rows of a change wholesale: those from `from` on that it has are
    // replaced, and new ones follow a share at a time.
    void applyInShares(const MarkdownBlockChange &change);
    void revealMore();
    // The end of the rows from `start` on that together cost no more than one share (at least
    // one row).
    [[nodiscard]] int shareEnd(int start) const;
    void updateStyle(MarkdownStyle style);
    void present();
    void rememberLast();
    // Equal but for their text and code.
    [[nodiscard]] static bool sameShape(const MarkdownBlock &a, const MarkdownBlock &b);
    void takeMarkdown(const QString &markdown);
    void readSource();

    MarkdownDocument m_document;
    QString m_text;
    QString m_markdown;
    bool m_streaming = false;
    RoleTextFeed m_source;
    int m_rows = 0;
    // The last block as it was after the previous change, to tell a growing text from a block
    // that changed what it is.
    MarkdownBlock m_last;
    int m_lastRow = -1;
    // Adds the next share of rows of a text with more blocks than one frame should build.
    QTimer m_reveal;
    // False while QML sets the properties of a model it builds.
    bool m_complete = true;
};

} // namespace orvanto
