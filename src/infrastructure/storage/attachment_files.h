#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanto {

// The bytes of attachments, in the "attachments" folder beside the database: one file per
// distinct content, named by its SHA-256 in lower-case hex, so a file sent in ten chats is kept
// once. Derived files (a thumbnail, the form sent to a service) sit beside it as
// "<sha>.<suffix>" and go with it.
//
// A file is complete before any message names it: written to a temporary file, flushed to disk,
// then renamed into place. The database's references are the truth; a file nobody names any more
// is removed right after the removal that released it, or by sweep() at the next start when the
// program was stopped in between.
class AttachmentFiles
{
public:
    // `folder` is the attachments folder itself; it is created on the first write.
    explicit AttachmentFiles(QString folder);

    [[nodiscard]] const QString &folder() const { return m_folder; }

    [[nodiscard]] static QString checksumOf(const QByteArray &bytes);
    // Whether the text is a checksum as store() names files (so no other name reaches the disk).
    [[nodiscard]] static bool isChecksum(const QString &text);

    // Writes the bytes unless a file with that content is there already; returns the checksum.
    // Throws StoreError when the file cannot be written (the disk is full, the folder is not
    // writable); nothing is left behind then.
    QString store(const QByteArray &bytes);

    [[nodiscard]] QString pathOf(const QString &checksum) const;
    // A file derived from the stored one, e.g. derivedPath(sha, "thumb.png").
    [[nodiscard]] QString derivedPath(const QString &checksum, const QString &suffix) const;
    [[nodiscard]] bool contains(const QString &checksum) const;

    // The stored bytes; nothing when the file is missing, is not a regular file or does not hold
    // the content its name says.
    [[nodiscard]] std::optional<QByteArray> read(const QString &checksum) const;

    // Writes a derived file the same safe way (temporary file, flush, rename).
    void storeDerived(const QString &checksum, const QString &suffix, const QByteArray &bytes);

    // Removes the file and what was derived from it.
    void remove(const QString &checksum);

    // Removes every file that no checksum in `referenced` names and that was last changed before
    // a minute before `startedAt`, and temporary files left by an interrupted write before then.
    // Files changed since (a write of this run or of another program running now) are left for
    // the next sweep.
    // Returns how many files went.
    int sweep(const QSet<QString> &referenced, const QDateTime &startedAt);

private:
    void writeAtomically(const QString &target, const QByteArray &bytes);

    QString m_folder;
};

} // namespace orvanto
