#pragma once

#include <QString>

#include <lmdb.h>

#include <cstddef>

namespace orvanto::lmdb {

struct EnvironmentSettings
{
    std::size_t mapSize = 0;
    unsigned int flags = 0; // MDB_RDONLY, MDB_NOLOCK, ... as mdb_env_open takes them
};

// Opens the LMDB environment of a data folder that other processes may open, use and be killed
// in at the same time. The first process to open an environment sets up its lock table (lock.mdb):
// it sets the table's last transaction id to zero and only then reads the newest one from the data
// file. If it ends in between while another process waits to open, that other process takes the
// table as it is: its commits go out under ids the data file has long passed, and the next process
// that opens alone reads the older state again, so commits that were reported done are gone.
// Opening here waits for any other process of this program that is opening the same folder, and a
// lock table found behind the data file is set up again before anything is read or written.
// Throws StoreError.
[[nodiscard]] MDB_env *openEnvironment(const QString &directory,
                                       const EnvironmentSettings &settings);

} // namespace orvanto::lmdb
