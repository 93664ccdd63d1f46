#include "presentation/bridge/markdown_block_model.h"

#include <algorithm>

namespace orvanto {

namespace {

QString taskName(MarkdownTaskState task)
{
    switch (task) {
    case MarkdownTaskState::Open:
        return QStringLiteral("open");
    case MarkdownTaskState::Done:
        return QStringLiteral("done");
    case MarkdownTaskState::None:
        break;
    }
    return QStringLiteral("none");
}

QVariantList rowsToList(const std::vector<QStringList> &rows)
{
    QVariantList list;
    list.reserve(qsizetype(rows.size()));
    for (const QStringList &row : rows)
        list.append(row);
    return list;
}

QVariantList childrenToList(const std::vector<MarkdownBlock> &children)
{
    QVariantList list;
    list.reserve(qsizetype(children.size()));
    for (const MarkdownBlock &child : children)
        list.append(MarkdownBlockModel::blockToMap(child));
    return list;
}

// Characters of text the view lays out in the time it builds one item.
constexpr qsizetype kCharsPerItem = 64;

// What the view builds for a block, in items: the block, its own blocks and its table's cells,
// and their text, whose layout is most of the work when a block holds thousands of characters.
int itemCost(const MarkdownBlock &block)
{
    qsizetype cost = 1 + (block.text.size() + block.code.size()) / kCharsPerItem;
    for (const QStringList &row : block.rows) {
        for (const QString &cell : row)
            cost += 1 + cell.size() / kCharsPerItem;
    }
    for (const MarkdownBlock &child : block.children)
        cost += itemCost(child);
    return int(std::min<qsizetype>(cost, 1 << 20));
}

// How much of a text one frame builds at most, in items.
constexpr int kShareItems = 100;

} // namespace

MarkdownBlockModel::MarkdownBlockModel(QObject *parent) : QAbstractListModel(parent)
{
    m_reveal.setSingleShot(true);
    m_reveal.setInterval(16);
    connect(&m_reveal, &QTimer::timeout, this, &MarkdownBlockModel::revealMore);
    m_source.setRole(QStringLiteral("content"));
    connect(&m_source, &RoleTextFeed::rowTextChanged, this, &MarkdownBlockModel::takeMarkdown);
}

void MarkdownBlockModel::classBegin()
{
    m_complete = false;
}

void MarkdownBlockModel::componentComplete()
{
    m_complete = true;
    present();
}

int MarkdownBlockModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant MarkdownBlockModel::data(const QModelIndex &index, int role) const
{
    const auto &blocks = m_document.blocks();
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= blocks.size()
        || index.row() >= m_rows)
        return {};
    const MarkdownBlock &block = blocks[size_t(index.row())];
    switch (role) {
    case KindRole:
        return markdownBlockKindName(block.kind);
    case RichTextRole:
        return block.text;
    case LevelRole:
        return block.level;
    case IndentRole:
        return block.indent;
    case MarkerRole:
        return block.marker;
    case TaskRole:
        return taskName(block.task);
    case CodeRole:
        return block.code;
    case LanguageRole:
        return block.language;
    case RowsRole:
        return rowsToList(block.rows);
    case AlignmentsRole:
        return block.alignments;
    case ChildrenRole:
        return childrenToList(block.children);
    case BlockRole:
        return blockToMap(block);
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownBlockModel::roleNames() const
{
    return {
            {KindRole, "kind"},         {RichTextRole, "richText"},
            {LevelRole, "level"},       {IndentRole, "indent"},
            {MarkerRole, "marker"},     {TaskRole, "task"},
            {CodeRole, "code"},         {LanguageRole, "language"},
            {RowsRole, "rows"},         {AlignmentsRole, "alignments"},
            {ChildrenRole, "children"}, {BlockRole, "block"},
    };
}

QVariantMap MarkdownBlockModel::blockToMap(const MarkdownBlock &block)
{
    return {
            {QStringLiteral("kind"), markdownBlockKindName(block.kind)},
            {QStringLiteral("richText"), block.text},
            {QStringLiteral("level"), block.level},
            {QStringLiteral("indent"), block.indent},
            {QStringLiteral("marker"), block.marker},
            {QStringLiteral("task"), taskName(block.task)},
            {QStringLiteral("code"), block.code},
            {QStringLiteral("language"), block.language},
            {QStringLiteral("rows"), rowsToList(block.rows)},
            {QStringLiteral("alignments"), block.alignments},
            {QStringLiteral("children"), childrenToList(block.children)},
    };
}

QVariantMap MarkdownBlockModel::get(int row) const
{
    const auto &blocks = m_document.blocks();
    if (row < 0 || size_t(row) >= blocks.size())
        return {};
    return blockToMap(blocks[size_t(row)]);
}

void MarkdownBlockModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    if (!m_text.isEmpty() && text.size() > m_text.size() && text.startsWith(m_text)) {
        appendText(text.mid(m_text.size()));
        return;
    }
    m_text = text;
    apply(m_document.setText(text));
    Q_EMIT textChanged();
}

void MarkdownBlockModel::appendText(const QString &fragment)
{
    if (fragment.isEmpty())
        return;
    m_text += fragment;
    apply(m_document.appendText(fragment));
    Q_EMIT textChanged();
}

void MarkdownBlockModel::setMarkdown(const QString &markdown)
{
    // A named row decides the text.
    if (m_source.model())
        return;
    takeMarkdown(markdown);
}

void MarkdownBlockModel::takeMarkdown(const QString &markdown)
{
    if (markdown.size() == m_markdown.size() && markdown == m_markdown)
        return;
    const bool wasEmpty = m_markdown.isEmpty();
    m_markdown = markdown;
    present();
    Q_EMIT markdownChanged();
    if (wasEmpty != m_markdown.isEmpty())
        Q_EMIT emptyChanged();
}

void MarkdownBlockModel::setSourceModel(QAbstractItemModel *model)
{
    if (model == m_source.model())
        return;
    m_source.setModel(model);
    readSource();
    Q_EMIT sourceChanged();
}

void MarkdownBlockModel::setSourceRow(int row)
{
    if (row == m_source.row())
        return;
    m_source.setRow(row);
    readSource();
    Q_EMIT sourceChanged();
}

void MarkdownBlockModel::setSourceRole(const QString &role)
{
    if (role == m_source.role())
        return;
    m_source.setRole(role);
    readSource();
    Q_EMIT sourceChanged();
}

void MarkdownBlockModel::readSource()
{
    if (const std::optional<QString> text = m_source.read())
        takeMarkdown(*text);
}

void MarkdownBlockModel::setStreaming(bool streaming)
{
    if (streaming == m_streaming)
        return;
    m_streaming = streaming;
    present();
    Q_EMIT streamingChanged();
}

void MarkdownBlockModel::present()
{
    if (!m_complete)
        return;
    static const QString cursor = QStringLiteral(" \u2588");
    QString source = m_markdown;
    QString suffix = m_streaming ? cursor : QString();
    if (!m_streaming && source.endsWith(cursor)) {
        source.chop(cursor.size());
        suffix = cursor;
    }
    setSuffix(suffix);
    setText(source);
}

void MarkdownBlockModel::setSuffix(const QString &suffix)
{
    if (suffix == m_document.suffix())
        return;
    apply(m_document.setSuffix(suffix));
    Q_EMIT suffixChanged();
}

QColor MarkdownBlockModel::linkColor() const
{
    return QColor(m_document.style().linkColor);
}

void MarkdownBlockModel::setLinkColor(const QColor &color)
{
    MarkdownStyle style = m_document.style();
    style.linkColor = color.name();
    updateStyle(style);
}

QColor MarkdownBlockModel::inlineCodeBackground() const
{
    return QColor(m_document.style().inlineCodeBackground);
}

void MarkdownBlockModel::setInlineCodeBackground(const QColor &color)
{
    MarkdownStyle style = m_document.style();
    style.inlineCodeBackground = color.name();
    updateStyle(style);
}

QColor MarkdownBlockModel::inlineCodeColor() const
{
    return QColor(m_document.style().inlineCodeColor);
}

void MarkdownBlockModel::setInlineCodeColor(const QColor &color)
{
    MarkdownStyle style = m_document.style();
    style.inlineCodeColor = color.name();
    updateStyle(style);
}

void MarkdownBlockModel::setMonoFontFamily(const QString &family)
{
    MarkdownStyle style = m_document.style();
    style.monoFontFamily = family;
    updateStyle(style);
}

void MarkdownBlockModel::setHardBreaks(bool on)
{
    MarkdownStyle style = m_document.style();
    style.hardBreaks = on;
    updateStyle(style);
}

void MarkdownBlockModel::updateStyle(MarkdownStyle style)
{
    if (style == m_document.style())
        return;
    apply(m_document.setStyle(style));
    Q_EMIT styleChanged();
}

int MarkdownBlockModel::shareEnd(int start) const
{
    const auto &blocks = m_document.blocks();
    int end = start;
    int cost = 0;
    while (size_t(end) < blocks.size()) {
        cost += itemCost(blocks[size_t(end)]);
        if (end > start && cost > kShareItems)
            break;
        ++end;
    }
    return end;
}

void MarkdownBlockModel::apply(const MarkdownBlockChange &change)
{
    if (change.isEmpty())
        return;
    const int oldTotal = int(m_document.blocks().size()) - change.inserted + change.removed;
    if (m_rows != oldTotal || shareEnd(change.from) < change.from + change.inserted) {
        applyInShares(change);
        return;
    }
    const int changed = std::min(change.removed, change.inserted);
    if (change.inserted > change.removed) {
        beginInsertRows({}, change.from + changed, change.from + change.inserted - 1);
        m_rows += change.inserted - change.removed;
        endInsertRows();
    } else if (change.removed > change.inserted) {
        beginRemoveRows({}, change.from + changed, change.from + change.removed - 1);
        m_rows -= change.removed - change.inserted;
        endRemoveRows();
    }
    if (changed == 1 && change.from == m_lastRow && m_rows > 0
        && sameShape(m_document.blocks()[size_t(change.from)], m_last)) {
        // Only the text of the growing last block: a view that feeds its text items from these
        // two roles leaves the rest of the block as it is.
        Q_EMIT dataChanged(index(change.from), index(change.from), {RichTextRole, CodeRole});
    } else if (changed > 0) {
        Q_EMIT dataChanged(index(change.from), index(change.from + changed - 1));
    }
    if (change.inserted != change.removed)
        Q_EMIT countChanged();
    rememberLast();
}

void MarkdownBlockModel::applyInShares(const MarkdownBlockChange &change)
{
    const int shownBefore = m_rows;
    const int keep = std::min(change.from, shownBefore);
    const int target = shareEnd(keep);
    if (target > shownBefore) {
        beginInsertRows({}, shownBefore, target - 1);
        m_rows = target;
        endInsertRows();
    } else if (target < shownBefore) {
        beginRemoveRows({}, target, shownBefore - 1);
        m_rows = target;
        endRemoveRows();
    }
    const int common = std::min(shownBefore, target) - keep;
    if (common > 0)
        Q_EMIT dataChanged(index(keep), index(keep + common - 1));
    if (m_rows != shownBefore)
        Q_EMIT countChanged();
    if (building())
        m_reveal.start();
    rememberLast();
}

void MarkdownBlockModel::revealMore()
{
    if (!building())
        return;
    const int target = shareEnd(m_rows);
    beginInsertRows({}, m_rows, target - 1);
    m_rows = target;
    endInsertRows();
    Q_EMIT countChanged();
    if (building())
        m_reveal.start();
    rememberLast();
}

void MarkdownBlockModel::rememberLast()
{
    const auto &blocks = m_document.blocks();
    m_lastRow = blocks.empty() ? -1 : int(blocks.size()) - 1;
    if (!blocks.empty())
        m_last = blocks.back();
}

bool MarkdownBlockModel::sameShape(const MarkdownBlock &a, const MarkdownBlock &b)
{
    return a.kind == b.kind && a.level == b.level && a.indent == b.indent && a.marker == b.marker
            && a.task == b.task && a.language == b.language && a.rows == b.rows
            && a.alignments == b.alignments && a.children == b.children;
}

} // namespace orvanto
