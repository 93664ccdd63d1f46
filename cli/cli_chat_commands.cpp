// The chats: listed, started, renamed, deleted, shown, searched, exported, and a question sent
// (or an earlier one edited) with its answer streamed.
#include "cli_commands.h"

#include "cli_input.h"
#include "cli_interrupt.h"
#include "cli_output.h"
#include "cli_spend_marks.h"
#include "cli_values.h"

#include "core/utils/spend_text.h"
#include "infrastructure/storage/assistant_book.h"
#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"
#include "presentation/blocs/chat_bloc.h"
#include "presentation/blocs/chat_export.h"
#include "presentation/blocs/chat_export_files.h"
#include "presentation/blocs/message_tree.h"
#include "presentation/blocs/provider_catalog.h"
#include "presentation/blocs/provider_names.h"
#include "presentation/blocs/search_bloc.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <exception>

namespace orvanto::cli {

namespace {

// Every key is written even when its setting is absent, so a reader finds the same shape for each
// session. An empty effort becomes null and not an empty text.
QJsonObject parametersJson(const ChatSessionEntity &session)
{
    return {{QStringLiteral("temperature"), optionalNumber(session.temperature)},
            {QStringLiteral("topP"), optionalNumber(session.topP)},
            {QStringLiteral("maxOutputTokens"), optionalInteger(session.maxOutputTokens)},
            {QStringLiteral("reasoningEffort"),
             session.reasoningEffort.isEmpty() ? QJsonValue(QJsonValue::Null)
                                               : QJsonValue(session.reasoningEffort)}};
}

// The settings as stored; one the model does not take is marked, as it is not sent.
QString parametersLine(const ChatSessionEntity &session)
{
    // Support is looked up for the provider and model the session has now, so the marks follow the
    // session and not the moment its settings were stored.
    const ModelParameterSupport support
            = modelParameterSupport(session.selectedProvider, session.selectedModel);
    QStringList parts;
    const auto add = [&](const QString &text, bool taken) {
        parts.append(taken ? text : text + QStringLiteral(" (not sent to this model)"));
    };
    if (session.temperature)
        add(QStringLiteral("temperature %1").arg(*session.temperature), support.temperature);
    if (session.topP)
        add(QStringLiteral("top-p %1").arg(*session.topP), support.topP);
    if (session.maxOutputTokens)
        add(QStringLiteral("max %1 output tokens").arg(*session.maxOutputTokens),
            support.maxOutputTokens);
    // The other settings are taken or not as a whole, but an effort is compared by its value: a
    // model may take some efforts and not this one. With nothing set at all the result is empty,
    // and show leaves out its settings line.
    if (!session.reasoningEffort.isEmpty())
        add(QStringLiteral("reasoning effort %1").arg(session.reasoningEffort),
            support.efforts.contains(session.reasoningEffort));
    return parts.join(QStringLiteral(", "));
}

// Accepts a plain whole number above zero; "", "12a" and "-3" fail to convert. 0 is refused
// although it converts, because the code here uses 0 for "none": the parent of a first message, or
// a message that edits nothing.
std::optional<std::uint64_t> parseId(const QString &text)
{
    bool ok = false;
    const qulonglong id = text.toULongLong(&ok);
    if (!ok || id == 0)
        return std::nullopt;
    return id;
}

} // namespace

// Joins two sources by session id: the bloc's state gives the sessions and their costs, and
// readSpendMarks gives the marks that say whether a cost is estimated or has messages without a
// price. Both are complete before the first line is printed, so a fault in either leaves no
// half-written list.
QCoro::Task<int> Commands::sessions()
{
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("sessions takes no arguments."));
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(LoadSessions{});
    if (!co_await settle(bloc))
        co_return Failure;
    const ChatState &state = bloc.state();
    SpendMarksTotals marks;
    try {
        // The start of the month comes from the bloc's state, so the marks are read with the same
        // boundary the bloc holds.
        marks = readSpendMarks(*m_store, state.monthStart());
    } catch (const std::exception &error) {
        Output::error(
                QStringLiteral("Cannot read the costs: %1").arg(QString::fromUtf8(error.what())));
        co_return Failure;
    }
    const ProviderNames names = ProviderNames::fromStore(*m_store);
    if (m_options.json) {
        QJsonArray list;
        for (const ChatSessionEntity &session : state.sessions()) {
            // value gives a default SpendMarks for a session that has no entry, so a missing entry
            // needs no case of its own.
            const SpendMarks sessionMarks = marks.bySession.value(session.id);
            // The ids are unsigned and QJsonValue has no constructor for an unsigned 64-bit
            // number, hence the casts to qint64.
            list.append(QJsonObject{
                    {QStringLiteral("id"), qint64(session.id)},
                    {QStringLiteral("title"), session.title},
                    {QStringLiteral("provider"), session.selectedProvider},
                    {QStringLiteral("providerName"), names.nameOf(session.selectedProvider)},
                    {QStringLiteral("model"), session.selectedModel},
                    {QStringLiteral("createdAt"), session.createdAt.toString(Qt::ISODate)},
                    {QStringLiteral("cost"), state.sessionCost(session.id)},
                    {QStringLiteral("estimated"), sessionMarks.estimated},
                    {QStringLiteral("unpricedMessages"), qint64(sessionMarks.unpriced)}});
        }
        printJson(QJsonDocument(list));
        co_return Success;
    }
    if (state.sessions().isEmpty()) {
        Output::line(QStringLiteral("No sessions yet. Start one with: orvanto-cli new --provider "
                                    "openai --model gpt-4o-mini"));
        co_return Success;
    }
    // The cost column is as wide as its widest figure with its marks.
    QStringList costs;
    // 10 is the least width; the loop also keeps each finished text, so it is not worked out again
    // when the rows are printed.
    qsizetype costWidth = 10;
    for (const ChatSessionEntity &session : state.sessions()) {
        const SpendMarks sessionMarks = marks.bySession.value(session.id);
        costs.append(spendText(state.sessionCost(session.id), 4, sessionMarks.estimated,
                               sessionMarks.unpriced));
        costWidth = std::max(costWidth, costs.last().size());
    }
    // An endpoint's name may be longer than the column the ids fit in.
    qsizetype providerWidth = 8;
    for (const ChatSessionEntity &session : state.sessions())
        providerWidth = std::max(providerWidth, names.nameOf(session.selectedProvider).size());
    Output::line(QStringLiteral("%1  %2  %3  %4  %5")
                         .arg(QStringLiteral("ID").leftJustified(5),
                              QStringLiteral("PROVIDER").leftJustified(providerWidth),
                              QStringLiteral("MODEL").leftJustified(24),
                              QStringLiteral("COST").leftJustified(costWidth),
                              QStringLiteral("TITLE")));
    // Goes by index because costs was filled in the same order, one text per session; the two
    // loops must keep running over the same list. The columns for id and model are fixed at 5 and
    // 24, and leftJustified does not cut, so a longer model name is shown whole and pushes its own
    // row to the right.
    for (qsizetype row = 0; row < state.sessions().size(); ++row) {
        const ChatSessionEntity &session = state.sessions().at(row);
        Output::line(
                QStringLiteral("%1  %2  %3  %4  %5")
                        .arg(QString::number(session.id).leftJustified(5),
                             names.nameOf(session.selectedProvider).leftJustified(providerWidth),
                             session.selectedModel.leftJustified(24),
                             costs.at(row).leftJustified(costWidth), session.title));
    }
    // The total and its marks come from the state and the marks as they are; they are not summed
    // from the rows above.
    Output::line(QStringLiteral("Total: %1")
                         .arg(spendText(state.totalCost(), 4, marks.total.estimated,
                                        marks.total.unpriced)));
    co_return Success;
}

// Settles each value from the most specific source: an option typed on the command line, then the
// assistant. For the system prompt alone there is a third source, the default in the settings,
// asked only when no assistant is used. On success the one line printed is the id of the new
// session, which the other commands take as their argument.
QCoro::Task<int> Commands::newSession()
{
    if (!expectArguments(0))
        co_return usageError(QStringLiteral("new takes no arguments besides its options."));
    std::optional<AssistantEntity> preset;
    if (m_options.assistant) {
        preset = AssistantBook(*m_store).find(*m_options.assistant);
        if (!preset) {
            Output::error(QStringLiteral("No assistant named \"%1\"; orvanto-cli assistants list "
                                         "shows them.")
                                  .arg(*m_options.assistant));
            co_return Failure;
        }
    }
    // Provider and model are chosen apart from each other, so --assistant with only --model keeps
    // the assistant's provider and changes just the model.
    const std::optional<QString> provider = m_options.provider
            ? m_options.provider
            : (preset ? std::optional(preset->provider) : std::nullopt);
    const std::optional<QString> typedModel = m_options.model
            ? m_options.model
            : (preset ? std::optional(preset->model) : std::nullopt);
    if (!provider || !typedModel)
        co_return usageError(QStringLiteral("new needs --provider and --model."));
    // The message depends on where the provider came from. When it was not typed it can only be
    // the assistant's, so preset holds a value wherever its name is used.
    if (!isKnownProvider(*provider)) {
        if (m_options.provider)
            co_return usageError(unknownProviderError(*provider));
        co_return usageError(QStringLiteral("The assistant \"%1\" uses the provider \"%2\", which "
                                            "is not set up here; give --provider and --model.")
                                     .arg(preset->name, *provider));
    }
    // Trimmed before the test, so a model of spaces alone is refused, and the trimmed form is the
    // one handed on.
    const QString model = typedModel->trimmed();
    if (model.isEmpty())
        co_return usageError(QStringLiteral("The model must not be empty."));
    ChatRequestOptions options;
    if (preset) {
        // The values go in by position, so they must follow the order in which ChatRequestOptions
        // declares its fields. An assistant with an empty system prompt keeps it empty; the
        // default of the settings is not asked.
        options = {preset->systemPrompt, preset->temperature, preset->topP, preset->maxOutputTokens,
                   preset->reasoningEffort};
    } else {
        // As the app's new-chat dialog does: the default of the settings, when there is one.
        const QList<AppSettingsEntity> settings = m_store->box<AppSettingsEntity>().getAll();
        if (!settings.isEmpty())
            options.systemPrompt = settings.first().defaultSystemPrompt;
    }
    // Tests whether --system was given and not whether it has text, so an empty one clears the
    // prompt of the assistant or of the settings.
    if (m_options.system)
        options.systemPrompt = *m_options.system;
    // Must come after the assistant's values are in place; read earlier, the typed settings would
    // be overwritten by them.
    if (const QString problem = readModelSettings(options); !problem.isEmpty())
        co_return usageError(problem);
    // Has to stand before the event below, which moves the options away.
    warnUnsentSettings(*provider, model, options);
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(NewSession{*provider, model, std::move(options)});
    // A clean run alone is not enough: the id printed at the end is read from the current session,
    // so there has to be one.
    if (!co_await settle(bloc) || !bloc.state().currentSession())
        co_return Failure;
    // The assistant is marked only once its chat exists, so a failed start does not count as a
    // use. A fault here prints a note and the command still succeeds.
    if (preset) {
        try {
            AssistantBook(*m_store).markUsed(preset->id);
        } catch (const std::exception &error) {
            // The chat is there; only the assistant's place in the list did not move.
            Output::error(QStringLiteral("Note: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    Output::line(QString::number(bloc.state().currentSession()->id));
    co_return Success;
}

QCoro::Task<int> Commands::rename()
{
    // At least two words, and not exactly two, because a title may be typed without quotes.
    if (m_options.arguments.size() < 2)
        co_return usageError(QStringLiteral("rename needs a session id and a title."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    // The words after the id are joined with single spaces: rename 5 My trip gives the title "My
    // trip". Trimming comes first, so a title of spaces alone is refused.
    const QString title = m_options.arguments.mid(1).join(u' ').trimmed();
    if (title.isEmpty())
        co_return usageError(QStringLiteral("The title must not be empty."));
    // Asked of the store directly, so an unknown id ends with its own message before any event is
    // added.
    if (!m_store->box<ChatSessionEntity>().get(*id)) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(RenameSession{*id, title});
    co_return co_await settle(bloc) ? Success : Failure;
}

// Serves the command delete, whose name C++ reserves. It asks no question before deleting; the id
// typed is the only confirmation.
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

// Selects the session through the bloc, picks the messages to list as positions in the stored
// list, and writes those as JSON or as text. Both forms use the same selection, so --all-branches
// means the same in each.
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
    // A reference into the bloc's state, so the bloc has to outlive it; no further event is added
    // below, which would change what it refers to.
    const std::optional<ChatSessionEntity> &session = bloc.state().currentSession();
    // The id is compared as well, because a current session alone does not prove that it is the
    // one asked for.
    if (!session || session->id != *id) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    // Tested before the messages are touched, so a session that cannot be read gives its reason
    // instead of a partial listing.
    if (const std::optional<QString> &fault = bloc.state().currentSessionFault()) {
        // The id goes in first because a number cannot contain a place marker; the fault's text,
        // which might, is filled in last.
        Output::error(QStringLiteral("Cannot read session %1: %2").arg(*id).arg(*fault));
        co_return Failure;
    }
    const QString providerName
            = ProviderNames::fromStore(*m_store).nameOf(session->selectedProvider);
    // The tree speaks in positions in this list and not in message ids, and so do listed and the
    // loops below. The list must therefore keep its order while the tree is in use.
    const QList<ChatMessageEntity> &stored = session->messages.toList();
    const MessageTree tree(stored);
    QList<qsizetype> listed;
    if (m_options.allBranches) {
        for (qsizetype i = 0; i < stored.size(); ++i)
            listed.append(i);
    } else {
        // leaf turns the stored id of the current leaf into a position, and pathTo gives the
        // messages that lead to it, so only the branch now chosen is listed.
        listed = tree.pathTo(tree.leaf(session->currentLeafId));
    }
    // A message without a parent gets 0, which parseId refuses as an id, so it cannot be mistaken
    // for a real message.
    const auto parentIdOf = [&](qsizetype at) {
        const qsizetype parent = tree.parentOf(at);
        return parent < 0 ? std::uint64_t(0) : stored.at(parent).id;
    };
    if (m_options.json) {
        QJsonArray messages;
        for (const qsizetype at : std::as_const(listed)) {
            const ChatMessageEntity &message = stored.at(at);
            messages.append(QJsonObject{
                    {QStringLiteral("id"), qint64(message.id)},
                    {QStringLiteral("parentId"), qint64(parentIdOf(at))},
                    {QStringLiteral("alternatives"), qint64(tree.alternatives(at))},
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
                                                  : QJsonValue(message.finishNote)},
                    // The model's reasoning, apart from the answer's content; null without one.
                    {QStringLiteral("thinking"),
                     message.thinking.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                : QJsonValue(message.thinking)},
                    {QStringLiteral("thinkingMs"), optionalInteger(message.thinkingMs)},
                    {QStringLiteral("firstTokenMs"), optionalInteger(message.firstTokenMs)},
                    {QStringLiteral("durationMs"), optionalInteger(message.durationMs)}});
        }
        // The currentLeafId written here is the id of the leaf the tree settled on, not the stored
        // field as it stands. A session without messages has no position to look up, so it gets 0.
        printJson(QJsonDocument(QJsonObject{
                {QStringLiteral("id"), qint64(session->id)},
                {QStringLiteral("title"), session->title},
                {QStringLiteral("provider"), session->selectedProvider},
                {QStringLiteral("providerName"), providerName},
                {QStringLiteral("model"), session->selectedModel},
                {QStringLiteral("systemPrompt"), session->systemPrompt},
                {QStringLiteral("parameters"), parametersJson(*session)},
                {QStringLiteral("currentLeafId"),
                 qint64(stored.isEmpty() ? 0 : stored.at(tree.leaf(session->currentLeafId)).id)},
                {QStringLiteral("allBranches"), m_options.allBranches},
                {QStringLiteral("messages"), messages}}));
        co_return Success;
    }
    Output::line(QStringLiteral("Session %1: %2 (%3, %4)")
                         .arg(QString::number(session->id), session->title, providerName,
                              session->selectedModel));
    if (const QString settings = parametersLine(*session); !settings.isEmpty())
        Output::line(QStringLiteral("Settings: %1").arg(settings));
    if (!session->systemPrompt.isEmpty()) {
        Output::line(QString());
        Output::line(QStringLiteral("[system]"));
        Output::line(session->systemPrompt);
    }
    for (const qsizetype at : std::as_const(listed)) {
        const ChatMessageEntity &message = stored.at(at);
        QString figures;
        // Billed tokens are preferred over the estimate; every figure that is only estimated
        // carries "≈".
        if (message.billedTokens) {
            // The parts are named only when they are known and above zero. With 1200 billed tokens
            // of which 800 were cached the text begins "1200 tokens billed, 800 cached, ", and the
            // cost follows.
            QString split;
            if (message.cachedTokens.value_or(0) > 0)
                split += QStringLiteral(", %1 cached").arg(*message.cachedTokens);
            if (message.cacheWriteTokens.value_or(0) > 0)
                split += QStringLiteral(", %1 written to cache").arg(*message.cacheWriteTokens);
            if (message.reasoningTokens.value_or(0) > 0)
                split += QStringLiteral(", %1 reasoning").arg(*message.reasoningTokens);
            figures = QStringLiteral("%1 tokens billed%2, ")
                              .arg(QString::number(*message.billedTokens), split);
            // Billed tokens do not imply a billed cost, so the estimated cost steps in with its
            // mark, and without either the message says that there is no price.
            if (message.billedCost)
                figures += money(*message.billedCost, 6);
            else if (message.estimatedCost)
                figures += QStringLiteral("≈ ") + money(*message.estimatedCost, 6);
            else
                figures += QStringLiteral("no price");
        } else {
            // An estimate can be absent too; "?" keeps that apart from an estimate of 0 tokens.
            const QString tokens = message.estimatedTokens
                    ? QString::number(*message.estimatedTokens)
                    : QStringLiteral("?");
            figures = QStringLiteral("≈ %1 tokens, %2")
                              .arg(tokens,
                                   message.estimatedCost
                                           ? QStringLiteral("≈ ") + money(*message.estimatedCost, 6)
                                           : QStringLiteral("no price"));
        }
        // Where the message stands among its alternatives, and (for every branch) what it follows.
        QString place;
        // A message with no alternative beside it shows no position.
        if (tree.alternatives(at) > 1)
            place += QStringLiteral(" (%1/%2)")
                             .arg(tree.alternativePosition(at))
                             .arg(tree.alternatives(at));
        // With every branch listed, the message above is not always the one a message follows, so
        // both ids are given, as in " #7 after #4". A first message reads "after #0".
        if (m_options.allBranches)
            place += QStringLiteral(" #%1 after #%2").arg(message.id).arg(parentIdOf(at));
        Output::line(QString());
        Output::line(QStringLiteral("[%1]%2 %3").arg(message.role, place, figures));
        Output::line(message.content);
        if (!message.finishNote.isEmpty())
            Output::line(QStringLiteral("(%1)").arg(message.finishNote));
    }
    co_return Success;
}

// Reads the session straight from the store, without a bloc, and checks the format and the output
// name before that. Without --output the rendered text is the output; with it writeChatExport does
// the writing and only a confirmation is printed.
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
    // Only a typed format can fail here, since the default md is one of the names the message
    // offers; so m_options.format holds a value when it is printed.
    if (!format)
        co_return usageError(QStringLiteral("Unknown format \"%1\"; use md, json or json-branches.")
                                     .arg(*m_options.format));
    // An empty name is refused instead of being taken for no name, which would send the chat to
    // the standard output.
    if (m_options.output && m_options.output->isEmpty())
        co_return usageError(QStringLiteral("The output file name is empty."));
    // Declared outside the try block because the rest of the method uses it. A session that does
    // not exist is no exception but an empty value, tested after the block.
    std::optional<ChatSessionEntity> session;
    try {
        session = m_store->box<ChatSessionEntity>().get(*id);
        if (session)
            static_cast<void>(session->messages.size()); // a damaged message fails here
    } catch (const std::exception &error) {
        Output::error(QStringLiteral("Cannot read session %1: %2")
                              .arg(QString::number(*id), QString::fromUtf8(error.what())));
        co_return Failure;
    }
    if (!session) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    const QString providerName
            = ProviderNames::fromStore(*m_store).nameOf(session->selectedProvider);
    if (!m_options.output) {
        ExportAttachments attachments;
        // A second try block, because the session can be readable while its files are not; the
        // message then names the files.
        try {
            attachments
                    = exportAttachments(*m_store, *session, *format, {}, m_options.withAttachments);
        } catch (const std::exception &error) {
            Output::error(QStringLiteral("Cannot read the files of session %1: %2")
                                  .arg(QString::number(*id), QString::fromUtf8(error.what())));
            co_return Failure;
        }
        Output::data(QString::fromUtf8(
                ChatExport::render(*session, *format, providerName, attachments)));
        co_return Success;
    }
    // The value returned is the reason for a failure; an empty one means the file was written.
    if (const auto problem = writeChatExport(*m_store, *session, *format, providerName,
                                             *m_options.output, m_options.withAttachments)) {
        Output::error(*problem);
        co_return Failure;
    }
    // The file name is filled in last, so a "%1" or "%2" in it is printed as it stands.
    Output::line(QStringLiteral("Exported session %1 to %2.").arg(*id).arg(*m_options.output));
    co_return Success;
}

QCoro::Task<int> Commands::search()
{
    // All words form one query joined with single spaces, so quotes are not needed. Only the test
    // for emptiness trims it; the search gets the text as joined.
    const QString query = m_options.arguments.join(u' ');
    if (query.trimmed().isEmpty())
        co_return usageError(QStringLiteral("search needs the text to find."));
    SearchBloc bloc(*m_store);
    bloc.add(SearchChats{query});
    if (!co_await settle(bloc))
        co_return Failure;
    const SearchState &state = bloc.state();
    // Gives the computer's local time in whole seconds; the ISO form of a local time carries no
    // offset.
    const auto when = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate);
    };
    if (m_options.json) {
        QJsonArray hits;
        // A messageId of 0 marks a hit in the title, written as null here and as "title" in the
        // text form. The match is cut out of the snippet, so matchStart counts from the start of
        // the snippet and not of the message.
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
        // Written for an empty result as well, so a reader finds the same keys whether or not
        // anything was found.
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
        // The seven spaces are the id column of 5 and the gap of 2, so the snippet starts under
        // the date.
        Output::line(QStringLiteral("       ") + hit.snippet);
    }
    if (state.isTruncated())
        Output::line(
                QStringLiteral("Only the first %1 places are listed.").arg(SearchBloc::maxHits));
    co_return Success;
}

// Runs in three stages. First the words, files, session, provider address and key are checked, and
// a failure there ends the command before the message is handed over. Then the handlers are
// connected and the message is sent, with the answer printed as it arrives. Last, what the
// handlers noted decides the messages and the result.
QCoro::Task<int> Commands::send()
{
    // edit takes the question's id before the text, and sends like send.
    const bool editing = m_options.command == u"edit";
    // The position of the first word of the text: send 5 Hello has it at 1, edit 5 12 Hello at 2,
    // after the session and the question.
    const qsizetype textAt = editing ? 2 : 1;
    if (m_options.arguments.size() < textAt + 1)
        co_return usageError(editing ? QStringLiteral("edit needs a session id, the id of a "
                                                      "question and the new text.")
                                     : QStringLiteral("send needs a session id and a message."));
    const std::optional<std::uint64_t> id = parseId(m_options.arguments.at(0));
    if (!id)
        co_return usageError(
                QStringLiteral("\"%1\" is not a session id.").arg(m_options.arguments.at(0)));
    std::optional<std::uint64_t> editOf;
    if (editing) {
        editOf = parseId(m_options.arguments.at(1));
        if (!editOf)
            co_return usageError(
                    QStringLiteral("\"%1\" is not a message id.").arg(m_options.arguments.at(1)));
    }
    QString text = m_options.arguments.mid(textAt).join(u' ');
    // Only a lone "-" reads the standard input; "- and more" is sent as text. The test for an
    // empty message comes after, so it covers the input too.
    if (text == u"-")
        text = readStandardInput();
    if (text.trimmed().isEmpty())
        co_return usageError(QStringLiteral("The message is empty."));
    // The number of files is checked before any of them is read.
    if (m_options.attach.size() > kMaxAttachmentsPerMessage)
        co_return usageError(QStringLiteral("A message can carry at most %1 files.")
                                     .arg(kMaxAttachmentsPerMessage));
    // All files are read before the chat is touched, so the first one that cannot be read ends the
    // command with nothing sent.
    QList<AttachmentDraft> drafts;
    for (const QString &path : std::as_const(m_options.attach)) {
        QString why;
        std::optional<AttachmentDraft> draft = readAttachmentDraft(path, &why);
        if (!draft) {
            Output::error(why + QStringLiteral(". Nothing was sent or stored."));
            co_return Failure;
        }
        drafts.append(std::move(*draft));
    }

    ChatBloc bloc(*m_store, *m_keys);
    bloc.add(SelectSession{*id});
    if (!co_await settle(bloc))
        co_return Failure;
    // A copy, unlike the reference in show: the state goes on changing while the answer streams,
    // and the session is still needed for the event and the later messages.
    const std::optional<ChatSessionEntity> session = bloc.state().currentSession();
    if (!session || session->id != *id) {
        Output::error(QStringLiteral("No session with id %1.").arg(*id));
        co_return Failure;
    }
    if (editOf) {
        // The id must belong to this session and to a message of the user; the id of an answer
        // gets the same refusal as an unknown one.
        const auto edited = std::find_if(
                session->messages.begin(), session->messages.end(),
                [&](const ChatMessageEntity &message) { return message.id == *editOf; });
        if (edited == session->messages.end() || edited->role != u"user") {
            Output::error(QStringLiteral("Session %1 has no question with id %2; see show %1 "
                                         "--all-branches.")
                                  .arg(*id)
                                  .arg(*editOf));
            co_return Failure;
        }
    }
    std::optional<CustomEndpointEntity> endpoint;
    for (const CustomEndpointEntity &e : m_store->box<CustomEndpointEntity>().getAll()) {
        if (e.providerId == session->selectedProvider)
            endpoint = e;
    }
    // A missing endpoint is a fault only for a provider with the custom- prefix; for the others
    // there is none to find.
    if (session->selectedProvider.startsWith(u"custom-") && !endpoint) {
        Output::error(QStringLiteral("The endpoint %1 of this session has been removed; its "
                                     "messages stay, but it cannot answer any more.")
                              .arg(session->selectedProvider));
        co_return Failure;
    }
    // Stands before the key is fetched, so a refused address ends the command without reading the
    // key.
    if (const auto refusal = ProviderCatalog::addressRefusal(session->selectedProvider)) {
        Output::error(*refusal + QStringLiteral(" Nothing was sent or stored."));
        co_return Failure;
    }
    // A provider without an endpoint entry needs a key, while an endpoint says so for itself. When
    // none is needed, key stays empty and is handed on that way.
    const bool needsKey = !endpoint || endpoint->needsKey;
    std::optional<QString> key;
    if (needsKey)
        key = co_await m_keys->getApiKey(session->selectedProvider);
    if (needsKey && !key) {
        Output::error(QStringLiteral("No API key for %1. Store one with: orvanto-cli keys set %1")
                              .arg(session->selectedProvider));
        co_return Failure;
    }

    // The handler below writes these and the code after settle reads them. They are captured by
    // reference, so they must stay in place until the sending is over.
    std::uint64_t exchange = 0;
    bool started = false;
    // Starts true because nothing has been printed yet; an answer without any text then gets no
    // line break of its own.
    bool endsWithBreak = true;
    StreamingText answer;
    qsizetype lastFragmentStart = 0; // a failed answer ends with an "Error: " fragment
    std::optional<QString> storeError;
    QString finishNote;
    // Connected before the message is added, so the start of the stream cannot be missed.
    QObject::connect(&bloc, &BlocBase::stateChanged, [&] {
        const ChatState &state = bloc.state();
        const ChatChange &change = state.change();
        // Until the stream has started there is no exchange to compare with, so this change and
        // the start are matched by session. Once started is set, a failure no longer lands here.
        if (change.kind == ChatChange::Kind::Failed && change.sessionId == *id && !started) {
            storeError = state.error(); // the question could not be saved
            return;
        }
        if (change.kind == ChatChange::Kind::StreamStarted && change.sessionId == *id && !started) {
            started = true;
            exchange = change.exchangeId;
            return;
        }
        // From here on only the exchange noted at the start counts; changes of another one are
        // passed over.
        if (!started || change.exchangeId != exchange)
            return;
        if (change.kind == ChatChange::Kind::StreamText
            || change.kind == ChatChange::Kind::StreamTextReplaced) {
            const auto stream = state.streams().constFind(exchange);
            if (stream == state.streams().constEnd())
                return;
            const StreamingText &text = stream->text;
            // Text already printed cannot be taken back, so a replacement begins on a new line,
            // unless the output is already at the start of one.
            if (change.kind == ChatChange::Kind::StreamTextReplaced && !endsWithBreak)
                Output::stream(u"\n");
            // Only the part from the offset is printed: with 10 characters shown, an offset of 10
            // and a text now 14 long, the last 4 come out.
            const QStringView fragment = text.since(change.textOffset);
            Output::stream(fragment);
            // An empty fragment prints nothing, so it must change neither the note about the line
            // break nor the start of the last fragment.
            if (!fragment.isEmpty()) {
                endsWithBreak = fragment.endsWith(u'\n');
                lastFragmentStart = change.textOffset;
            }
            // Keeps the text beyond the stream, which may be gone from the state when the answer
            // is judged at the end.
            answer = text;
        } else if (change.kind == ChatChange::Kind::StreamEnded) {
            storeError = state.error();
            // The session is the current one, so it holds the answer as stored.
            const std::optional<ChatSessionEntity> &current = state.currentSession();
            // The note is taken from the last message, and only when storing went well and there
            // is a message to read.
            if (!storeError && current && !current->messages.isEmpty())
                finishNote = current->messages.at(current->messages.size() - 1).finishNote;
        }
    });
    InterruptWatcher interrupt;
    bool stopped = false;
    // An interrupt does not leave the command: it adds an event and the wait below goes on until
    // the bloc has settled. The flag tells the code at the end that the stop was asked for.
    QObject::connect(&interrupt, &InterruptWatcher::interrupted, &bloc, [&] {
        stopped = true;
        bloc.add(StopStreaming{*id});
    });

    // An editOf of 0 means a new message, which is why parseId must not let 0 through. The drafts
    // are moved away here and are empty afterwards.
    bloc.add(SendMessage{.content = text,
                         .provider = session->selectedProvider,
                         .model = session->selectedModel,
                         .apiKey = key,
                         .attachments = std::move(drafts),
                         .editOf = editOf.value_or(0)});
    // The result is kept and not acted on at once, because the line break, the flush and the more
    // exact store error come first.
    const bool clean = co_await settle(bloc);
    if (!endsWithBreak)
        Output::stream(u"\n");
    // Flushed before any message below, so the answer is out ahead of what is said about it.
    Output::flush();
    const QString lastFragment = answer.since(lastFragmentStart).toString();
    // The order of these tests sets which reason is given: a store error comes before everything,
    // and a stop asked for by the user before an error in the text. The note on how the answer
    // ended is only printed and does not make the command fail.
    if (storeError) {
        Output::error(*storeError);
        co_return Failure;
    }
    if (!finishNote.isEmpty())
        Output::error(QStringLiteral("Note: ") + finishNote);
    if (!clean)
        co_return Failure;
    // Reached when the bloc settled cleanly without a stream and without an error, although the
    // key was there when it was checked above.
    if (!started) {
        Output::error(QStringLiteral("Nothing was sent: the API key for %1 is gone.")
                              .arg(session->selectedProvider));
        co_return Failure;
    }
    // An answer of length 0 means that the stop came before any text, so the message does not
    // claim that a part was stored.
    if (stopped) {
        Output::error(answer.size() == 0
                              ? QStringLiteral("Stopped before any answer came; only your message "
                                               "was stored.")
                              : QStringLiteral("Stopped. The answer so far was stored."));
        co_return Failure;
    }
    // Looks at the last fragment, as an error can follow text that came well. If the whole answer
    // starts with "Error: ", the error is the answer; after "Paris is" a last fragment "Error:
    // timeout" means that it broke off. Both end in Failure, although the text was stored.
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

} // namespace orvanto::cli
