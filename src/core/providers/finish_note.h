#pragma once

#include <QString>

namespace orvanto {

// What the user should know about how an answer ended, from the service's finish reason (either
// service's vocabulary): empty for a natural end or no reason at all, else one short sentence.
[[nodiscard]] QString finishNote(const QString &finishReason);

// The note of an answer the user stopped (Esc or Stop) after some of it had arrived.
[[nodiscard]] QString stoppedNote();

} // namespace orvanto
