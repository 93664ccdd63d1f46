/*
 * Turns calls from QML into reads and writes of the stored assistants and keeps a list of maps for
 * the views to show. Every change goes through AssistantBook and is followed by reload(), which
 * rebuilds the list from the store and signals only when it differs. Exceptions from the store end
 * here: methods that return a text or a map turn them into a sentence, and the others leave the
 * list as it was. Export and import carry the same records through JSON in a local file.
 */
#include "presentation/bridge/assistant_controller.h"

#include "infrastructure/storage/assistant_book.h"
#include "infrastructure/storage/objectbox_store.h"
#include "presentation/bridge/app_services.h"
#include "presentation/bridge/chat_parameters.h"

#include <QFile>
#include <QJSEngine>
#include <QSaveFile>
#include <QStandardPaths>

#include <exception>

namespace orvanto {

namespace {

// Empty when the URL can be used, else the sentence to show. A file URL without a path passes
// isLocalFile() but gives an empty toLocalFile(), so both are tested.
QString fileProblem(const QUrl &file)
{
    if (!file.isLocalFile() || file.toLocalFile().isEmpty())
        return QStringLiteral("Choose a file on this computer.");
    return {};
}

QString storeFailure(const std::exception &error)
{
    return QStringLiteral("The assistants could not be read or stored: %1")
            .arg(QString::fromUtf8(error.what()));
}

} // namespace

AssistantController::AssistantController(ObjectBoxStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
    try {
        reload();
    } catch (const std::exception &) {
        // An unreadable list shows empty; saving says why.
    }
}

// The controller keeps a reference to the store, not a copy, so the registered services have to
// outlive it.
AssistantController *AssistantController::create(QQmlEngine *, QJSEngine *jsEngine)
{
    AppServices *services = AppServices::current();
    if (!services) {
        jsEngine->throwError(
                QStringLiteral("AssistantController: the app's services are not set up"));
        return nullptr;
    }
    return new AssistantController(services->store());
}

QStringList AssistantController::knownProviders() const
{
    // The endpoints are read anew on each call, so one that was added or removed since counts from
    // the next reload() or import on.
    QStringList ids{QStringLiteral("openai"), QStringLiteral("gemini"),
                    QStringLiteral("anthropic")};
    for (const CustomEndpointEntity &endpoint : m_store.box<CustomEndpointEntity>().getAll())
        ids.append(endpoint.providerId);
    return ids;
}

void AssistantController::reload()
{
    QVariantList list;
    const QStringList known = knownProviders();
    for (const AssistantEntity &a : AssistantBook(m_store).list()) {
        const ChatRequestOptions options{a.systemPrompt, a.temperature, a.topP, a.maxOutputTokens,
                                         a.reasoningEffort};
        // QML numbers are doubles, which hold whole numbers exactly up to 2^53; save(), remove()
        // and markUsed() convert the id back.
        list.append(QVariantMap{{QStringLiteral("id"), static_cast<double>(a.id)},
                                {QStringLiteral("name"), a.name},
                                {QStringLiteral("provider"), a.provider},
                                {QStringLiteral("model"), a.model},
                                {QStringLiteral("systemPrompt"), a.systemPrompt},
                                {QStringLiteral("parameters"), ChatParameters::toMap(options)},
                                {QStringLiteral("providerKnown"), known.contains(a.provider)},
                                {QStringLiteral("used"), a.lastUsedAt.isValid()}});
    }
    // The maps are compared by value, so a reload that finds nothing new does not make the views
    // rebuild. Removing a custom endpoint does signal, even with no assistant touched, because
    // providerKnown flips for those that use it.
    if (list == m_assistants)
        return;
    m_assistants = list;
    Q_EMIT assistantsChanged();
}

void AssistantController::refresh()
{
    try {
        reload();
    } catch (const std::exception &) {
        // The list keeps what it shows.
    }
}

QString AssistantController::save(double id, const QString &name, const QString &provider,
                                  const QString &model, const QString &systemPrompt,
                                  const QVariantMap &parameters)
{
    ChatRequestOptions options;
    // The parameters are checked before the store is touched, so a bad value costs no read or
    // write.
    if (const QString problem = ChatParameters::fromMap(parameters, options); !problem.isEmpty())
        return problem;
    AssistantEntity assistant;
    try {
        // A replaced assistant starts from its stored record, so fields the form does not carry,
        // such as lastUsedAt, survive the save. An id of zero or less skips this and saves a fresh
        // entity.
        if (id > 0) {
            const std::optional<AssistantEntity> stored
                    = m_store.box<AssistantEntity>().get(static_cast<std::uint64_t>(id));
            if (!stored)
                return QStringLiteral("This assistant was removed meanwhile.");
            assistant = *stored;
        }
        assistant.name = name;
        assistant.provider = provider;
        assistant.model = model;
        assistant.systemPrompt = systemPrompt;
        assistant.temperature = options.temperature;
        assistant.topP = options.topP;
        assistant.maxOutputTokens = options.maxOutputTokens;
        assistant.reasoningEffort = options.reasoningEffort;
        // A refusal from the book comes back as text, not as an exception; the shown list is then
        // left alone.
        if (const QString problem = AssistantBook(m_store).save(assistant); !problem.isEmpty())
            return problem;
        reload();
    } catch (const std::exception &error) {
        return storeFailure(error);
    }
    return {};
}

bool AssistantController::remove(double id)
{
    try {
        // The test on id comes first because converting a negative double to an unsigned integer
        // is undefined. The list is read again even when nothing was removed, so a row that has
        // already gone from the store disappears from the screen too.
        const bool removed
                = id > 0 && AssistantBook(m_store).remove(static_cast<std::uint64_t>(id));
        reload();
        return removed;
    } catch (const std::exception &) {
        return false;
    }
}

void AssistantController::markUsed(double id)
{
    if (id <= 0)
        return;
    try {
        AssistantBook(m_store).markUsed(static_cast<std::uint64_t>(id));
        reload();
    } catch (const std::exception &) {
        // The chat has started; only the list's order stays as it was.
    }
}

QString AssistantController::exportTo(const QUrl &file)
{
    if (const QString problem = fileProblem(file); !problem.isEmpty())
        return problem;
    QByteArray json;
    try {
        json = assistantsToJson(AssistantBook(m_store).list());
    } catch (const std::exception &error) {
        return storeFailure(error);
    }
    QSaveFile out(file.toLocalFile());
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // open, a short write or a failed commit leaves an existing file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit())
        return QStringLiteral("Could not write %1: %2").arg(file.toLocalFile(), out.errorString());
    return {};
}

QVariantMap AssistantController::importFrom(const QUrl &file)
{
    // Failures carry the same three keys as a success, so QML can read count and notes without
    // first testing error.
    const auto failed = [](const QString &why) {
        return QVariantMap{{QStringLiteral("error"), why},
                           {QStringLiteral("count"), 0},
                           {QStringLiteral("notes"), QStringList()}};
    };
    if (const QString problem = fileProblem(file); !problem.isEmpty())
        return failed(problem);
    QFile in(file.toLocalFile());
    if (!in.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("Could not read %1: %2. Nothing was imported.")
                              .arg(file.toLocalFile(), in.errorString()));
    // One byte more than the limit is read, so a file that is too long can be told from one that
    // fits exactly, without loading all of a huge one.
    const QByteArray json = in.read(assistantlimits::fileBytes + 1);
    try {
        const QStringList known = knownProviders();
        // The list of providers is read once before the import, so checking a provider needs no
        // further query of the store.
        const AssistantBook::Import imported = AssistantBook(m_store).importJson(
                json, [&known](const QString &provider) { return known.contains(provider); });
        if (!imported.error.isEmpty())
            return failed(imported.error);
        reload();
        return {{QStringLiteral("error"), QString()},
                {QStringLiteral("count"), static_cast<int>(imported.added.size())},
                {QStringLiteral("notes"), imported.notes}};
    } catch (const std::exception &error) {
        return failed(storeFailure(error) + QStringLiteral(" Nothing was imported."));
    }
}

QVariantMap AssistantController::parameterSupport(const QString &provider,
                                                  const QString &model) const
{
    return ChatParameters::supportMap(provider, model);
}

QString AssistantController::parametersProblem(const QVariantMap &parameters) const
{
    // The options filled here are thrown away; only the verdict on the map is wanted.
    ChatRequestOptions options;
    return ChatParameters::fromMap(parameters, options);
}

QUrl AssistantController::fileFolder() const
{
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

} // namespace orvanto
