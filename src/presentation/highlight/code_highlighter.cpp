#include "presentation/highlight/code_highlighter.h"

#include "presentation/highlight/highlight_queries.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

extern "C" {
const TSLanguage *tree_sitter_bash(void);
const TSLanguage *tree_sitter_c(void);
const TSLanguage *tree_sitter_c_sharp(void);
const TSLanguage *tree_sitter_cpp(void);
const TSLanguage *tree_sitter_css(void);
const TSLanguage *tree_sitter_go(void);
const TSLanguage *tree_sitter_html(void);
const TSLanguage *tree_sitter_java(void);
const TSLanguage *tree_sitter_javascript(void);
const TSLanguage *tree_sitter_json(void);
const TSLanguage *tree_sitter_markdown(void);
const TSLanguage *tree_sitter_python(void);
const TSLanguage *tree_sitter_rust(void);
const TSLanguage *tree_sitter_sql(void);
const TSLanguage *tree_sitter_tsx(void);
const TSLanguage *tree_sitter_yaml(void);
}

Q_LOGGING_CATEGORY(lcHighlight, "orvanto.highlight")

namespace orvanto {

namespace {

// The text is handed to tree-sitter as UTF-16, so a byte offset is twice a character offset.
constexpr std::uint32_t kBytesPerChar = 2;

struct GrammarEntry
{
    const char *name;
    const TSLanguage *(*language)();
    // Fence words that name it, besides its own name.
    std::vector<const char *> aliases;
    // Its query puts the specific patterns before the general ones, so that of the patterns that
    // match one node the first decides; the other queries are written the other way round.
    bool firstPatternWins = false;
};

const std::vector<GrammarEntry> &grammarTable()
{
    static const std::vector<GrammarEntry> table = {
            {"bash", tree_sitter_bash, {"sh", "shell", "zsh", "ksh", "console", "shellscript"}},
            {"c", tree_sitter_c, {"h"}},
            {"c_sharp", tree_sitter_c_sharp, {"cs", "csharp", "c#"}},
            {"cpp", tree_sitter_cpp, {"c++", "cc", "cxx", "hpp", "hxx", "hh", "h++"}},
            {"css", tree_sitter_css, {"scss", "less"}},
            {"go", tree_sitter_go, {"golang"}, true},
            {"html", tree_sitter_html, {"htm", "xhtml", "xml", "svg", "vue"}},
            {"java", tree_sitter_java, {}},
            {"javascript", tree_sitter_javascript, {"js", "jsx", "mjs", "cjs", "node"}},
            {"json", tree_sitter_json, {"jsonc", "json5", "geojson"}, true},
            {"markdown", tree_sitter_markdown, {"md", "mdx"}},
            {"python", tree_sitter_python, {"py", "python3", "py3", "gyp"}},
            {"rust", tree_sitter_rust, {"rs"}},
            {"sql", tree_sitter_sql, {"postgresql", "postgres", "mysql", "sqlite", "plsql"}},
            {"tsx", tree_sitter_tsx, {"ts", "typescript", "mts", "cts"}},
            {"yaml", tree_sitter_yaml, {"yml"}},
    };
    return table;
}

// The class a capture name stands for: its longest dotted prefix that has one. Names with none
// ("spell", "conceal", "embedded") are not painted at all.
std::optional<HighlightClass> classForCapture(QStringView name)
{
    static const QHash<QString, HighlightClass> classes = {
            {QStringLiteral("keyword"), HighlightClass::Keyword},
            {QStringLiteral("conditional"), HighlightClass::Keyword},
            {QStringLiteral("repeat"), HighlightClass::Keyword},
            {QStringLiteral("include"), HighlightClass::Keyword},
            {QStringLiteral("exception"), HighlightClass::Keyword},
            {QStringLiteral("storageclass"), HighlightClass::Keyword},
            {QStringLiteral("string"), HighlightClass::String},
            {QStringLiteral("character"), HighlightClass::String},
            {QStringLiteral("text.literal"), HighlightClass::String},
            {QStringLiteral("markup.raw"), HighlightClass::String},
            {QStringLiteral("string.escape"), HighlightClass::Escape},
            {QStringLiteral("escape"), HighlightClass::Escape},
            {QStringLiteral("string.regex"), HighlightClass::Escape},
            {QStringLiteral("string.regexp"), HighlightClass::Escape},
            {QStringLiteral("string.special"), HighlightClass::Escape},
            {QStringLiteral("string.special.url"), HighlightClass::Link},
            {QStringLiteral("string.special.key"), HighlightClass::Property},
            {QStringLiteral("number"), HighlightClass::Number},
            {QStringLiteral("float"), HighlightClass::Number},
            {QStringLiteral("boolean"), HighlightClass::Number},
            {QStringLiteral("constant"), HighlightClass::Number},
            {QStringLiteral("comment"), HighlightClass::Comment},
            {QStringLiteral("function"), HighlightClass::Function},
            {QStringLiteral("method"), HighlightClass::Function},
            {QStringLiteral("constructor"), HighlightClass::Type},
            {QStringLiteral("type"), HighlightClass::Type},
            {QStringLiteral("module"), HighlightClass::Type},
            {QStringLiteral("namespace"), HighlightClass::Type},
            {QStringLiteral("variable.builtin"), HighlightClass::Builtin},
            {QStringLiteral("function.builtin"), HighlightClass::Builtin},
            {QStringLiteral("function.macro"), HighlightClass::Builtin},
            {QStringLiteral("property"), HighlightClass::Property},
            {QStringLiteral("field"), HighlightClass::Property},
            {QStringLiteral("variable.member"), HighlightClass::Property},
            {QStringLiteral("operator"), HighlightClass::Operator},
            {QStringLiteral("punctuation"), HighlightClass::Punctuation},
            {QStringLiteral("delimiter"), HighlightClass::Punctuation},
            {QStringLiteral("punctuation.special"), HighlightClass::Special},
            {QStringLiteral("label"), HighlightClass::Special},
            {QStringLiteral("tag"), HighlightClass::Tag},
            {QStringLiteral("attribute"), HighlightClass::Attribute},
            {QStringLiteral("tag.attribute"), HighlightClass::Attribute},
            {QStringLiteral("text.title"), HighlightClass::Heading},
            {QStringLiteral("markup.heading"), HighlightClass::Heading},
            {QStringLiteral("text.uri"), HighlightClass::Link},
            {QStringLiteral("text.reference"), HighlightClass::Link},
            {QStringLiteral("markup.link"), HighlightClass::Link},
            {QStringLiteral("variable"), HighlightClass::Plain},
            {QStringLiteral("none"), HighlightClass::Plain},
    };
    QStringView prefix = name;
    while (!prefix.isEmpty()) {
        const auto found = classes.constFind(prefix.toString());
        if (found != classes.constEnd())
            return *found;
        const qsizetype dot = prefix.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            break;
        prefix = prefix.first(dot);
    }
    return std::nullopt;
}

// A text predicate of a query pattern (#eq?, #match?, #any-of? and their #not- forms); the
// others (#set!, #is-not? ...) say nothing about colours and always hold.
struct Predicate
{
    enum class Kind { Equal, Match, AnyOf };
    Kind kind = Kind::Equal;
    bool negated = false;
    std::uint32_t capture = 0;
    // #eq? against a second capture instead of a string.
    std::optional<std::uint32_t> otherCapture;
    QStringList values;
    QRegularExpression pattern;
};

} // namespace

struct CodeHighlighter::Grammar
{
    Grammar() = default;
    Grammar(const Grammar &) = delete;
    Grammar &operator=(const Grammar &) = delete;
    ~Grammar()
    {
        if (query)
            ts_query_delete(query);
    }

    QString name;
    const TSLanguage *language = nullptr;
    TSQuery *query = nullptr;
    bool firstPatternWins = false;
    // Per capture id: its class, or none when it is not painted.
    std::vector<std::optional<HighlightClass>> captureClasses;
    // Per pattern: its text predicates.
    std::vector<std::vector<Predicate>> predicates;
};

namespace {

std::vector<Predicate> readPredicates(const TSQuery *query, std::uint32_t pattern)
{
    std::uint32_t count = 0;
    const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query, pattern, &count);
    std::vector<Predicate> result;
    auto stringOf = [&](std::uint32_t id) {
        std::uint32_t length = 0;
        const char *text = ts_query_string_value_for_id(query, id, &length);
        return QString::fromUtf8(text, qsizetype(length));
    };
    std::uint32_t i = 0;
    while (i < count) {
        std::uint32_t end = i;
        while (end < count && steps[end].type != TSQueryPredicateStepTypeDone)
            ++end;
        if (end > i && steps[i].type == TSQueryPredicateStepTypeString && end - i >= 3
            && steps[i + 1].type == TSQueryPredicateStepTypeCapture) {
            QString op = stringOf(steps[i].value_id);
            Predicate predicate;
            predicate.negated = op.startsWith(QLatin1String("not-"));
            if (predicate.negated)
                op = op.mid(4);
            predicate.capture = steps[i + 1].value_id;
            bool known = true;
            if (op == QLatin1String("eq?")) {
                predicate.kind = Predicate::Kind::Equal;
                if (steps[i + 2].type == TSQueryPredicateStepTypeCapture)
                    predicate.otherCapture = steps[i + 2].value_id;
                else
                    predicate.values << stringOf(steps[i + 2].value_id);
            } else if (op == QLatin1String("match?")) {
                predicate.kind = Predicate::Kind::Match;
                // Some queries were written for an editor whose patterns are Lua's ("%d").
                QString pattern = stringOf(steps[i + 2].value_id);
                pattern.replace(QLatin1String("%d"), QLatin1String("\\d"));
                predicate.pattern = QRegularExpression(pattern);
                known = predicate.pattern.isValid();
            } else if (op == QLatin1String("any-of?")) {
                predicate.kind = Predicate::Kind::AnyOf;
                for (std::uint32_t v = i + 2; v < end; ++v) {
                    if (steps[v].type == TSQueryPredicateStepTypeString)
                        predicate.values << stringOf(steps[v].value_id);
                }
            } else {
                known = false;
            }
            if (known)
                result.push_back(std::move(predicate));
        }
        i = end + 1;
    }
    return result;
}

// Each grammar's query is compiled once, on first use, and shared by every block.
const CodeHighlighter::Grammar *loadGrammar(const QString &name)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<CodeHighlighter::Grammar>> loaded;
    const std::lock_guard lock(mutex);
    if (const auto found = loaded.find(name); found != loaded.end())
        return found->second.get();
    std::unique_ptr<CodeHighlighter::Grammar> grammar;
    for (const GrammarEntry &entry : grammarTable()) {
        if (name != QLatin1String(entry.name))
            continue;
        const std::string_view source = highlightQuery(entry.name);
        std::uint32_t errorOffset = 0;
        TSQueryError error = TSQueryErrorNone;
        TSQuery *query = ts_query_new(entry.language(), source.data(), std::uint32_t(source.size()),
                                      &errorOffset, &error);
        if (!query) {
            qCWarning(lcHighlight) << "the highlight query of" << name << "does not compile at"
                                   << errorOffset << "error" << int(error);
            break;
        }
        grammar = std::make_unique<CodeHighlighter::Grammar>();
        grammar->name = name;
        grammar->language = entry.language();
        grammar->query = query;
        grammar->firstPatternWins = entry.firstPatternWins;
        const std::uint32_t captures = ts_query_capture_count(query);
        for (std::uint32_t c = 0; c < captures; ++c) {
            std::uint32_t length = 0;
            const char *text = ts_query_capture_name_for_id(query, c, &length);
            grammar->captureClasses.push_back(
                    classForCapture(QString::fromUtf8(text, qsizetype(length))));
        }
        const std::uint32_t patterns = ts_query_pattern_count(query);
        for (std::uint32_t p = 0; p < patterns; ++p)
            grammar->predicates.push_back(readPredicates(query, p));
        break;
    }
    return loaded.emplace(name, std::move(grammar)).first->second.get();
}

struct ParseDeadline
{
    std::chrono::steady_clock::time_point end;
};

bool parseTooLong(TSParseState *state)
{
    const auto *deadline = static_cast<const ParseDeadline *>(state->payload);
    return std::chrono::steady_clock::now() > deadline->end;
}

} // namespace

QString highlightClassName(HighlightClass cls)
{
    switch (cls) {
    case HighlightClass::Plain:
        return QStringLiteral("plain");
    case HighlightClass::Keyword:
        return QStringLiteral("keyword");
    case HighlightClass::String:
        return QStringLiteral("string");
    case HighlightClass::Escape:
        return QStringLiteral("escape");
    case HighlightClass::Number:
        return QStringLiteral("number");
    case HighlightClass::Comment:
        return QStringLiteral("comment");
    case HighlightClass::Function:
        return QStringLiteral("function");
    case HighlightClass::Type:
        return QStringLiteral("type");
    case HighlightClass::Builtin:
        return QStringLiteral("builtin");
    case HighlightClass::Property:
        return QStringLiteral("property");
    case HighlightClass::Operator:
        return QStringLiteral("operator");
    case HighlightClass::Punctuation:
        return QStringLiteral("punctuation");
    case HighlightClass::Tag:
        return QStringLiteral("tag");
    case HighlightClass::Attribute:
        return QStringLiteral("attribute");
    case HighlightClass::Heading:
        return QStringLiteral("heading");
    case HighlightClass::Link:
        return QStringLiteral("link");
    case HighlightClass::Special:
        return QStringLiteral("special");
    }
    return QString();
}

QString CodeHighlighter::grammarFor(const QString &language)
{
    const QString word = language.trimmed().toLower();
    if (word.isEmpty())
        return QString();
    for (const GrammarEntry &entry : grammarTable()) {
        if (word == QLatin1String(entry.name))
            return word;
        for (const char *alias : entry.aliases) {
            if (word == QLatin1String(alias))
                return QString::fromLatin1(entry.name);
        }
    }
    // Names of the form "language-x" that some writers put in the fence.
    if (word.startsWith(QLatin1String("language-")))
        return grammarFor(word.mid(9));
    return QString();
}

QStringList CodeHighlighter::grammars()
{
    QStringList names;
    for (const GrammarEntry &entry : grammarTable())
        names << QString::fromLatin1(entry.name);
    return names;
}

CodeHighlighter::CodeHighlighter(const QString &language, Reader read)
    : m_grammar(grammarFor(language)), m_read(std::move(read))
{
    if (m_grammar.isEmpty())
        return;
    m_language = loadGrammar(m_grammar);
    if (!m_language)
        return;
    m_parser = ts_parser_new();
    if (!ts_parser_set_language(m_parser, m_language->language)) {
        ts_parser_delete(m_parser);
        m_parser = nullptr;
        m_language = nullptr;
        return;
    }
    m_cursor = ts_query_cursor_new();
    // A pattern that could match in many places at once is given up rather than followed
    // without end.
    ts_query_cursor_set_match_limit(m_cursor, 256);
}

CodeHighlighter::~CodeHighlighter()
{
    clearTrees();
    if (m_cursor)
        ts_query_cursor_delete(m_cursor);
    if (m_parser)
        ts_parser_delete(m_parser);
}

void CodeHighlighter::setLimits(qsizetype maxChars, int parseBudgetMs, qsizetype segmentChars)
{
    m_maxChars = maxChars;
    m_parseBudgetMs = parseBudgetMs;
    m_segmentChars = segmentChars;
}

void CodeHighlighter::clearTrees()
{
    if (m_tree)
        ts_tree_delete(m_tree);
    m_tree = nullptr;
    for (const Segment &segment : m_frozen)
        ts_tree_delete(segment.tree);
    m_frozen.clear();
    m_base = 0;
    m_nextFreezeAt = 0;
}

bool CodeHighlighter::parsedWithoutErrors() const
{
    if (!m_tree || ts_node_has_error(ts_tree_root_node(m_tree)))
        return false;
    return std::none_of(m_frozen.begin(), m_frozen.end(), [](const Segment &segment) {
        return ts_node_has_error(ts_tree_root_node(segment.tree));
    });
}

bool CodeHighlighter::sameColours(const Segment &before) const
{
    const auto lastLine = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), m_length) - 1;
    const qsizetype end = *lastLine;
    if (end <= m_base)
        return false;
    std::vector<Capture> old;
    std::vector<Capture> now;
    collect(before.tree, before.start, m_base, end, old);
    collect(m_tree, m_base, m_base, end, now);
    return paint(old, m_base, end) == paint(now, m_base, end);
}

TSPoint CodeHighlighter::pointOf(qsizetype position) const
{
    const std::uint32_t row = rowOf(position);
    return TSPoint{row - rowOf(m_base),
                   std::uint32_t(position - m_lineStarts[row]) * kBytesPerChar};
}

void CodeHighlighter::freezeSettledPart()
{
    if (!m_tree || m_length - m_base <= m_segmentChars || m_length < m_nextFreezeAt)
        return;
    // The start of a line between two top-level nodes, with nothing wrong before it and a whole
    // line of sound top-level text after it: parsing on from there alone gives what parsing the
    // whole text gives, so the part before it is settled.
    auto lineAfter = [&](qsizetype position) -> qsizetype {
        const auto found = std::lower_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
        return found == m_lineStarts.end() ? -1 : *found;
    };
    // Looks at the current node's children; leaves the cursor on its last child.
    auto boundaryAmong = [&](TSTreeCursor &cursor) -> qsizetype {
        qsizetype boundary = -1;
        qsizetype previousEnd = -1;
        if (!ts_tree_cursor_goto_first_child(&cursor))
            return -1;
        bool sound = true;
        do {
            const TSNode node = ts_tree_cursor_current_node(&cursor);
            sound = sound && !ts_node_has_error(node) && !ts_node_is_missing(node);
            if (!sound)
                continue;
            const qsizetype start = m_base + qsizetype(ts_node_start_byte(node) / kBytesPerChar);
            const qsizetype end = m_base + qsizetype(ts_node_end_byte(node) / kBytesPerChar);
            const qsizetype line = previousEnd < 0 ? -1 : lineAfter(previousEnd);
            const qsizetype lineEnd = lineAfter(end);
            if (line > m_base && start >= line && lineEnd >= end && lineEnd < m_length)
                boundary = line;
            previousEnd = end;
        } while (ts_tree_cursor_goto_next_sibling(&cursor));
        return boundary;
    };
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(m_tree));
    qsizetype boundary = boundaryAmong(cursor);
    // A text that is one value (a YAML document, a Markdown list) has its boundaries further
    // down, between the parts of that value; whether the rest parses alone the same way is then
    // checked: its complete lines must get the colours they had.
    bool nested = false;
    for (int depth = 0; depth < 4 && boundary - m_base < m_segmentChars / 2; ++depth) {
        const TSNode last = ts_tree_cursor_current_node(&cursor);
        if (ts_node_start_byte(last) / kBytesPerChar >= std::uint32_t(m_segmentChars / 2))
            break;
        boundary = boundaryAmong(cursor);
        nested = true;
    }
    ts_tree_cursor_delete(&cursor);
    if (boundary < 0 || boundary - m_base < m_segmentChars / 2) {
        // Looked for again once the text has grown a little more.
        m_nextFreezeAt = m_length + m_segmentChars / 4;
        return;
    }
    m_frozen.push_back({m_base, boundary, m_tree});
    m_tree = nullptr;
    m_base = boundary;
    if (!parse(nullptr)) {
        clearTrees();
        return;
    }
    if (nested && !sameColours(m_frozen.back())) {
        ts_tree_delete(m_tree);
        m_tree = m_frozen.back().tree;
        m_base = m_frozen.back().start;
        m_frozen.pop_back();
        m_nextFreezeAt = m_length + m_segmentChars / 4;
    }
}

bool CodeHighlighter::parse(TSTree *old)
{
    if (!m_parser || m_length > m_maxChars)
        return false;
    TSInput input;
    input.payload = this;
    input.encoding = TSInputEncodingUTF16LE;
    input.decode = nullptr;
    input.read = [](void *payload, std::uint32_t byte, TSPoint, std::uint32_t *bytesRead) {
        auto *self = static_cast<CodeHighlighter *>(payload);
        const qsizetype position = self->m_base + qsizetype(byte / kBytesPerChar);
        self->m_chunk = position < self->m_length ? self->m_read(position) : QString();
        // Never past the length the highlighter was told of.
        if (self->m_chunk.size() > self->m_length - position)
            self->m_chunk.truncate(std::max<qsizetype>(0, self->m_length - position));
        *bytesRead = std::uint32_t(self->m_chunk.size()) * kBytesPerChar;
        return reinterpret_cast<const char *>(self->m_chunk.utf16());
    };
    ParseDeadline deadline{std::chrono::steady_clock::now()
                           + std::chrono::milliseconds(m_parseBudgetMs)};
    TSParseOptions options;
    options.payload = &deadline;
    options.progress_callback = parseTooLong;
    TSTree *tree = ts_parser_parse_with_options(m_parser, old, input, options);
    m_chunk.clear();
    if (!tree) {
        ts_parser_reset(m_parser);
        return false;
    }
    m_tree = tree;
    return true;
}

void CodeHighlighter::rebuildLines()
{
    m_lineStarts.assign(1, 0);
    qsizetype position = 0;
    while (position < m_length) {
        const QString piece = m_read(position);
        if (piece.isEmpty())
            break;
        const qsizetype size = std::min(piece.size(), m_length - position);
        for (qsizetype i = 0; i < size; ++i) {
            if (piece.at(i) == QLatin1Char('\n'))
                m_lineStarts.push_back(position + i + 1);
        }
        position += size;
    }
}

std::uint32_t CodeHighlighter::rowOf(qsizetype position) const
{
    const auto after = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return std::uint32_t(std::distance(m_lineStarts.begin(), after) - 1);
}

HighlightRange CodeHighlighter::reset(qsizetype length)
{
    clearTrees();
    m_length = length;
    m_lineStarts.assign(1, 0);
    if (m_language && length <= m_maxChars) {
        rebuildLines();
        if (parse(nullptr))
            freezeSettledPart();
    }
    return {0, length};
}

HighlightRange CodeHighlighter::edit(qsizetype position, qsizetype removed, qsizetype added)
{
    if (position < 0 || removed < 0 || added < 0 || position + removed > m_length)
        return reset(m_length - removed + added);
    const qsizetype newLength = m_length - removed + added;
    if (!m_tree) {
        // Plain already; a block that shrinks back under the limit is parsed again.
        if (m_language && newLength <= m_maxChars && m_length > m_maxChars)
            return reset(newLength);
        m_length = newLength;
        return {};
    }
    if (newLength > m_maxChars) {
        // Over the limit: the block turns plain.
        clearTrees();
        m_length = newLength;
        return {0, newLength};
    }
    // A settled part is not edited while an answer streams; when it is, everything is parsed anew.
    if (position < m_base)
        return reset(newLength);

    TSInputEdit change;
    change.start_byte = std::uint32_t(position - m_base) * kBytesPerChar;
    change.old_end_byte = std::uint32_t(position + removed - m_base) * kBytesPerChar;
    change.new_end_byte = std::uint32_t(position + added - m_base) * kBytesPerChar;
    change.start_point = pointOf(position);
    change.old_end_point = pointOf(position + removed);

    // The line index: lines that started inside the removed text go, those after it move, and
    // the new text's own line breaks come in. Streaming edits the end, so this stays short.
    const auto firstGone = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    const auto firstKept
            = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position + removed);
    std::vector<qsizetype> after(firstKept, m_lineStarts.end());
    m_lineStarts.erase(firstGone, m_lineStarts.end());
    m_length = newLength;
    for (qsizetype at = position; at < position + added;) {
        const QString piece = m_read(at);
        if (piece.isEmpty())
            break;
        const qsizetype size = std::min(piece.size(), position + added - at);
        for (qsizetype i = 0; i < size; ++i) {
            if (piece.at(i) == QLatin1Char('\n'))
                m_lineStarts.push_back(at + i + 1);
        }
        at += size;
    }
    for (qsizetype start : after)
        m_lineStarts.push_back(start - removed + added);
    change.new_end_point = pointOf(position + added);

    ts_tree_edit(m_tree, &change);
    TSTree *old = m_tree;
    m_tree = nullptr;
    HighlightRange range{position, position + added};
    if (!parse(old)) {
        ts_tree_delete(old);
        clearTrees();
        return {0, m_length};
    }
    std::uint32_t count = 0;
    TSRange *changed = ts_tree_get_changed_ranges(old, m_tree, &count);
    for (std::uint32_t i = 0; i < count; ++i) {
        range.start
                = std::min(range.start, m_base + qsizetype(changed[i].start_byte / kBytesPerChar));
        range.end = std::max(range.end, m_base + qsizetype(changed[i].end_byte / kBytesPerChar));
    }
    std::free(changed);
    ts_tree_delete(old);
    // Freezing parses the rest anew, which gives it the colours it had.
    freezeSettledPart();
    range.end = std::min(range.end, m_length);
    return range;
}

QString CodeHighlighter::textOf(qsizetype from, qsizetype to) const
{
    QString text;
    for (qsizetype at = from; at < to;) {
        const QString piece = m_read(at);
        if (piece.isEmpty())
            break;
        const qsizetype size = std::min(piece.size(), to - at);
        text += QStringView(piece).first(size);
        at += size;
    }
    return text;
}

std::vector<HighlightSpan> CodeHighlighter::paint(std::vector<Capture> &captures, qsizetype from,
                                                  qsizetype to) const
{
    std::vector<HighlightSpan> result;
    // Outer nodes first so inner ones paint over them; of two captures of one node the pattern
    // its query gives precedence (most put "(identifier) @variable" first and the specific
    // patterns after it).
    const bool firstWins = m_language->firstPatternWins;
    std::stable_sort(captures.begin(), captures.end(), [&](const Capture &a, const Capture &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end > b.end;
        return firstWins ? a.pattern < b.pattern : a.pattern > b.pattern;
    });
    std::vector<std::optional<HighlightClass>> painted(size_t(to - from));
    const Capture *previous = nullptr;
    for (const Capture &capture : captures) {
        if (previous && previous->start == capture.start && previous->end == capture.end)
            continue;
        std::fill(painted.begin() + (capture.start - from), painted.begin() + (capture.end - from),
                  capture.cls);
        previous = &capture;
    }
    for (qsizetype i = 0; i < qsizetype(painted.size());) {
        qsizetype j = i + 1;
        while (j < qsizetype(painted.size()) && painted[size_t(j)] == painted[size_t(i)])
            ++j;
        if (painted[size_t(i)] && *painted[size_t(i)] != HighlightClass::Plain)
            result.push_back({from + i, j - i, *painted[size_t(i)]});
        i = j;
    }
    return result;
}

std::vector<HighlightSpan> CodeHighlighter::spans(qsizetype from, qsizetype to) const
{
    std::vector<HighlightSpan> result;
    from = std::max<qsizetype>(0, from);
    to = std::min(to, m_length);
    if (!m_tree || to <= from)
        return result;

    std::vector<Capture> captures;
    for (const Segment &segment : m_frozen) {
        if (segment.end > from && segment.start < to)
            collect(segment.tree, segment.start, std::max(from, segment.start),
                    std::min(to, segment.end), captures);
    }
    if (m_length > from && m_base < to)
        collect(m_tree, m_base, std::max(from, m_base), to, captures);

    result = paint(captures, from, to);
    return result;
}

void CodeHighlighter::collect(TSTree *tree, qsizetype base, qsizetype from, qsizetype to,
                              std::vector<Capture> &captures) const
{
    ts_query_cursor_set_byte_range(m_cursor, std::uint32_t(from - base) * kBytesPerChar,
                                   std::uint32_t(to - base) * kBytesPerChar);
    ts_query_cursor_exec(m_cursor, m_language->query, ts_tree_root_node(tree));
    TSQueryMatch match;
    std::uint32_t index = 0;
    auto nodeText = [&](std::uint32_t captureId) -> std::optional<QString> {
        for (std::uint16_t c = 0; c < match.capture_count; ++c) {
            if (match.captures[c].index == captureId) {
                const TSNode node = match.captures[c].node;
                return textOf(base + ts_node_start_byte(node) / kBytesPerChar,
                              base + ts_node_end_byte(node) / kBytesPerChar);
            }
        }
        return std::nullopt;
    };
    while (ts_query_cursor_next_capture(m_cursor, &match, &index)) {
        const TSQueryCapture &capture = match.captures[index];
        const std::optional<HighlightClass> cls = m_language->captureClasses[capture.index];
        if (!cls)
            continue;
        bool holds = true;
        for (const Predicate &predicate : m_language->predicates[match.pattern_index]) {
            const std::optional<QString> text = nodeText(predicate.capture);
            if (!text)
                continue;
            bool result = false;
            switch (predicate.kind) {
            case Predicate::Kind::Equal:
                if (predicate.otherCapture)
                    result = nodeText(*predicate.otherCapture) == *text;
                else
                    result = predicate.values.constFirst() == *text;
                break;
            case Predicate::Kind::Match:
                result = predicate.pattern.match(*text).hasMatch();
                break;
            case Predicate::Kind::AnyOf:
                result = predicate.values.contains(*text);
                break;
            }
            if (result == predicate.negated) {
                holds = false;
                break;
            }
        }
        if (!holds)
            continue;
        const qsizetype start = std::max(
                from, base + qsizetype(ts_node_start_byte(capture.node) / kBytesPerChar));
        const qsizetype end
                = std::min(to, base + qsizetype(ts_node_end_byte(capture.node) / kBytesPerChar));
        if (end > start)
            captures.push_back({start, end, match.pattern_index, *cls});
    }
}

} // namespace orvanto
