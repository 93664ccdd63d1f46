/*
 * Keeps the user's saved assistants in the object store and moves them in and out of a versioned
 * JSON file. Saving and reading a file both end in the same check, assistantProblem, which returns
 * an empty text for a usable assistant and otherwise the sentence to show. Names are compared
 * trimmed and without regard to case: save refuses a name another assistant has, while an import
 * gives the newcomer a numbered one. An import reads and checks the whole file before it writes,
 * so one bad entry leaves the store untouched.
 */
#include "infrastructure/storage/assistant_book.h"

#include "core/utils/model_parameters.h"
#include "infrastructure/storage/objectbox_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace orvanto {

namespace {

// Written as "format" and compared exactly on reading, so changing it makes files exported earlier
// unreadable.
const QString kFormat = QStringLiteral("orvanto-assistants");
// The highest file version accepted. Raising it still lets lower versions through, as only a
// greater one is refused, so the reader must then cope with each of them.
constexpr int kVersion = 1;

// The two separators have Unicode categories of their own, so the control test alone would let
// them break a line. Tabs and newlines count as control characters.
bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator
                || c == QChar::ParagraphSeparator;
    });
}

// The key for comparing names: " Editor " and "EDITOR" both give "editor". Sets of taken names
// must hold this form, or lookups miss.
QString folded(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// "Editor", "Editor (2)", "Editor (3)": the first one nobody has.
QString freeName(const QString &name, const QSet<QString> &taken)
{
    if (!taken.contains(folded(name)))
        return name;
    // Ends because `taken` is finite and every n gives another suffix.
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // The name is cut so that name and suffix together stay within nameLength: the four
        // characters of " (2)" cost a name of full length its last four, and " (10)" costs five.
        const QString candidate = name.left(assistantlimits::nameLength - suffix.size()) + suffix;
        if (!taken.contains(folded(candidate)))
            return candidate;
    }
}

// An unset setting is written as null, which readAssistant takes the same as a missing member, so
// unset survives export and import.
QJsonValue orNull(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// One assistant of a file; "" when it reads, else what is wrong with it.
QString readAssistant(const QJsonValue &value, AssistantEntity &assistant)
{
    if (!value.isObject())
        return QStringLiteral("It is not an object.");
    const QJsonObject object = value.toObject();
    // Returns the problem, or "" when the field was read or may be missing; a missing one leaves
    // the target as it was. An empty string passes here even when required, and assistantProblem
    // turns it down at the end.
    const auto text = [&](const char *key, bool required, QString &target) -> QString {
        const QJsonValue field = object.value(QLatin1String(key));
        if (field.isUndefined() || field.isNull()) {
            if (required)
                return QStringLiteral("It has no \"%1\".").arg(QLatin1String(key));
            return {};
        }
        if (!field.isString())
            return QStringLiteral("Its \"%1\" is not text.").arg(QLatin1String(key));
        target = field.toString();
        return {};
    };
    const auto number = [&](const char *key, std::optional<double> &target) -> QString {
        const QJsonValue field = object.value(QLatin1String(key));
        if (field.isUndefined() || field.isNull())
            return {};
        if (!field.isDouble())
            return QStringLiteral("Its \"%1\" is not a number.").arg(QLatin1String(key));
        target = field.toDouble();
        return {};
    };
    // Each step runs only while no problem is known, so the first fault in this order is the one
    // reported.
    QString problem = text("name", true, assistant.name);
    if (problem.isEmpty())
        problem = text("provider", true, assistant.provider);
    if (problem.isEmpty())
        problem = text("model", true, assistant.model);
    if (problem.isEmpty())
        problem = text("systemPrompt", false, assistant.systemPrompt);
    if (problem.isEmpty())
        problem = text("reasoningEffort", false, assistant.reasoningEffort);
    if (problem.isEmpty())
        problem = number("temperature", assistant.temperature);
    if (problem.isEmpty())
        problem = number("topP", assistant.topP);
    // Read as a double first, since JSON numbers arrive that way and the entity keeps an integer.
    std::optional<double> tokens;
    if (problem.isEmpty())
        problem = number("maxOutputTokens", tokens);
    if (!problem.isEmpty())
        return problem;
    if (tokens) {
        // Must come before the cast, which is undefined for a double outside the integer's range.
        // A fraction differs from its floor (2.5 against 2). The message is the one for a count of
        // 0.
        if (*tokens != std::floor(*tokens) || *tokens < 1 || *tokens > 1e9)
            return maxOutputTokensProblem(0);
        assistant.maxOutputTokens = static_cast<std::int64_t>(*tokens);
    }
    // Trimmed here as save does it, because an import stores these entities without going through
    // save.
    assistant.name = assistant.name.trimmed();
    assistant.provider = assistant.provider.trimmed();
    assistant.model = assistant.model.trimmed();
    assistant.reasoningEffort = assistant.reasoningEffort.trimmed().toLower();
    return assistantProblem(assistant);
}

} // namespace

// Reports the first problem found. The texts are measured on trimmed copies and the entity is not
// changed, so callers that store it must trim it themselves. Lengths are in UTF-16 units, so a
// character outside the basic plane counts as two.
QString assistantProblem(const AssistantEntity &assistant)
{
    const QString name = assistant.name.trimmed();
    if (name.isEmpty())
        return QStringLiteral("An assistant needs a name.");
    if (name.size() > assistantlimits::nameLength)
        return QStringLiteral("The name is longer than %1 characters.")
                .arg(assistantlimits::nameLength);
    if (hasControlCharacters(name))
        return QStringLiteral("The name must be one line without control characters.");
    const QString provider = assistant.provider.trimmed();
    const QString model = assistant.model.trimmed();
    if (provider.isEmpty())
        return QStringLiteral("An assistant needs a provider.");
    if (model.isEmpty())
        return QStringLiteral("An assistant needs a model.");
    if (provider.size() > assistantlimits::idLength || model.size() > assistantlimits::idLength
        || hasControlCharacters(provider) || hasControlCharacters(model))
        return QStringLiteral("The provider and the model must be ids of at most %1 characters "
                              "on one line.")
                .arg(assistantlimits::idLength);
    if (assistant.systemPrompt.size() > assistantlimits::systemPromptLength)
        return QStringLiteral("The system prompt is longer than %1 characters.")
                .arg(assistantlimits::systemPromptLength);
    // Optional settings are checked only when set; an unset one is valid, and so is an empty
    // reasoning effort below.
    if (assistant.temperature)
        if (QString p = temperatureProblem(*assistant.temperature); !p.isEmpty())
            return p;
    if (assistant.topP)
        if (QString p = topPProblem(*assistant.topP); !p.isEmpty())
            return p;
    if (assistant.maxOutputTokens)
        if (QString p = maxOutputTokensProblem(*assistant.maxOutputTokens); !p.isEmpty())
            return p;
    if (!assistant.reasoningEffort.isEmpty())
        if (QString p = reasoningEffortProblem(assistant.reasoningEffort); !p.isEmpty())
            return p;
    return {};
}

QByteArray assistantsToJson(const QList<AssistantEntity> &assistants)
{
    QJsonArray list;
    for (const AssistantEntity &a : assistants) {
        // The id and the dates are left out: they belong to this store, and an imported assistant
        // counts as a new one. The token count is cast to qint64 because std::int64_t may be
        // another integer type, for which QJsonValue has no exact constructor.
        list.append(QJsonObject{
                {QStringLiteral("name"), a.name},
                {QStringLiteral("provider"), a.provider},
                {QStringLiteral("model"), a.model},
                {QStringLiteral("systemPrompt"), a.systemPrompt},
                {QStringLiteral("temperature"), orNull(a.temperature)},
                {QStringLiteral("topP"), orNull(a.topP)},
                {QStringLiteral("maxOutputTokens"),
                 a.maxOutputTokens ? QJsonValue(qint64(*a.maxOutputTokens))
                                   : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("reasoningEffort"), a.reasoningEffort},
        });
    }
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("version"), kVersion},
                           {QStringLiteral("assistants"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Either all assistants or an error with an empty list. The checks go from cheap to costly: size
// before parsing, format and version before the list, its length before the entries.
AssistantFile assistantsFromJson(const QByteArray &json)
{
    AssistantFile file;
    // Drops the entries already read, so a fault in the third assistant does not hand back the
    // first two.
    const auto refuse = [&](const QString &why) {
        file.assistants.clear();
        file.error = why;
        return file;
    };
    if (json.size() > assistantlimits::fileBytes)
        return refuse(QStringLiteral("The file is larger than %1 MB; an assistants file is much "
                                     "smaller.")
                              .arg(assistantlimits::fileBytes / (1024 * 1024)));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("The file is not JSON (%1 at byte %2).")
                              .arg(parseError.errorString())
                              .arg(parseError.offset));
    const QJsonObject root = document.object();
    // For a top-level array, object() is merely empty, hence the separate isObject test.
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != kFormat)
        return refuse(QStringLiteral("The file is not an Orvanto assistants file (its \"format\" "
                                     "is not \"%1\").")
                              .arg(kFormat));
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A version must be a whole number from 1 up: "1" as text, 1.5 and 0 are all refused here,
    // before the comparison with kVersion.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble())
        || version.toDouble() < 1)
        return refuse(QStringLiteral("The file has no valid \"version\"."));
    if (version.toDouble() > kVersion)
        return refuse(QStringLiteral("The file was written by a newer version of Orvanto (format "
                                     "version %1; this one reads %2).")
                              .arg(version.toDouble())
                              .arg(kVersion));
    const QJsonValue list = root.value(QStringLiteral("assistants"));
    if (!list.isArray())
        return refuse(QStringLiteral("The file has no \"assistants\" list."));
    const QJsonArray array = list.toArray();
    if (array.size() > assistantlimits::fileAssistants)
        return refuse(QStringLiteral("The file holds %1 assistants; at most %2 are read at once.")
                              .arg(array.size())
                              .arg(assistantlimits::fileAssistants));
    for (qsizetype i = 0; i < array.size(); ++i) {
        AssistantEntity assistant;
        if (const QString problem = readAssistant(array.at(i), assistant); !problem.isEmpty()) {
            // An entry that is not an object gives an empty name and is then called by its number
            // alone, counted from 1. An overlong name is left out of the message too.
            const QString name = array.at(i).toObject().value(QStringLiteral("name")).toString();
            const QString which = name.isEmpty() || name.size() > assistantlimits::nameLength
                    ? QStringLiteral("Assistant %1").arg(i + 1)
                    : QStringLiteral("Assistant %1 (\"%2\")").arg(i + 1).arg(name);
            // Both texts go in with one arg call; chained calls would take a "%2" inside the
            // assistant's name for a placeholder.
            return refuse(QStringLiteral("%1: %2 Nothing was imported.").arg(which, problem));
        }
        file.assistants.append(assistant);
    }
    return file;
}

QList<AssistantEntity> AssistantBook::list() const
{
    QList<AssistantEntity> all = m_store.box<AssistantEntity>().getAll();
    // Used assistants come first, the latest at the top, then those never used, by name. The name
    // also settles equal times, and entries equal in everything keep the store's order.
    std::stable_sort(all.begin(), all.end(),
                     [](const AssistantEntity &a, const AssistantEntity &b) {
                         if (a.lastUsedAt.isValid() != b.lastUsedAt.isValid())
                             return a.lastUsedAt.isValid();
                         if (a.lastUsedAt.isValid() && a.lastUsedAt != b.lastUsedAt)
                             return a.lastUsedAt > b.lastUsedAt;
                         return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                     });
    return all;
}

std::optional<AssistantEntity> AssistantBook::find(const QString &name) const
{
    // Compares with every stored assistant, as the folded form is not a stored field.
    const QString wanted = folded(name);
    for (const AssistantEntity &assistant : m_store.box<AssistantEntity>().getAll()) {
        if (folded(assistant.name) == wanted)
            return assistant;
    }
    return std::nullopt;
}

// Returns "" on success, else the problem, with neither the store nor the caller's object changed.
QString AssistantBook::save(AssistantEntity &assistant)
{
    AssistantEntity cleaned = assistant;
    cleaned.name = cleaned.name.trimmed();
    cleaned.provider = cleaned.provider.trimmed();
    cleaned.model = cleaned.model.trimmed();
    if (const QString problem = assistantProblem(cleaned); !problem.isEmpty())
        return problem;
    // A match with the same id is the assistant itself, so changing "editor" to "Editor" is
    // allowed. A new one has id 0 and collides with any stored match.
    if (const std::optional<AssistantEntity> other = find(cleaned.name);
        other && other->id != cleaned.id)
        return QStringLiteral("An assistant named \"%1\" already exists.").arg(other->name);
    if (cleaned.id != 0) {
        // What the form does not show stays as it was.
        if (const std::optional<AssistantEntity> stored
            = m_store.box<AssistantEntity>().get(cleaned.id)) {
            // The stored creation date always wins, while a last use is taken over only when the
            // caller has none.
            cleaned.createdAt = stored->createdAt;
            if (!cleaned.lastUsedAt.isValid())
                cleaned.lastUsedAt = stored->lastUsedAt;
        }
    }
    m_store.box<AssistantEntity>().put(cleaned);
    // Gives the caller the trimmed texts and the kept dates, so its copy matches what was stored.
    assistant = cleaned;
    return {};
}

bool AssistantBook::remove(std::uint64_t id)
{
    // Id 0 marks an assistant not stored yet, so it yields false without asking the store.
    return id != 0 && m_store.box<AssistantEntity>().remove(id);
}

void AssistantBook::markUsed(std::uint64_t id)
{
    // The whole entity is read and put back, since a put replaces every field and not just the
    // date.
    std::optional<AssistantEntity> assistant = m_store.box<AssistantEntity>().get(id);
    if (!assistant)
        return;
    assistant->lastUsedAt = QDateTime::currentDateTime();
    m_store.box<AssistantEntity>().put(*assistant);
}

AssistantBook::Import AssistantBook::importJson(
        const QByteArray &json, const std::function<bool(const QString &)> &providerKnown)
{
    Import result;
    AssistantFile file = assistantsFromJson(json);
    if (!file.error.isEmpty()) {
        result.error = file.error;
        // A faulty entry's message already ends with this sentence; the others get it here, so it
        // appears once.
        if (!result.error.endsWith(QLatin1String("Nothing was imported.")))
            result.error += QStringLiteral(" Nothing was imported.");
        return result;
    }
    QSet<QString> taken;
    for (const AssistantEntity &stored : m_store.box<AssistantEntity>().getAll())
        taken.insert(folded(stored.name));
    const QDateTime now = QDateTime::currentDateTime();
    for (AssistantEntity &assistant : file.assistants) {
        // `taken` grows with each import, so two "Editor" entries in one file become "Editor" and
        // "Editor (2)", or (2) and (3) when one is already stored.
        const QString name = freeName(assistant.name, taken);
        if (name != assistant.name)
            result.notes.append(QStringLiteral("\"%1\" is imported as \"%2\": the name was taken.")
                                        .arg(assistant.name, name));
        assistant.name = name;
        assistant.createdAt = now;
        taken.insert(folded(name));
        // An unknown provider earns a note but does not stop the import, and an empty function
        // skips the check. The note uses the new name, as it was assigned above.
        if (providerKnown && !providerKnown(assistant.provider))
            result.notes.append(QStringLiteral("\"%1\" uses the provider \"%2\", which is not set "
                                               "up here; choose another before starting a chat.")
                                        .arg(assistant.name, assistant.provider));
    }
    // Written in one call after the loop, when every name is settled.
    m_store.box<AssistantEntity>().putAll(file.assistants);
    result.added = file.assistants;
    return result;
}

} // namespace orvanto
