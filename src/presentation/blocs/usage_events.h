#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvanto {

// Sums the stored estimates again. `start` is the first day of the range (its local midnight, taken
// as an inclusive bound); `end` names the last day of the range, which is included whole: a
// message counts when start <= timestamp < the local midnight after end's day.
struct LoadUsage
{
    static constexpr const char *name = "LoadUsage";
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    std::optional<QString> provider;
};

} // namespace orvanto
