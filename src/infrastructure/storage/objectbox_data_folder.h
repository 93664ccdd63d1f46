#pragma once

#include <QString>

#include <optional>

// The data folder and its two files as the operating system sees them: who may read them, whether
// they are the store's own files or links to somewhere else, and whether they can be written.
namespace orvanto::lmdb {

// Creates `path` with any missing parents. A folder made here is private to the user (0700 on
// POSIX; on Windows it inherits the profile's ACL). Gives the reason for a person when it cannot
// ("a file of that name is in the way", "it is a symbolic link to /x, which does not exist",
// "Permission denied"), or nothing when the folder is there.
[[nodiscard]] std::optional<QString> createDataFolder(const QString &path);

// The folder the program chose itself must be a real folder of this user: a link, or a folder
// that another user owns, could hand the chats to someone else without a word. Takes away the
// group's and others' access to it. Throws StoreError. Does nothing on Windows.
void checkDefaultDataFolder(const QString &path);

struct DataFilesAccess
{
    bool readOnly = false;    // the data file (or the lock file) cannot be written
    bool withoutLock = false; // the lock file cannot be used: read without one
};

// Looks at data.mdb and lock.mdb in `folder` before LMDB opens them, which follows links and
// writes the lock file at once. Refuses (StoreError, files left as they are) a file that is a
// link or not a regular file, and an empty data file beside a lock file: a store that held chats
// and lost its data. Takes away the group's and others' access to both files. Tells whether the
// store can only be read.
[[nodiscard]] DataFilesAccess prepareDataFiles(const QString &folder);

} // namespace orvanto::lmdb
