#include "infrastructure/storage/objectbox_environment.h"

#include "infrastructure/storage/objectbox_lmdb.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <string>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace orvanto::lmdb {

namespace {

// LMDB takes UTF-8 paths on Windows and the file system's own encoding elsewhere.
QByteArray nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// Held while one process opens a folder's environment, so that no other process of this program
// waits inside LMDB for a lock table that is being set up. A process that ends while holding it
// lets it go with its other locks. Where it cannot be had (a file system without locks), opening
// goes on without it: the check of the lock table below still keeps the commits.
class OpenGate
{
public:
    explicit OpenGate(const QString &directory)
    {
#ifdef Q_OS_WIN
        // Named by the folder's identity rather than its path, which has many spellings.
        const HANDLE folder = CreateFileW(
                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(directory).utf16()),
                FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder == INVALID_HANDLE_VALUE)
            return;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(folder, &info);
        CloseHandle(folder);
        if (!known)
            return;
        wchar_t name[96];
        std::swprintf(name, sizeof name / sizeof name[0],
                      L"Global\\orvanto-store-open-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                      info.nFileIndexHigh, info.nFileIndexLow);
        m_mutex = CreateMutexW(nullptr, FALSE, name);
        if (!m_mutex)
            return;
        // WAIT_ABANDONED: its last holder ended while opening; it is ours all the same.
        const DWORD waited = WaitForSingleObject(m_mutex, INFINITE);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(m_mutex);
            m_mutex = nullptr;
        }
#else
        m_fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        int rc = 0;
        while ((rc = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) { }
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
#endif
    }

    ~OpenGate()
    {
#ifdef Q_OS_WIN
        if (m_mutex) {
            ReleaseMutex(m_mutex);
            CloseHandle(m_mutex);
        }
#else
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }

    OpenGate(const OpenGate &) = delete;
    OpenGate &operator=(const OpenGate &) = delete;

private:
#ifdef Q_OS_WIN
    HANDLE m_mutex = nullptr;
#else
    int m_fd = -1;
#endif
};

#ifdef Q_OS_WIN
// Called when LMDB's named locks are gone, which means that no running program has the store open
// (the opening of others waits at the gate). The holds still on the lock file are those of
// programs that ended, which Windows lets go "not necessarily at once"; until then the next open
// would take a shared hold beside them and miss the named locks again. Under wine that took longer
// than five quick attempts.
void waitForEndedHolders(const QString &directory)
{
    const QString path
            = QDir::toNativeSeparators(QDir(directory).filePath(QStringLiteral("lock.mdb")));
    const HANDLE file
            = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                          GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at))
        UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
}
#endif

MDB_env *open(const QString &directory, const EnvironmentSettings &settings)
{
    for (int attempt = 1;; ++attempt) {
        MDB_env *env = nullptr;
        check(mdb_env_create(&env), "Cannot create the database environment");
        int rc = mdb_env_set_maxdbs(env, 16);
        if (rc == MDB_SUCCESS)
            rc = mdb_env_set_mapsize(env, settings.mapSize);
        if (rc == MDB_SUCCESS)
            rc = mdb_env_open(env, nativePath(directory).constData(), settings.flags, 0600);
        if (rc == MDB_SUCCESS)
            return env;
        mdb_env_close(env);
#ifdef Q_OS_WIN
        // On Windows LMDB's write and reader locks are named objects that live as long as a process
        // holds them. A process that opens beside others takes their names from the lock file and
        // fails with "not found" when the last of the others ended meanwhile; opened again once
        // that one's hold on the lock file is gone too, it finds itself alone and makes them.
        if (rc == ERROR_FILE_NOT_FOUND && attempt < 5) {
            waitForEndedHolders(directory);
            continue;
        }
#else
        static_cast<void>(attempt);
#endif
        fail("Cannot open the database in " + QDir::toNativeSeparators(directory).toStdString(),
             rc);
    }
}

// With the write lock held no commit is half done, so the id the next commit gets is one above the
// newest meta page of the data file, unless the lock table is behind it. (A writer that died
// between its meta page and the table is mended by LMDB itself when the lock passes on.)
bool lockTableBehindDataFile(MDB_env *env)
{
    int readers = 0;
    const Txn txn(env, true, readers);
    MDB_envinfo info{};
    check(mdb_env_info(env, &info), "Cannot read the database state");
    return mdb_txn_id(txn.get()) != info.me_last_txnid + 1;
}

} // namespace

MDB_env *openEnvironment(const QString &directory, const EnvironmentSettings &settings)
{
    const OpenGate gate(directory);
    MDB_env *env = open(directory, settings);
    // Read-only, nothing can be lost; without a lock table there is none to be behind.
    if (settings.flags & (MDB_RDONLY | MDB_NOLOCK))
        return env;
    try {
        if (!lockTableBehindDataFile(env))
            return env;
    } catch (...) {
        mdb_env_close(env);
        throw;
    }
    // The process that set the table up ended before it was done. Every other process of this
    // program that has the folder open found the same and let it go, so once this one lets it go
    // too the next opening sets the table up from the data file.
    mdb_env_close(env);
    env = open(directory, settings);
    bool behind = true;
    try {
        behind = lockTableBehindDataFile(env);
    } catch (...) {
        mdb_env_close(env);
        throw;
    }
    if (!behind) {
        qWarning("The lock file in %s was left half set up by a program that ended while opening "
                 "the store; it was set up again from the data file.",
                 qUtf8Printable(QDir::toNativeSeparators(directory)));
        return env;
    }
    mdb_env_close(env);
    throw StoreError("The lock file in " + QDir::toNativeSeparators(directory).toStdString()
                     + " was left half set up by a program that ended while opening the store, "
                       "and another program that has it open keeps it so. Nothing was read or "
                       "changed; close the other programs that use this folder and try again.");
}

} // namespace orvanto::lmdb
