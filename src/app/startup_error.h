#pragma once

#include <QString>

namespace orvanto {

// Reports a start-up that cannot go on: "Start-up failed: <reason>" on standard output, and the
// reason in a small window until the user closes it, since a start from a menu has no console.
// Needs a QGuiApplication. Yields the program's exit code, 1.
int showStartupError(const QString &reason);

} // namespace orvanto
