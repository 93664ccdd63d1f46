#pragma once

namespace orvanto {

// The app library's entry: opens the store, creates the key store and shows the root window.
// Command-line arguments are handed to Qt only; the app itself ignores them. Closing the window,
// SIGTERM, SIGHUP and SIGINT stop the answers being received, store what came and end the run
// with 0; a second signal ends it at once.
int runApp(int argc, char *argv[]);

} // namespace orvanto
