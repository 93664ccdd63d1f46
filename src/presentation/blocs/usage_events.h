#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvanto {

// Sums the stored estimates again. `start` is the first day of the range (its local midnight, taken
// as an inclusive bound); `end` names the last day of the range, which is included whole: a
// message counts when start <= timestamp < the local midnight after end's day. `providers` keeps
// the messages of chats with any of these providers; empty keeps every provider.
struct LoadUsage
{
    static constexpr const char *name = "LoadUsage";
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    QStringList providers;
};

} // namespace orvanto
