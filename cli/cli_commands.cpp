#include "cli_commands.h"

#include "cli_interrupt.h"
#include "cli_output.h"

#include "infrastructure/providers/custom/endpoint_address.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/chat_export.h"
#include "presentation/blocs/search_bloc.h"
#include "presentation/blocs/usage_bloc.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QLocale>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvanto::cli {

namespace {

const QStringList &providerIds()
{
    static const QStringList ids
            = {QStringLiteral("openai"), QStringLiteral("gemini"), QStringLiteral("anthropic")};
    return ids;
}

QString money(double value, int decimals = 4)
{
    return QStringLiteral("$") + QString::number(value, 'f', decimals);
}

QJsonValue optionalNumber(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalInteger(const std::optional<std::int64_t> &value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

void printJson(const QJsonDocument &document)
{
    Output::data(QString::fromUtf8(document.toJson(QJsonDocument::Indented)));
}

std::optional<std::uint64_t> parseId(const QString &text)
{
    bool ok = false;
    const qulonglong id = text.toULongLong(&ok);
    if (!ok || id == 0)
        return std::nullopt;
    return id;
}

std::optional<QDate> parseDay(const QString &text)
{
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid() || day.toString(QStringLiteral("yyyy-MM-dd")) != text)
        return std::nullopt;
    return day;
}

QString readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(input.readAll());
}

bool standardInputIsTerminal()
{
#ifndef _WIN32
    return ::isatty(0) == 1;
#else
    return false;
#endif
}

// Every listed message with its figures: the billed ones when the service reported them, the
// estimates, and the cost that counts.
QJsonArray usageItems(const UsageState &state)
{
    QJsonArray items;
    for (const MessageSummary &message : state.items()) {
        const std::uint64_t sessionId = message.sessionId;
        const auto session = state.sessions().constFind(sessionId);
        const bool known = sessionId != 0 && session != state.sessions().constEnd();
        items.append(QJsonObject{
                {QStringLiteral("id"), qint64(message.id)},
                {QStringLiteral("sessionId"), qint64(sessionId)},
                {QStringLiteral("timestamp"),
                 QDateTime::fromMSecsSinceEpoch(message.timestampMs).toString(Qt::ISODate)},
                {QStringLiteral("provider"),
                 known ? QJsonValue(session->provider) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("model"),
                 known ? QJsonValue(session->model) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("estimatedTokens"), optionalInteger(message.estimatedTokens)},
                {QStringLiteral("estimatedCost"), optionalNumber(message.estimatedCost)},
                {QStringLiteral("billedTokens"), optionalInteger(message.billedTokens)},
                {QStringLiteral("billedCost"), optionalNumber(message.billedCost)},
                {QStringLiteral("cost"), effectiveCost(message)}});
    }
    return items;
}

QJsonObject costObject(const CostTable &table)
{
    QJsonObject object;
    for (const auto &entry : table.entries())
        object.insert(entry.first, entry.second);
    return object;
}

} // namespace

Commands::Commands(Options options) : m_options(std::move(options))
{
    BlocBase::setErrorReporter([this](const QString &line) { m_failures.append(line); });
}

Commands::~Commands()
{
    BlocBase::setErrorReporter({});
}

int Commands::usageError(const QString &message) const
{
    Output::error(message + QStringLiteral(" Run orvanto-cli --help for the usage."));
    return UsageError;
}

bool Commands::expectArguments(qsizetype count) const
{
    return m_options.arguments.size() == count;
}

bool Commands::openStore()
{
    QString folder = m_options.dataDir.value_or(qEnvironmentVariable("ORVANTO_DATA_DIR"));
    try {
        if (folder.isEmpty()) {
            m_store = ObjectBoxStore::create();
        } else {
            if (!QDir().mkpath(folder)) {
                Output::error(QStringLiteral("Cannot create the data folder %1.").arg(folder));
                return false;
            }
            m_store = ObjectBoxStore::openStore(folder);
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot open the data folder: %1")
                              .arg(QString::fromUtf8(error.what())));
        return false;
    }
    return true;
}

QCoro::Task<bool> Commands::settle(BlocBase &bloc)
{
    while (bloc.pendingWork() > 0)
        co_await qCoro(&bloc, &BlocBase::idle);
    if (m_failures.isEmpty())
        co_return true;
    for (const QString &failure : std::as_const(m_failures))
        Output::error(failure);
    m_failures.clear();
    co_return false;
}

bool Commands::isKnownProvider(const QString &id) const
{
    if (providerIds().contains(id))
        return true;
    const QList<CustomEndpointEntity> all = m_store->box<CustomEndpointEntity>().getAll();
    return std::any_of(all.cbegin(), all.cend(),
                       [&](const CustomEndpointEntity &e) { return e.providerId == id; });
}

QString Commands::unknownProviderError(const QString &id) const
{
    return QStringLiteral(
                   "Unknown provider \"%1\"; use openai, gemini, anthropic or an endpoint id from "
                   "orvanto-cli endpoints list.")
            .arg(id);
}

QCoro::Task<int> Commands::run()
{
    const QString &command = m_options.command;
    using Handler = QCoro::Task<int> (Commands::*)();
    static const QList<QPair<QString, Handler>> table = {
            {QStringLiteral("sessions"), &Commands::sessions},
            {QStringLiteral("new"), &Commands::newSession},
            {QStringLiteral("rename"), &Commands::rename},
            {QStringLiteral("delete"), &Commands::remove},
            {QStringLiteral("show"), &Commands::show},
            {QStringLiteral("search"), &Commands::search},
            {QStringLiteral("export"), &Commands::exportSession},
            {QStringLiteral("send"), &Commands::send},
            {QStringLiteral("usage"), &Commands::usage},
            {QStringLiteral("keys"), &Commands::keys},
            {QStringLiteral("endpoints"), &Commands::endpoints},
            {QStringLiteral("budget"), &Commands::budget},
            {QStringLiteral("prices"), &Commands::prices},
    };
    const auto found = std::find_if(table.cbegin(), table.cend(),
                                    [&](const auto &entry) { return entry.first == command; });
    if (found == table.cend())
        co_return usageError(QStringLiteral("Unknown command \"%1\".").arg(command));
    const bool usesJson = command == u"sessions" || command == u"show" || command == u"usage"
            || command == u"keys" || command == u"endpoints" || command == u"search"
            || command == u"budget" || command == u"prices";
    if (m_options.json && !usesJson)
        co_return usageError(QStringLiteral("The command %1 has no --json output.").arg(command));
    const bool named = m_options.provider || m_options.model || m_options.from || m_options.to;
    if (named && command != u"new" && command != u"usage")
        co_return usageError(QStringLiteral("The command %1 takes no such option.").arg(command));
    if (m_options.block && command != u"budget")
        co_return usageError(QStringLiteral("Only budget set takes --block."));
    if (m_options.keyFromStdin && command != u"endpoints")
        co_return usageError(QStringLiteral("Only endpoints add takes --key-from-stdin."));
    if ((m_options.format || m_options.output) && command != u"export")
        co_return usageError(QStringLiteral("The command %1 takes no such option.").arg(command));
    if (command == u"keys") {
        // The key store alone: no data folder needed.
        m_keys = std::make_unique<SecureStorageService>();
        co_return co_await keys();
    }
    if (!openStore())
        co_return Failure;
    m_keys = std::make_unique<SecureStorageService>();
    co_return co_await (this->*(found->second))();
}

QCoro::Task<int> Commands::sessions()
{
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("sessions takes no arguments."));
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(LoadSessions{});
    if (!co_await settle(bloc))
        co_return Failure;
    const ChatState &state = bloc.state();
    if (m_options.json) {
        QJsonArray list;
        for (const ChatSessionEntity &session : state.sessions()) {
            list.append(QJsonObject{
                    {QStringLiteral("id"), qint64(session.id)},
                    {QStringLiteral("title"), session.title},
                    {QStringLiteral("provider"), session.selectedProvider},
                    {QStringLiteral("model"), session.selectedModel},
                    {QStringLiteral("createdAt"), session.createdAt.toString(Qt::ISODate)},
                    {QStringLiteral("cost"), state.sessionCost(session.id)}});
        }
        printJson(QJsonDocument(list));
        co_return Success;
    }
    if (state.sessions().isEmpty()) {
        Output::line(QStringLiteral("No sessions yet. Start one with: orvanto-cli new --provider "
                                    "openai --model gpt-4o-mini"));
        co_return Success;
    }
    Output::line(QStringLiteral("%1  %2  %3  %4  %5")
                         .arg(QStringLiteral("ID").leftJustified(5),
                              QStringLiteral("PROVIDER").leftJustified(8),
                              QStringLiteral("MODEL").leftJustified(24),
                              QStringLiteral("COST").leftJustified(10), QStringLiteral("TITLE")));
    for (const ChatSessionEntity &session : state.sessions()) {
        Output::line(QStringLiteral("%1  %2  %3  %4  %5")
                             .arg(QString::number(session.id).leftJustified(5),
                                  session.selectedProvider.leftJustified(8),
                                  session.selectedModel.leftJustified(24),
                                  money(state.sessionCost(session.id)).leftJustified(10),
                                  session.title));
    }
    Output::line(QStringLiteral("Total: %1").arg(money(state.totalCost())));
    co_return Success;
}

QCoro::Task<int> Commands::newSession()
{
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("new takes no arguments besides its options."));
    if (!m_options.provider || !m_options.model)
        co_return usageError(QStringLiteral("new needs --provider and --model."));
    if (!isKnownProvider(*m_options.provider))
        co_return usageError(unknownProviderError(*m_options.provider));
    const QString model = m_options.model->trimmed();
    if (model.isEmpty())
        co_return usageError(QStringLiteral("The model must not be empty."));
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(NewSession{*m_options.provider, model});
    if (!co_await settle(bloc) || !bloc.state().currentSession())
        co_return Failure;
    Output::line(QString::number(bloc.state().currentSession()->id));
    co_return Success;
}

QCoro::Task<int> Commands::rename()
{
    if (m_options.arguments.size() < 2)
        co_return usageError(QStringLiteral("rename needs a session id and a title."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    const QString title = m_options.arguments.mid(1).join(u' ').trimmed();
    if (title.isEmpty())
        co_return usageError(QStringLiteral("The title must not be empty."));
    if (!m_store->box<ChatSessionEntity>().get(*id)) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(RenameSession{*id, title});
    co_return co_await settle(bloc) ? Success : Failure;
}

QCoro::Task<int> Commands::remove()
{
    if (!expectArguments(1))
        co_return usageError(QStringLiteral("delete needs exactly one session id."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    if (!m_store->box<ChatSessionEntity>().get(*id)) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(DeleteSession{*id});
    if (!co_await settle(bloc))
        co_return Failure;
    Output::line(QStringLiteral("Deleted session %1; what it cost stays in the usage.").arg(*id));
    co_return Success;
}

QCoro::Task<int> Commands::show()
{
    if (!expectArguments(1))
        co_return usageError(QStringLiteral("show needs exactly one session id."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(SelectSession{*id});
    if (!co_await settle(bloc))
        co_return Failure;
    const std::optional<ChatSessionEntity> &session = bloc.state().currentSession();
    if (!session || session->id != *id) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    if (m_options.json) {
        QJsonArray messages;
        for (const ChatMessageEntity &message : session->messages) {
            messages.append(QJsonObject{
                    {QStringLiteral("id"), qint64(message.id)},
                    {QStringLiteral("role"), message.role},
                    {QStringLiteral("content"), message.content},
                    {QStringLiteral("timestamp"), message.timestamp.toString(Qt::ISODate)},
                    {QStringLiteral("estimatedTokens"), optionalInteger(message.estimatedTokens)},
                    {QStringLiteral("estimatedCost"), optionalNumber(message.estimatedCost)},
                    {QStringLiteral("billedTokens"), optionalInteger(message.billedTokens)},
                    {QStringLiteral("billedCost"), optionalNumber(message.billedCost)},
                    {QStringLiteral("cachedTokens"), optionalInteger(message.cachedTokens)},
                    {QStringLiteral("reasoningTokens"), optionalInteger(message.reasoningTokens)},
                    {QStringLiteral("cacheWriteTokens"), optionalInteger(message.cacheWriteTokens)},
                    {QStringLiteral("cost"), effectiveCost(message)},
                    // False for a model without a price: its tokens are known, its cost is not.
                    {QStringLiteral("priced"), message.billedCost || message.estimatedCost},
                    {QStringLiteral("finishNote"),
                     message.finishNote.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(message.finishNote)}});
        }
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("id"), qint64(session->id)},
                                            {QStringLiteral("title"), session->title},
                                            {QStringLiteral("provider"), session->selectedProvider},
                                            {QStringLiteral("model"), session->selectedModel},
                                            {QStringLiteral("messages"), messages}}));
        co_return Success;
    }
    Output::line(QStringLiteral("Session %1: %2 (%3, %4)")
                         .arg(QString::number(session->id), session->title,
                              session->selectedProvider, session->selectedModel));
    for (const ChatMessageEntity &message : session->messages) {
        QString figures;
        if (message.billedTokens) {
            QString split;
            if (message.cachedTokens.value_or(0) > 0)
                split += QStringLiteral(", %1 cached").arg(*message.cachedTokens);
            if (message.cacheWriteTokens.value_or(0) > 0)
                split += QStringLiteral(", %1 written to cache").arg(*message.cacheWriteTokens);
            if (message.reasoningTokens.value_or(0) > 0)
                split += QStringLiteral(", %1 reasoning").arg(*message.reasoningTokens);
            figures = QStringLiteral("%1 tokens billed%2, ")
                              .arg(QString::number(*message.billedTokens), split);
            if (message.billedCost)
                figures += money(*message.billedCost, 6);
            else if (message.estimatedCost)
                figures += QStringLiteral("≈ ") + money(*message.estimatedCost, 6);
            else
                figures += QStringLiteral("no price");
        } else {
            const QString tokens = message.estimatedTokens
                    ? QString::number(*message.estimatedTokens)
                    : QStringLiteral("?");
            figures = QStringLiteral("≈ %1 tokens, %2")
                              .arg(tokens,
                                   message.estimatedCost
                                           ? QStringLiteral("≈ ") + money(*message.estimatedCost, 6)
                                           : QStringLiteral("no price"));
        }
        Output::line(QString());
        Output::line(QStringLiteral("[%1] %2").arg(message.role, figures));
        Output::line(message.content);
        if (!message.finishNote.isEmpty())
            Output::line(QStringLiteral("(%1)").arg(message.finishNote));
    }
    co_return Success;
}

QCoro::Task<int> Commands::exportSession()
{
    if (!expectArguments(1))
        co_return usageError(QStringLiteral("export needs exactly one session id."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    const std::optional<ChatExport::Format> format
            = ChatExport::formatNamed(m_options.format.value_or(QStringLiteral("md")));
    if (!format)
        co_return usageError(
                QStringLiteral("Unknown format \"%1\"; use md or json.").arg(*m_options.format));
    if (m_options.output && m_options.output->isEmpty())
        co_return usageError(QStringLiteral("The output file name is empty."));
    std::optional<ChatSessionEntity> session;
    try {
        session = m_store->box<ChatSessionEntity>().get(*id);
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot read session %1: %2")
                              .arg(QString::number(*id), QString::fromUtf8(error.what())));
        co_return Failure;
    }
    if (!session) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    const QByteArray bytes = ChatExport::render(*session, *format);
    if (!m_options.output) {
        Output::data(QString::fromUtf8(bytes));
        co_return Success;
    }
    // Written whole or not at all: an existing file is replaced only by a complete export.
    QSaveFile out(*m_options.output);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        Output::error(
                QStringLiteral("Cannot write %1: %2").arg(*m_options.output, out.errorString()));
        co_return Failure;
    }
    Output::line(QStringLiteral("Exported session %1 to %2.").arg(*id).arg(*m_options.output));
    co_return Success;
}

QCoro::Task<int> Commands::search()
{
    const QString query = m_options.arguments.join(u' ');
    if (query.trimmed().isEmpty())
        co_return usageError(QStringLiteral("search needs the text to find."));
    SearchBloc bloc(*m_store);
    bloc.add(SearchChats{query});
    if (!co_await settle(bloc))
        co_return Failure;
    const SearchState &state = bloc.state();
    const auto when = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate);
    };
    if (m_options.json) {
        QJsonArray hits;
        for (const SearchHit &hit : state.hits()) {
            hits.append(QJsonObject{
                    {QStringLiteral("sessionId"), qint64(hit.sessionId)},
                    {QStringLiteral("messageId"),
                     hit.messageId ? QJsonValue(qint64(hit.messageId)) : QJsonValue()},
                    {QStringLiteral("title"), hit.sessionTitle},
                    {QStringLiteral("snippet"), hit.snippet},
                    {QStringLiteral("match"), hit.snippet.mid(hit.matchStart, hit.matchLength)},
                    {QStringLiteral("timestamp"), when(hit.timestampMs)}});
        }
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("query"), query},
                                            {QStringLiteral("truncated"), state.isTruncated()},
                                            {QStringLiteral("hits"), hits}}));
        co_return Success;
    }
    if (state.hits().isEmpty()) {
        Output::line(QStringLiteral("Nothing found for \"%1\".").arg(query));
        co_return Success;
    }
    for (const SearchHit &hit : state.hits()) {
        const QString where = hit.messageId ? QStringLiteral("message %1").arg(hit.messageId)
                                            : QStringLiteral("title");
        Output::line(QStringLiteral("%1  %2  %3 (%4)")
                             .arg(QString::number(hit.sessionId).leftJustified(5),
                                  QDateTime::fromMSecsSinceEpoch(hit.timestampMs)
                                          .toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                  hit.sessionTitle, where));
        Output::line(QStringLiteral("       ") + hit.snippet);
    }
    if (state.isTruncated())
        Output::line(
                QStringLiteral("Only the first %1 places are listed.").arg(SearchBloc::maxHits));
    co_return Success;
}

QCoro::Task<int> Commands::send()
{
    if (m_options.arguments.size() < 2)
        co_return usageError(QStringLiteral("send needs a session id and a message."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    QString text = m_options.arguments.mid(1).join(u' ');
    if (text == u"-")
        text = readStandardInput();
    if (text.trimmed().isEmpty())
        co_return usageError(QStringLiteral("The message is empty."));

    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(SelectSession{*id});
    if (!co_await settle(bloc))
        co_return Failure;
    const std::optional<ChatSessionEntity> session = bloc.state().currentSession();
    if (!session || session->id != *id) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    std::optional<CustomEndpointEntity> endpoint;
    for (const CustomEndpointEntity &e : m_store->box<CustomEndpointEntity>().getAll()) {
        if (e.providerId == session->selectedProvider)
            endpoint = e;
    }
    if (session->selectedProvider.startsWith(u"custom-") && !endpoint) {
        Output::error(QStringLiteral("The endpoint %1 of this session has been removed; its "
                                     "messages stay, but it cannot answer any more.")
                              .arg(session->selectedProvider));
        co_return Failure;
    }
    const bool needsKey = !endpoint || endpoint->needsKey;
    std::optional<QString> key;
    if (needsKey)
        key = co_await m_keys->getApiKey(session->selectedProvider);
    if (needsKey && !key) {
        Output::error(QStringLiteral("No API key for %1. Store one with: orvanto-cli keys set %1")
                              .arg(session->selectedProvider));
        co_return Failure;
    }

    std::uint64_t exchange = 0;
    bool started = false;
    bool endsWithBreak = true;
    StreamingText answer;
    qsizetype lastFragmentStart = 0; // a failed answer ends with an "Error: " fragment
    std::optional<QString> storeError;
    QString finishNote;
    QObject::connect(&bloc, &BlocBase::stateChanged, [&] {
        const ChatState &state = bloc.state();
        const ChatChange &change = state.change();
        if (change.kind == ChatChange::Kind::Failed && change.sessionId == *id && !started) {
            storeError = state.error(); // the question could not be saved
            return;
        }
        if (change.kind == ChatChange::Kind::StreamStarted && change.sessionId == *id && !started) {
            started = true;
            exchange = change.exchangeId;
            return;
        }
        if (!started || change.exchangeId != exchange)
            return;
        if (change.kind == ChatChange::Kind::StreamText
            || change.kind == ChatChange::Kind::StreamTextReplaced) {
            const auto stream = state.streams().constFind(exchange);
            if (stream == state.streams().constEnd())
                return;
            const StreamingText &text = stream->text;
            if (change.kind == ChatChange::Kind::StreamTextReplaced && !endsWithBreak)
                Output::stream(u"\n");
            const QStringView fragment = text.since(change.textOffset);
            Output::stream(fragment);
            if (!fragment.isEmpty()) {
                endsWithBreak = fragment.endsWith(u'\n');
                lastFragmentStart = change.textOffset;
            }
            answer = text;
        } else if (change.kind == ChatChange::Kind::StreamEnded) {
            storeError = state.error();
            // The session is the current one, so it holds the answer as stored.
            const std::optional<ChatSessionEntity> &current = state.currentSession();
            if (!storeError && current && !current->messages.isEmpty())
                finishNote = current->messages.at(current->messages.size() - 1).finishNote;
        }
    });
    InterruptWatcher interrupt;
    bool stopped = false;
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, &bloc, [&] {
        stopped = true;
        bloc.add(StopStreaming{*id});
    });

    bloc.add(SendMessage{text, session->selectedProvider, session->selectedModel, key});
    const bool clean = co_await settle(bloc);
    if (!endsWithBreak)
        Output::stream(u"\n");
    Output::flush();
    const QString lastFragment = answer.since(lastFragmentStart).toString();
    if (storeError) {
        Output::error(*storeError);
        co_return Failure;
    }
    if (!finishNote.isEmpty())
        Output::error(QStringLiteral("Note: ") + finishNote);
    if (!clean)
        co_return Failure;
    if (!started) {
        Output::error(QStringLiteral("Nothing was sent: the API key for %1 is gone.")
                              .arg(session->selectedProvider));
        co_return Failure;
    }
    if (stopped) {
        Output::error(answer.size() == 0
                              ? QStringLiteral("Stopped before any answer came; only your message "
                                               "was stored.")
                              : QStringLiteral("Stopped. The answer so far was stored."));
        co_return Failure;
    }
    if (lastFragment.startsWith(u"Error: ")) {
        Output::error(lastFragment.trimmed());
        Output::error(
                answer.view().startsWith(u"Error: ")
                        ? QStringLiteral("The provider answered with an error; it was stored "
                                         "as the answer.")
                        : QStringLiteral("The answer broke off with this error; it was stored "
                                         "as far as it came."));
        co_return Failure;
    }
    co_return Success;
}

QCoro::Task<int> Commands::usage()
{
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("usage takes no arguments besides its options."));
    if (m_options.model)
        co_return usageError(QStringLiteral("usage takes no --model."));
    LoadUsage event;
    std::optional<QDate> from;
    std::optional<QDate> to;
    if (m_options.from) {
        from = parseDay(*m_options.from);
        if (!from)
            co_return usageError(
                    QStringLiteral("\"%1\" is not a date like 2026-03-31.").arg(*m_options.from));
        event.start = from->startOfDay();
    }
    if (m_options.to) {
        to = parseDay(*m_options.to);
        if (!to)
            co_return usageError(
                    QStringLiteral("\"%1\" is not a date like 2026-03-31.").arg(*m_options.to));
        event.end = to->startOfDay();
    }
    if (from && to && *from > *to)
        co_return usageError(QStringLiteral("--from is after --to."));
    if (m_options.provider) {
        // A removed endpoint's sessions still count, so any id is a filter.
        event.provider = m_options.provider;
    }

    UsageBloc bloc(*m_store);
    bloc.add(event);
    if (!co_await settle(bloc))
        co_return Failure;
    const UsageState &state = bloc.state();
    if (state.error()) {
        Output::error(QStringLiteral("Cannot read the usage: %1").arg(*state.error()));
        co_return Failure;
    }
    const auto dayText = [](const std::optional<QDate> &day) {
        return day ? QJsonValue(day->toString(QStringLiteral("yyyy-MM-dd")))
                   : QJsonValue(QJsonValue::Null);
    };
    if (m_options.json) {
        printJson(QJsonDocument(QJsonObject{
                {QStringLiteral("from"), dayText(from)},
                {QStringLiteral("to"), dayText(to)},
                {QStringLiteral("provider"),
                 event.provider ? QJsonValue(*event.provider) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("totalCost"), state.totalCost()},
                {QStringLiteral("messages"), qint64(state.items().size())},
                {QStringLiteral("tokens"), qint64(state.totalTokens())},
                {QStringLiteral("byProvider"), costObject(state.costByProvider())},
                {QStringLiteral("byModel"), costObject(state.costByModel())},
                {QStringLiteral("byDay"), costObject(state.dailyCost())},
                {QStringLiteral("items"), usageItems(state)}}));
        co_return Success;
    }
    Output::line(QStringLiteral("Total: %1 in %2 messages (%3 tokens)")
                         .arg(money(state.totalCost()), QString::number(state.items().size()),
                              QString::number(state.totalTokens())));
    const auto section = [](const QString &title, QList<QPair<QString, double>> entries) {
        if (entries.isEmpty())
            return;
        Output::line(title);
        for (const auto &entry : entries)
            Output::line(QStringLiteral("  %1  %2")
                                 .arg(entry.first.leftJustified(24), money(entry.second)));
    };
    section(QStringLiteral("By provider:"), state.costByProvider().entries());
    section(QStringLiteral("By model:"), state.costByModel().entries());
    QList<QPair<QString, double>> days = state.dailyCost().entries();
    std::sort(days.begin(), days.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    section(QStringLiteral("By day:"), days);
    co_return Success;
}

QCoro::Task<int> Commands::budget()
{
    if (m_options.arguments.value(0) == u"set")
        co_return co_await budgetSet();
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("budget takes no arguments."));
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(LoadSessions{});
    if (!co_await settle(bloc))
        co_return Failure;
    AppSettingsEntity settings;
    try {
        const QList<AppSettingsEntity> records = m_store->box<AppSettingsEntity>().getAll();
        if (!records.isEmpty())
            settings = records.first();
    } catch (const std::exception &error) {
        Output::error(
                QStringLiteral("Cannot read the budget: %1").arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    const ChatState &state = bloc.state();
    const BudgetStatus status = BudgetStatus::evaluate(state.monthCost(), settings.budgetLimit,
                                                       settings.blockOnLimit);
    const QDate month = state.monthStart().date();
    if (m_options.json) {
        printJson(QJsonDocument(QJsonObject{
                {QStringLiteral("month"), month.toString(QStringLiteral("yyyy-MM"))},
                {QStringLiteral("monthStart"), state.monthStart().toString(Qt::ISODateWithMs)},
                {QStringLiteral("spend"), state.monthCost()},
                {QStringLiteral("limit"), settings.budgetLimit},
                {QStringLiteral("blockOnLimit"), settings.blockOnLimit},
                {QStringLiteral("status"), status.levelName()}}));
        co_return Success;
    }
    const QString monthName = QLocale(QLocale::English, QLocale::UnitedStates)
                                      .toString(month, QStringLiteral("MMMM yyyy"));
    Output::line(QStringLiteral("Spent in %1: %2").arg(monthName, money(state.monthCost())));
    Output::line(QStringLiteral("Limit: %1")
                         .arg(settings.budgetLimit > 0.0 ? money(settings.budgetLimit)
                                                         : QStringLiteral("none")));
    Output::line(
            QStringLiteral("Blocking at the limit: %1")
                    .arg(settings.blockOnLimit ? QStringLiteral("on") : QStringLiteral("off")));
    Output::line(QStringLiteral("Status: %1").arg(status.levelName()));
    co_return Success;
}

QCoro::Task<int> Commands::keys()
{
    const QStringList &words = m_options.arguments;
    const QString action = words.value(0);
    if (action == u"list") {
        if (words.size() != 1)
            co_return usageError(QStringLiteral("keys list takes no arguments."));
        try {
            const QList<QPair<QString, QString>> all = co_await m_keys->getAllKeys();
            if (m_options.json) {
                QJsonArray ids;
                for (const auto &entry : all)
                    ids.append(entry.first);
                printJson(QJsonDocument(ids));
            } else {
                for (const auto &entry : all)
                    Output::line(entry.first);
            }
        } catch (const std::exception &error) {
            Output::error(QStringLiteral("Cannot read the keys: %1")
                                  .arg(QString::fromUtf8(error.what())));
            co_return Failure;
        }
        co_return Success;
    }
    if (m_options.json)
        co_return usageError(QStringLiteral("Only keys list has --json output."));
    if (action != u"set" && action != u"remove")
        co_return usageError(QStringLiteral("keys needs list, set P or remove P."));
    if (words.size() != 2)
        co_return usageError(QStringLiteral("keys %1 needs exactly one provider (and the key comes "
                                            "from standard input).")
                                     .arg(action));
    const QString provider = words.at(1);
    if (!providerIds().contains(provider))
        co_return usageError(
                QStringLiteral("Unknown provider \"%1\"; use openai, gemini or anthropic.")
                        .arg(provider));

    try {
        if (action == u"set") {
            if (standardInputIsTerminal())
                Output::error(QStringLiteral("Paste the %1 API key, then press Enter and Ctrl+D:")
                                      .arg(provider));
            const QString key = readStandardInput().trimmed();
            if (key.isEmpty()) {
                Output::error(QStringLiteral("No key on standard input; nothing was changed."));
                co_return Failure;
            }
            if (key.contains(u'\n') || key.contains(u'\r')) {
                Output::error(QStringLiteral("The key spans several lines; nothing was changed."));
                co_return Failure;
            }
            co_await m_keys->saveApiKey(provider, key);
            Output::line(QStringLiteral("Saved the %1 key.").arg(provider));
        } else {
            co_await m_keys->deleteApiKey(provider);
            Output::line(QStringLiteral("Removed the %1 key.").arg(provider));
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot change the %1 key: %2")
                              .arg(provider, QString::fromUtf8(error.what())));
        co_return Failure;
    }
    co_return Success;
}

QCoro::Task<int> Commands::endpoints()
{
    const QStringList &words = m_options.arguments;
    const QString action = words.value(0);
    if (m_options.keyFromStdin && action != u"add")
        co_return usageError(QStringLiteral("Only endpoints add takes --key-from-stdin."));
    if (m_options.json && action != u"list")
        co_return usageError(QStringLiteral("Only endpoints list has --json output."));
    auto &box = m_store->box<CustomEndpointEntity>();
    try {
        if (action == u"list") {
            if (words.size() != 1)
                co_return usageError(QStringLiteral("endpoints list takes no arguments."));
            const QList<CustomEndpointEntity> all = box.getAll();
            if (m_options.json) {
                QJsonArray list;
                for (const CustomEndpointEntity &e : all)
                    list.append(QJsonObject{{QStringLiteral("id"), e.providerId},
                                            {QStringLiteral("name"), e.name},
                                            {QStringLiteral("baseUrl"), e.baseUrl},
                                            {QStringLiteral("needsKey"), e.needsKey}});
                printJson(QJsonDocument(list));
                co_return Success;
            }
            if (all.isEmpty()) {
                Output::line(QStringLiteral("No endpoints yet. Add one with: orvanto-cli endpoints "
                                            "add NAME URL"));
                co_return Success;
            }
            for (const CustomEndpointEntity &e : all)
                Output::line(QStringLiteral("%1  %2  %3  %4")
                                     .arg(e.providerId.leftJustified(10), e.name.leftJustified(20),
                                          e.baseUrl.leftJustified(32),
                                          e.needsKey ? QStringLiteral("key")
                                                     : QStringLiteral("no key")));
            co_return Success;
        }
        if (action == u"add") {
            if (words.size() != 3)
                co_return usageError(QStringLiteral("endpoints add needs a name and a base URL "
                                                    "(the key comes from standard input with "
                                                    "--key-from-stdin)."));
            const QString name = words.at(1).trimmed();
            if (name.isEmpty())
                co_return usageError(QStringLiteral("The name must not be empty."));
            QString key;
            if (m_options.keyFromStdin) {
                if (standardInputIsTerminal())
                    Output::error(QStringLiteral("Paste the key, then press Enter and Ctrl+D:"));
                key = readStandardInput().trimmed();
                if (key.isEmpty() || key.contains(u'\n') || key.contains(u'\r')) {
                    Output::error(QStringLiteral("No single-line key on standard input; nothing "
                                                 "was changed."));
                    co_return Failure;
                }
            }
            const EndpointAddress address = parseEndpointAddress(words.at(2), !key.isEmpty());
            if (!address.error.isEmpty()) {
                Output::error(address.error);
                co_return Failure;
            }
            CustomEndpointEntity endpoint{0, {}, name, address.url.toString(), !key.isEmpty()};
            box.put(endpoint);
            if (!key.isEmpty())
                co_await m_keys->saveApiKey(endpoint.providerId, key);
            Output::line(endpoint.providerId);
            co_return Success;
        }
        if (action == u"remove") {
            if (words.size() != 2)
                co_return usageError(QStringLiteral("endpoints remove needs exactly one id."));
            const QList<CustomEndpointEntity> all = box.getAll();
            const auto found = std::find_if(all.cbegin(), all.cend(), [&](const auto &e) {
                return e.providerId == words.at(1);
            });
            if (found == all.cend()) {
                Output::error(QStringLiteral("No endpoint with id %1.").arg(words.at(1)));
                co_return Failure;
            }
            box.remove(found->id);
            co_await m_keys->deleteApiKey(found->providerId);
            Output::line(QStringLiteral("Removed %1 (%2); its sessions stay.")
                                 .arg(found->providerId, found->name));
            co_return Success;
        }
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot change the endpoints: %1")
                              .arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    co_return usageError(QStringLiteral("endpoints needs list, add NAME URL or remove ID."));
}

} // namespace orvanto::cli
