#include "infrastructure/storage/objectbox_data_folder.h"

#include "infrastructure/storage/objectbox_entities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace orvanto::lmdb {

namespace {

std::string shown(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

#ifndef _WIN32

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString linkTarget(const QString &path)
{
    const QString target = QFileInfo(path).symLinkTarget();
    return target.isEmpty() ? QStringLiteral("somewhere unknown") : target;
}

bool canWrite(const QString &path, int mode = W_OK)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

struct FileState
{
    QString path;
    bool exists = false;
    struct stat info
    { };
};

FileState lookAt(const QString &folder, const char *name)
{
    FileState file;
    file.path = QDir(folder).filePath(QLatin1String(name));
    if (::lstat(QFile::encodeName(file.path).constData(), &file.info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return file;
        throw StoreError("Cannot look at " + shown(file.path) + ": "
                         + systemError(error).toStdString());
    }
    file.exists = true;
    if (S_ISLNK(file.info.st_mode))
        throw StoreError(shown(file.path) + " is a symbolic link (to "
                         + shown(linkTarget(file.path))
                         + "); the store opens only files of its own, so nothing was opened and "
                           "what the link points to was left as it is");
    if (!S_ISREG(file.info.st_mode))
        throw StoreError(shown(file.path) + " is not a regular file; nothing was opened");
    return file;
}

// Through a descriptor opened without following links, so that a link put in the file's place
// since it was looked at changes nothing.
void makePrivate(const FileState &file)
{
    if (!file.exists || file.info.st_uid != ::geteuid() || (file.info.st_mode & 077) == 0)
        return;
    const int fd = ::open(QFile::encodeName(file.path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return; // not readable even by its owner: LMDB reports that
    struct stat now
    { };
    if (::fstat(fd, &now) == 0 && now.st_ino == file.info.st_ino && now.st_dev == file.info.st_dev)
        static_cast<void>(::fchmod(fd, now.st_mode & 07700));
    ::close(fd);
}

#endif

} // namespace

std::optional<QString> createDataFolder(const QString &path)
{
#ifndef _WIN32
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += u'/' + parts.at(i);
        const bool last = i == parts.size() - 1;
        // The folder itself is named "it"; a parent by its path.
        const QString name = last ? QStringLiteral("it") : prefix;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat info
        { };
        if (::stat(native.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                continue;
            return last ? QStringLiteral("a file of that name is in the way")
                        : QStringLiteral("%1 is a file, not a folder").arg(prefix);
        }
        if (errno != ENOENT)
            return QStringLiteral("cannot look at %1: %2").arg(prefix, systemError(errno));
        if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return QStringLiteral("%1 is a symbolic link to %2, which does not exist")
                    .arg(name, linkTarget(prefix));
        if (::mkdir(native.constData(), last ? 0700 : 0777) != 0) {
            const int error = errno;
            // Another process may have made it meanwhile.
            if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            return QStringLiteral("cannot make %1: %2").arg(prefix, systemError(error));
        }
    }
    return std::nullopt;
#else
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return std::nullopt;
    if (QFileInfo::exists(path) && !QFileInfo(path).isDir())
        return QStringLiteral("a file of that name is in the way");
    if (QFileInfo(path).isSymLink())
        return QStringLiteral("it is a link to %1, which does not exist")
                .arg(QDir::toNativeSeparators(QFileInfo(path).symLinkTarget()));
    return QStringLiteral("the folder or one of its parents cannot be made there");
#endif
}

void checkDefaultDataFolder(const QString &path)
{
#ifndef _WIN32
    struct stat info
    { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        throw StoreError("Cannot look at the data folder " + shown(path) + ": "
                         + systemError(errno).toStdString());
    const std::string explicitly = "; to use it all the same, name it explicitly with "
                                   "orvanto-cli --data-dir (or ORVANTO_DATA_DIR)";
    if (S_ISLNK(info.st_mode))
        throw StoreError("The data folder " + shown(path) + " is a symbolic link (to "
                         + shown(linkTarget(path))
                         + "), and a link can hand the chats to someone else without a word, so "
                           "it was not used. Make it a folder of its own"
                         + explicitly);
    if (!S_ISDIR(info.st_mode))
        throw StoreError("The data folder " + shown(path) + " is not a folder");
    if (info.st_uid != ::geteuid())
        throw StoreError("The data folder " + shown(path) + " belongs to another user (uid "
                         + std::to_string(info.st_uid)
                         + "), who could read every chat, so it was "
                           "not used"
                         + explicitly);
    if ((info.st_mode & 077) != 0)
        static_cast<void>(::chmod(QFile::encodeName(path).constData(), info.st_mode & 07700));
#else
    static_cast<void>(path);
#endif
}

DataFilesAccess prepareDataFiles(const QString &folder)
{
    DataFilesAccess access;
    const std::string empty = " is empty; your chats are not there. It was left as it is: put back "
                              "a copy of data.mdb if you have one, or, if this folder never held "
                              "chats, remove data.mdb and lock.mdb to start afresh";
#ifndef _WIN32
    const FileState data = lookAt(folder, "data.mdb");
    const FileState lock = lookAt(folder, "lock.mdb");
    if (data.exists && lock.exists && data.info.st_size == 0)
        throw StoreError("the data file " + shown(data.path) + empty);
    makePrivate(data);
    makePrivate(lock);

    const bool folderWritable = canWrite(folder);
    if (!data.exists && !folderWritable)
        throw StoreError("Cannot make a store in " + shown(folder)
                         + ": the folder cannot be written");
    const bool dataWritable = data.exists ? canWrite(data.path) : folderWritable;
    const bool lockUsable = lock.exists ? canWrite(lock.path, R_OK | W_OK) : folderWritable;
    access.readOnly = !dataWritable || !lockUsable;
    access.withoutLock = !lockUsable;
#else
    const QFileInfo data(QDir(folder).filePath(QStringLiteral("data.mdb")));
    const QFileInfo lock(QDir(folder).filePath(QStringLiteral("lock.mdb")));
    if (data.exists() && lock.exists() && data.size() == 0)
        throw StoreError("the data file " + shown(data.filePath()) + empty);
#endif
    return access;
}

} // namespace orvanto::lmdb
