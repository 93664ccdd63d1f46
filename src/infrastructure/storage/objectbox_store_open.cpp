#include "infrastructure/storage/objectbox_store_core.h"

#include "infrastructure/storage/objectbox_data_file.h"
#include "infrastructure/storage/objectbox_data_folder.h"
#include "infrastructure/storage/objectbox_environment.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace orvanto {

namespace {

// LMDB allows one environment per folder and process; a second one would corrupt the lock table.
class OpenFolders
{
public:
    bool claim(const QString &folder)
    {
        const std::lock_guard lock(m_mutex);
        if (m_folders.contains(folder))
            return false;
        m_folders.insert(folder);
        return true;
    }
    void release(const QString &folder)
    {
        const std::lock_guard lock(m_mutex);
        m_folders.remove(folder);
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_folders;
};

OpenFolders &openFolders()
{
    static OpenFolders folders;
    return folders;
}

// A key of the main table as a reader can tell it apart: printable ASCII as it is, other bytes
// as \xNN, long keys shortened.
std::string describeKey(const MDB_val &key)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto *bytes = static_cast<const unsigned char *>(key.mv_data);
    for (std::size_t i = 0; i < key.mv_size && i < 40; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7f && bytes[i] != '"') {
            text += char(bytes[i]);
        } else {
            text += "\\x";
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 0xf];
        }
    }
    if (key.mv_size > 40)
        text += "...";
    return '"' + text + '"';
}

const char kModelKey[] = "model";

} // namespace

namespace detail {

StoreCore::StoreCore(const QString &directory, const StoreOptions &options)
{
    const QFileInfo folder(directory);
    if (!folder.isDir())
        throw StoreError("The database folder " + QDir::toNativeSeparators(directory).toStdString()
                         + " does not exist or is not a folder");
    m_directory = folder.canonicalFilePath();
    if (!openFolders().claim(m_directory))
        throw StoreError("The database in " + QDir::toNativeSeparators(m_directory).toStdString()
                         + " is already open in this program");

    try {
        const lmdb::DataFilesAccess access = lmdb::prepareDataFiles(m_directory);
        m_readOnly = access.readOnly || options.readOnly;
        lmdb::checkDataFile(QDir(m_directory).filePath(QStringLiteral("data.mdb")));
        // Without a usable lock file nothing else can be writing either: the files are read-only.
        const unsigned int flags
                = MDB_NOTLS | (m_readOnly ? MDB_RDONLY : 0) | (access.withoutLock ? MDB_NOLOCK : 0);
        m_env = lmdb::openEnvironment(m_directory,
                                      {.mapSize = options.initialMapSize, .flags = flags});

        checkModel(options.model ? *options.model : ObjectBoxModel::compiled());
    } catch (...) {
        if (m_env)
            mdb_env_close(m_env);
        openFolders().release(m_directory);
        throw;
    }
}

StoreCore::~StoreCore()
{
    mdb_env_close(m_env);
    openFolders().release(m_directory);
}

// Data that holds no model of ours was written by another program. Adding our tables to it would
// change someone else's file and show the user an empty history, so only a brand-new environment
// (nothing in its main table) becomes ours.
void StoreCore::refuseForeignData(const lmdb::Txn &txn)
{
    MDB_dbi main = 0;
    lmdb::check(mdb_dbi_open(txn.get(), nullptr, 0, &main), "Cannot read the database");
    const std::uint64_t count = entries(txn, main);
    if (count == 0)
        return;
    MDB_dbi model = 0;
    int rc = mdb_dbi_open(txn.get(), kModelKey, 0, &model);
    if (rc == MDB_SUCCESS) {
        MDB_val key{sizeof(kModelKey) - 1, const_cast<char *>(kModelKey)};
        MDB_val data{};
        rc = mdb_get(txn.get(), model, &key, &data);
        if (rc == MDB_SUCCESS)
            return;
    }
    if (rc != MDB_NOTFOUND && rc != MDB_INCOMPATIBLE)
        lmdb::check(rc, "Cannot read the stored data model");

    std::string names;
    std::uint64_t named = 0;
    lmdb::Cursor cursor(txn, main);
    MDB_val key{}, data{};
    for (bool more = cursor.get(key, data, MDB_FIRST); more && named < 5;
         more = cursor.get(key, data, MDB_NEXT), ++named)
        names += (named ? ", " : "") + describeKey(key);
    if (count > named)
        names += " and " + std::to_string(count - named) + " more";
    throw StoreError("the folder " + QDir::toNativeSeparators(m_directory).toStdString()
                     + " holds a database that this program did not write (its main table holds "
                     + names + "); it was left unchanged");
}

void StoreCore::openTables(const lmdb::Txn &txn, bool create)
{
    const auto openDb = [&](const char *name, MDB_dbi &dbi) {
        const int rc = mdb_dbi_open(txn.get(), name, create ? MDB_CREATE : 0, &dbi);
        if (rc == MDB_NOTFOUND)
            throw StoreError("the store in " + QDir::toNativeSeparators(m_directory).toStdString()
                             + " was written by an older version and lacks the table " + name
                             + ", which cannot be added while its files are read-only");
        lmdb::check(rc, (std::string("Cannot open the database table ") + name).c_str());
    };
    openDb("ChatMessageEntity", m_messages);
    openDb("ChatSessionEntity", m_sessions);
    openDb("AppSettingsEntity", m_settings);
    openDb("CustomEndpointEntity", m_endpoints);
    openDb("ModelPriceEntity", m_prices);
    openDb("SpendLedgerEntity", m_ledger);
    // The newest table: a store that an earlier version wrote and that can only be read now
    // simply has no assistants.
    if (!create) {
        const int rc = mdb_dbi_open(txn.get(), "AssistantEntity", 0, &m_assistants);
        m_assistantsMissing = rc == MDB_NOTFOUND;
        if (!m_assistantsMissing)
            lmdb::check(rc, "Cannot open the database table AssistantEntity");
    } else {
        openDb("AssistantEntity", m_assistants);
    }
    openDb("ChatMessageEntity.sessionId", m_index);
    // Attachments came later still: read-only, a store without them has none.
    if (!create) {
        const int rc = mdb_dbi_open(txn.get(), "AttachmentEntity", 0, &m_attachments);
        m_attachmentsMissing = rc == MDB_NOTFOUND;
        if (!m_attachmentsMissing) {
            lmdb::check(rc, "Cannot open the database table AttachmentEntity");
            openDb("AttachmentEntity.messageId", m_attachmentIndex);
        }
    } else {
        openDb("AttachmentEntity", m_attachments);
        openDb("AttachmentEntity.messageId", m_attachmentIndex);
    }
    openDb("model", m_model);
    openDb("sequence", m_sequence);
}

std::optional<ObjectBoxModel> StoreCore::storedModel(const lmdb::Txn &txn)
{
    MDB_val key{sizeof(kModelKey) - 1, const_cast<char *>(kModelKey)};
    MDB_val data{};
    const int rc = mdb_get(txn.get(), m_model, &key, &data);
    if (rc == MDB_NOTFOUND)
        return std::nullopt;
    lmdb::check(rc, "Cannot read the stored data model");
    return ObjectBoxModel::parse(
            std::string(static_cast<const char *>(data.mv_data), data.mv_size));
}

void StoreCore::checkModel(const ObjectBoxModel &declared)
{
    if (m_readOnly) {
        // Read as it is: a model that would have to be stored first cannot be.
        lmdb::Txn txn(m_env, false, m_openReaders);
        refuseForeignData(txn);
        openTables(txn, false);
        const std::optional<ObjectBoxModel> stored = storedModel(txn);
        if (!stored)
            throw StoreError("the store in " + QDir::toNativeSeparators(m_directory).toStdString()
                             + " holds no data model and cannot get one while its files are "
                               "read-only");
        ObjectBoxModel::checkCompatible(*stored, declared);
        txn.commit(); // keeps the tables' handles for the later transactions
        return;
    }
    write([&](lmdb::Txn &txn) {
        refuseForeignData(txn);
        openTables(txn, true);
        if (const std::optional<ObjectBoxModel> stored = storedModel(txn)) {
            ObjectBoxModel::checkCompatible(*stored, declared);
            if (*stored == declared)
                return 0;
        }
        MDB_val key{sizeof(kModelKey) - 1, const_cast<char *>(kModelKey)};
        std::string text = declared.serialize();
        MDB_val value{text.size(), text.data()};
        lmdb::check(mdb_put(txn.get(), m_model, &key, &value, 0), "Cannot store the data model");
        return 0;
    });
}

} // namespace detail

} // namespace orvanto
