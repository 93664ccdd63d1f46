#include "presentation/blocs/chat_bloc.h"

#include "infrastructure/storage/objectbox_store.h"
#include "infrastructure/storage/secure_storage_service.h"

namespace orvanto {

ChatBloc::ChatBloc(ObjectBoxStore &store, SecureStorageService &keys, QObject *parent)
    : Bloc(QStringLiteral("ChatBloc"), ChatState{}, parent),
      m_store(store),
      m_keys(keys),
      m_providers(store)
{
    registerHandlers();
}

ChatBloc::ChatBloc(ObjectBoxStore &store, SecureStorageService &keys, ProviderList providers,
                   QObject *parent)
    : Bloc(QStringLiteral("ChatBloc"), ChatState{}, parent),
      m_store(store),
      m_keys(keys),
      m_providers(store, std::move(providers))
{
    registerHandlers();
}

void ChatBloc::registerHandlers()
{
    on<LoadSessions>(&ChatBloc::onLoadSessions);
    on<NewSession>(&ChatBloc::onNewSession);
    on<SelectSession>(&ChatBloc::onSelectSession);
    on<SendMessage>(&ChatBloc::onSendMessage);
    on<RenameSession>(&ChatBloc::onRenameSession);
    on<SetSessionOptions>(&ChatBloc::onSetSessionOptions);
    on<StopStreaming>(&ChatBloc::onStopStreaming);
    on<DeleteSession>(&ChatBloc::onDeleteSession);
    on<RegenerateAnswer>(&ChatBloc::onRegenerateAnswer);
    on<SwitchBranch>(&ChatBloc::onSwitchBranch);
    on<DeleteMessage>(&ChatBloc::onDeleteMessage);
    on<BranchIntoNewChat>(&ChatBloc::onBranchIntoNewChat);
    connect(&m_month, &MonthWatch::monthChanged, this, [this] { add(LoadSessions{}); });
}

ChatBloc::~ChatBloc()
{
    beginTeardown();
}

bool ChatBloc::needsApiKey(const QString &providerId)
{
    if (!ProviderCatalog::isEndpointId(providerId))
        return true;
    try {
        const std::shared_ptr<BaseAIProvider> provider = m_providers.find(providerId);
        return provider && provider->needsApiKey();
    } catch (const StoreError &) {
        return true;
    }
}

void ChatBloc::onClose()
{
    // Copied first: a provider may end its stream at once, and the exchange then leaves the map.
    const QList<Exchange> running = m_exchanges.values();
    for (const Exchange &exchange : running)
        exchange.cancellation->cancel();
}

} // namespace orvanto
