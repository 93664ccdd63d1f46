#pragma once

#include <QString>

#include <optional>

namespace orvanto {

// Whether a failed write of `dataFile` failed for lack of room, judged from the system error code
// of the failure and the room that is left. Gives a short description of that room for a person
// ("12 KB free on the drive of /home/ann/Documents/orvanto_data"), or nothing for another failure.
[[nodiscard]] std::optional<QString> describeLackOfRoom(int systemError, const QString &dataFile);

} // namespace orvanto
