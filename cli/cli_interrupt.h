#pragma once

#include "core/utils/stop_signals.h"

namespace orvanto::cli {

// During a send, Ctrl+C, SIGTERM and SIGHUP (and on Windows the console closing) stop the
// streaming answer cleanly: what came is stored. A second one ends the program the usual way.
using InterruptWatcher = StopSignals;

} // namespace orvanto::cli
