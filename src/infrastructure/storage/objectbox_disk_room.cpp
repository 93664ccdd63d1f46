#include "infrastructure/storage/objectbox_disk_room.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace orvanto {
namespace {

// Less room than this is no room: a write transaction copies whole pages and every page it
// touches on the way to the root.
constexpr qint64 kNoRoom = 1024 * 1024;

QString size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool isLackOfRoom(int systemError)
{
    switch (systemError) {
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
#ifdef Q_OS_WIN
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
#endif
        return true;
    default:
        return false;
    }
}

// How far the data file may still grow under this process's file size limit, if it has one.
std::optional<qint64> roomUnderFileSizeLimit(qint64 fileSize)
{
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::max<qint64>(0, qint64(limit.rlim_cur) - fileSize);
#else
    Q_UNUSED(fileSize);
#endif
    return std::nullopt;
}

} // namespace

std::optional<QString> describeLackOfRoom(int systemError, const QString &dataFile)
{
    // LMDB reports a short write as EIO ("short write, filesystem full?"), which is what a disk
    // that fills up in the middle of a commit gives; only the room left tells the two apart.
    const bool certain = isLackOfRoom(systemError);
    if (!certain && systemError != EIO)
        return std::nullopt;

    const QFileInfo file(dataFile);
    const std::optional<qint64> underLimit = roomUnderFileSizeLimit(file.size());
    if (underLimit && (systemError == EFBIG || *underLimit < kNoRoom))
        return QStringLiteral("the data file may not grow past %1")
                .arg(size(file.size() + *underLimit));

    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    const QStorageInfo storage(file.absolutePath());
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (available >= 0 && (certain || available < kNoRoom))
        return QStringLiteral("%1 free on the drive of %2").arg(size(available), folder);
    if (certain)
        return QStringLiteral("no room left on the drive of %1").arg(folder);
    return std::nullopt;
}

} // namespace orvanto
