/*
 * Keeps byte contents as files named after their own checksum, so a name is enough both to find
 * the content and to verify it. store() and storeDerived() write through writeAtomically(), which
 * throws StoreError on failure, while read(), contains() and remove() answer a malformed checksum
 * quietly. No index is held in memory: each call looks at the disk again. sweep() goes by
 * modification times, which is why store() refreshes the time of a file it reuses.
 */
#include "infrastructure/storage/attachment_files.h"

#include "infrastructure/storage/objectbox_entities.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvanto {

namespace {

// The leading dot leaves nothing before the first dot, so such a name can never pass isChecksum()
// and sweep() has to test for it separately.
const QString kTempPrefix = QStringLiteral(".tmp-");

std::string shown(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

bool syncFile(QFile &file)
{
    // flush() only hands Qt's buffer to the system; the call after it makes the system write its
    // own cache to disk.
    if (!file.flush())
        return false;
#ifdef _WIN32
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// A rename is durable only once the folder's own entry is on disk.
void syncFolder(const QString &folder)
{
#ifndef _WIN32
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened is no error: the rename has already happened by now.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

AttachmentFiles::AttachmentFiles(QString folder) : m_folder(std::move(folder)) { }

QString AttachmentFiles::checksumOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool AttachmentFiles::isChecksum(const QString &text)
{
    if (text.size() != 64)
        return false;
    // Upper case is refused because checksumOf() never yields it. Separators and dots fail too, so
    // an accepted text cannot lead out of the folder.
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

QString AttachmentFiles::pathOf(const QString &checksum) const
{
    return QDir(m_folder).filePath(checksum);
}

QString AttachmentFiles::derivedPath(const QString &checksum, const QString &suffix) const
{
    return QDir(m_folder).filePath(checksum + u'.' + suffix);
}

bool AttachmentFiles::contains(const QString &checksum) const
{
    return isChecksum(checksum) && QFileInfo(pathOf(checksum)).isFile();
}

void AttachmentFiles::writeAtomically(const QString &target, const QByteArray &bytes)
{
    if (!QDir().mkpath(m_folder))
        throw StoreError("Cannot create the attachments folder " + shown(m_folder));
    // In the same folder as the target, so the rename never has to cross file systems.
    const QString temp = QDir(m_folder).filePath(
            kTempPrefix + QString::number(QRandomGenerator::global()->generate64(), 16));
    QFile file(temp);
    // NewOnly fails on an existing name instead of overwriting another writer's temporary file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw StoreError("Cannot write to the attachments folder " + shown(m_folder) + ": "
                         + file.errorString().toStdString());
    const bool written = file.write(bytes) == bytes.size() && syncFile(file);
    // Taken before close(), which resets the error string.
    const QString why = file.errorString();
    file.close();
    if (!written) {
        QFile::remove(temp);
        throw StoreError("Cannot write the attachment file " + shown(target) + ": "
                         + why.toStdString());
    }
#ifdef _WIN32
    // Windows renames onto no existing file; the target holds the same content (its name is its
    // checksum) or a derived file that is made again.
    QFile::remove(target);
    const bool moved = QFile::rename(temp, target);
#else
    // Replaces an existing file in one step.
    const bool moved = std::rename(QFile::encodeName(temp).constData(),
                                   QFile::encodeName(target).constData())
            == 0;
#endif
    if (!moved) {
        QFile::remove(temp);
        throw StoreError("Cannot move the attachment file into place: " + shown(target));
    }
    syncFolder(m_folder);
}

QString AttachmentFiles::store(const QByteArray &bytes)
{
    const QString checksum = checksumOf(bytes);
    const QString path = pathOf(checksum);
    const QFileInfo existing(path);
    // A file of another length, such as a truncated one, is written again, and so is a symbolic
    // link.
    if (existing.isFile() && !existing.isSymLink() && existing.size() == bytes.size()) {
        // Touched, so a sweep running now in another program leaves it for the message about to
        // name it.
        QFile file(path);
        // ReadWrite, since WriteOnly alone would truncate the content. If opening fails, the
        // checksum is still returned.
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        return checksum;
    }
    writeAtomically(path, bytes);
    return checksum;
}

std::optional<QByteArray> AttachmentFiles::read(const QString &checksum) const
{
    if (!isChecksum(checksum))
        return std::nullopt;
    const QFileInfo info(pathOf(checksum));
    // isFile() follows links, so a link to a regular file needs its own test.
    if (!info.isFile() || info.isSymLink())
        return std::nullopt;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // Also catches a read that broke off early, which readAll() does not report.
    if (checksumOf(bytes) != checksum)
        return std::nullopt;
    return bytes;
}

void AttachmentFiles::storeDerived(const QString &checksum, const QString &suffix,
                                   const QByteArray &bytes)
{
    if (!isChecksum(checksum))
        throw StoreError("Not an attachment checksum: " + checksum.toStdString());
    writeAtomically(derivedPath(checksum, suffix), bytes);
}

void AttachmentFiles::remove(const QString &checksum)
{
    if (!isChecksum(checksum))
        return;
    QDir folder(m_folder);
    // A checksum holds only hex digits, so the sole wildcard is the one added here.
    const QStringList derived = folder.entryList({checksum + QStringLiteral(".*")},
                                                 QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : derived)
        folder.remove(name);
    folder.remove(checksum);
}

int AttachmentFiles::sweep(const QSet<QString> &referenced, const QDateTime &startedAt)
{
    QDir folder(m_folder);
    if (!folder.exists())
        return 0;
    // A minute of grace: another program that started just before may be between writing a
    // file and storing the message that names it.
    const QDateTime cutoff = startedAt.addSecs(-60);
    int removed = 0;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // With a start at 12:00:00 the cutoff is 11:59:00: a file changed at 11:59:00 stays, one
        // from 11:58:59 may go.
        if (entry.lastModified() >= cutoff)
            continue;
        const QString name = entry.fileName();
        // "<sha>.thumb.png" gives "<sha>", so a derived file shares the fate of its original.
        const QString checksum = name.section(u'.', 0, 0);
        const bool temp = name.startsWith(kTempPrefix);
        // Files with foreign names are left alone.
        if (!temp && (!isChecksum(checksum) || referenced.contains(checksum)))
            continue;
        if (folder.remove(name))
            ++removed;
    }
    return removed;
}

} // namespace orvanto
