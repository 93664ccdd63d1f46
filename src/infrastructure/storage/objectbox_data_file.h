#pragma once

#include <QString>

namespace orvanto::lmdb {

// LMDB maps data.mdb and trusts its two meta pages without checking them: a page count beyond the
// end of a cut file makes the first read fault (SIGBUS), and a wrong page size in one meta page
// sends it to arbitrary addresses; one flipped bit in a tree page (a page number, the bounds of
// its nodes, a node's sizes or flags, an overflow page count) does the same or trips an assertion.
// This reads the meta pages and walks every tree they reach, and throws StoreError "the data file
// is damaged (<path>: <reason>)" when the file cannot be an intact LMDB data file. It only reads.
// A missing or empty file passes: LMDB starts a new one there.
void checkDataFile(const QString &path);

} // namespace orvanto::lmdb
