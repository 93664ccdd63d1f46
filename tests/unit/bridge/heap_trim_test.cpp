// Freed heap goes back to the system when a trim runs: measured on the process's own private
// memory, with the freed blocks lying below one that stays, where the allocator never returns them
// by itself.
#include "presentation/bridge/heap_trim.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvanto {
namespace {

double privateMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return -1;
}

TEST(HeapTrim, RequestsFoldIntoOneTrimThatReturnsFreedPages)
{
    // 32 MB in blocks small enough to come from the heap itself, each page written.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 32 * 1024; ++i) {
        blocks.emplace_back(new char[1000]);
        std::fill_n(blocks.back().get(), 1000, char(i));
    }
    auto keep = std::make_unique<char[]>(1000);
    const double filled = privateMb();
    ASSERT_GT(filled, 0) << "no /proc/self/status";
    blocks.clear();

    HeapTrim trim;
    QSignalSpy trimmed(&trim, &HeapTrim::trimmed);
    trim.request();
    trim.request();
    ASSERT_TRUE(trimmed.wait(5000));
    EXPECT_EQ(trimmed.count(), 1);
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(privateMb(), filled - 16) << "before the trim " << filled << " MB";
#endif
}

} // namespace
} // namespace orvanto
