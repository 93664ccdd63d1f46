#include "infrastructure/storage/objectbox_store_core.h"

#include "infrastructure/storage/objectbox_data_folder.h"

#include <QStandardPaths>

#include <cstdio>

namespace orvanto {

namespace {

void printLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool isUnset(const std::weak_ptr<detail::StoreCore> &handle)
{
    const std::weak_ptr<detail::StoreCore> unset;
    return !handle.owner_before(unset) && !unset.owner_before(handle);
}

std::shared_ptr<detail::StoreCore> lockStore(const std::weak_ptr<detail::StoreCore> &handle,
                                             const char *what)
{
    if (isUnset(handle))
        throw StoreError(std::string("Cannot read ") + what
                         + ": the object was neither read from nor put into a store");
    std::shared_ptr<detail::StoreCore> store = handle.lock();
    if (!store)
        throw StoreError(std::string("Cannot read ") + what + ": the store has been closed");
    return store;
}

} // namespace

// --- links -------------------------------------------------------------------------------------

template<> std::optional<ChatSessionEntity> ToOne<ChatSessionEntity>::target() const
{
    if (m_targetId == 0)
        return m_target ? std::optional<ChatSessionEntity>(*m_target) : std::nullopt;
    if (m_target && isUnset(m_store))
        return *m_target;
    return lockStore(m_store, "the session of a message")->get<ChatSessionEntity>(m_targetId);
}

template<> std::optional<ChatMessageEntity> ToOne<ChatMessageEntity>::target() const
{
    if (m_targetId == 0)
        return m_target ? std::optional<ChatMessageEntity>(*m_target) : std::nullopt;
    if (m_target && isUnset(m_store))
        return *m_target;
    return lockStore(m_store, "the message of an attachment")->get<ChatMessageEntity>(m_targetId);
}

template<> void ToMany<ChatMessageEntity>::load() const
{
    State &state = *m_state;
    if (state.ownerId == 0)
        return; // an unsaved session: only the pending messages exist
    QList<ChatMessageEntity> stored
            = lockStore(state.store, "the messages of a session")->messagesOf(state.ownerId);
    stored.append(state.items);
    state.items = std::move(stored);
    state.loaded = true;
}

// --- boxes -------------------------------------------------------------------------------------

template<class T> std::optional<T> Box<T>::get(std::uint64_t id) const
{
    return m_core.get<T>(id);
}

template<class T> QList<T> Box<T>::getAll() const
{
    return m_core.getAll<T>();
}

template<class T> QList<T> Box<T>::getMany(const QList<std::uint64_t> &ids) const
{
    return m_core.getMany<T>(ids);
}

template<class T> std::uint64_t Box<T>::count() const
{
    return m_core.count<T>();
}

template<class T> std::uint64_t Box<T>::put(T &object)
{
    return m_core.put(object);
}

template<class T>
bool Box<T>::remove(std::uint64_t id) requires(
        std::same_as<
                T,
                CustomEndpointEntity> || std::same_as<T, ModelPriceEntity> || std::same_as<T, AssistantEntity>)
{
    return m_core.remove(m_core.dbiOf<T>(), id);
}

template<class T> void Box<T>::putAll(QList<T> &objects) requires std::same_as<T, AssistantEntity>
{
    // Spelled out for clang, which instantiates the body for every box type explicitly made.
    if constexpr (std::same_as<T, AssistantEntity>)
        m_core.putAll(objects);
}

template<class T>
void Box<T>::forEachSummary(const std::function<void(const MessageSummary &)> &fn,
                            std::size_t *damaged) const requires std::same_as<T, ChatMessageEntity>
{
    m_core.forEachSummary(fn, damaged);
}

template<class T>
std::uint64_t Box<T>::scanTexts(std::uint64_t beforeId, std::size_t limit,
                                const std::function<bool(const MessageText &)> &fn)
        const requires std::same_as<T, ChatMessageEntity>
{
    return m_core.scanTexts(beforeId, limit, fn);
}

template<class T> double Box<T>::sumCost() const requires std::same_as<T, ChatMessageEntity>
{
    double sum = 0.0;
    m_core.forEachSummary([&sum](const MessageSummary &summary) { sum += effectiveCost(summary); },
                          nullptr);
    return sum;
}

template<class T>
double Box<T>::sumCost(std::uint64_t sessionId) const requires std::same_as<T, ChatMessageEntity>
{
    return m_core.sumCost(sessionId);
}

template class Box<ChatMessageEntity>;
template class Box<ChatSessionEntity>;
template class Box<AppSettingsEntity>;
template class Box<CustomEndpointEntity>;
template class Box<ModelPriceEntity>;
template class Box<SpendLedgerEntity>;
template class Box<AttachmentEntity>;
template class Box<AssistantEntity>;

// --- store -------------------------------------------------------------------------------------

ObjectBoxStore::ObjectBoxStore(std::shared_ptr<detail::StoreCore> core)
    : m_core(std::move(core)),
      m_files(QDir(m_core->directory()).filePath(QStringLiteral("attachments")))
{ }

ObjectBoxStore::~ObjectBoxStore() = default;

QString ObjectBoxStore::directory() const
{
    return m_core->directory();
}

bool ObjectBoxStore::isReadOnly() const
{
    return m_core->isReadOnly();
}

std::uint64_t ObjectBoxStore::lastWriteId() const
{
    return m_core->lastWriteId();
}

bool ObjectBoxStore::removeSession(std::uint64_t sessionId)
{
    const bool removed = m_core->removeSession(sessionId);
    releaseFiles();
    return removed;
}

bool ObjectBoxStore::removeBranch(std::uint64_t sessionId, const QList<std::uint64_t> &messageIds,
                                  std::uint64_t leafId)
{
    const bool removed = m_core->removeBranch(sessionId, messageIds, leafId);
    releaseFiles();
    return removed;
}

bool ObjectBoxStore::askAgain(const ChatMessageEntity &question)
{
    return m_core->askAgain(question);
}

bool ObjectBoxStore::removeMessage(std::uint64_t messageId, const QString &reason)
{
    const bool removed = m_core->removeMessage(messageId, reason);
    releaseFiles();
    return removed;
}

void ObjectBoxStore::releaseFiles()
{
    const QStringList released = m_core->takeReleased();
    if (released.isEmpty())
        return;
    // Read again right before deleting: another program may have stored a message naming one
    // of them since the removal committed.
    const QSet<QString> still = m_core->attachmentChecksums();
    for (const QString &checksum : released) {
        if (!still.contains(checksum))
            m_files.remove(checksum);
    }
}

std::uint64_t ObjectBoxStore::putWithAttachments(ChatSessionEntity &session,
                                                 QList<AttachmentEntity> &attachments)
{
    for (const AttachmentEntity &attachment : std::as_const(attachments)) {
        if (!m_files.contains(attachment.sha256))
            throw StoreError("The file of " + attachment.fileName.toStdString()
                             + " is not in the attachments folder");
    }
    return m_core->putWithAttachments(session, attachments);
}

QHash<std::uint64_t, QList<AttachmentEntity>> ObjectBoxStore::attachmentsOf(
        const QList<std::uint64_t> &messageIds)
{
    return m_core->attachmentsOf(messageIds);
}

QSet<QString> ObjectBoxStore::attachmentChecksums()
{
    return m_core->attachmentChecksums();
}

int ObjectBoxStore::sweepAttachmentFiles(const QDateTime &startedAt)
{
    return m_files.sweep(m_core->attachmentChecksums(), startedAt);
}

void ObjectBoxStore::recordSpend(std::uint64_t sessionId, const QString &reason,
                                 std::int64_t tokens, double cost)
{
    m_core->recordSpend(sessionId, reason, tokens, cost);
}

bool ObjectBoxStore::replaceAnswer(std::uint64_t answerId, const ChatMessageEntity &question)
{
    const bool replaced = m_core->replaceAnswer(answerId, question);
    releaseFiles();
    return replaced;
}

double ObjectBoxStore::ledgerTotal()
{
    double total = 0.0;
    for (const SpendLedgerEntity &entry : box<SpendLedgerEntity>().getAll())
        total += entry.cost;
    return total;
}

std::unique_ptr<ObjectBoxStore> ObjectBoxStore::openStore(const QString &directory,
                                                          const StoreOptions &options)
{
    auto core = std::make_shared<detail::StoreCore>(directory, options);
    return std::unique_ptr<ObjectBoxStore>(new ObjectBoxStore(std::move(core)));
}

std::unique_ptr<ObjectBoxStore> ObjectBoxStore::create()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        throw StoreError("The documents folder cannot be determined");
    const QString path = QDir(documents).filePath(QStringLiteral("orvanto_data"));
    printLine(QStringLiteral("Opening ObjectBox at: ") + QDir::toNativeSeparators(path));
    if (const std::optional<QString> reason = lmdb::createDataFolder(path))
        throw StoreError("Cannot create the data folder "
                         + QDir::toNativeSeparators(path).toStdString() + ": "
                         + reason->toStdString());
    lmdb::checkDefaultDataFolder(path);
    try {
        return openStore(path);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("ObjectBox initialization failed: ")
                  + QString::fromUtf8(error.what()));
        throw;
    }
}

} // namespace orvanto
