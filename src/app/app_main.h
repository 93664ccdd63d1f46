#pragma once

namespace orvanto {

// The app library's entry: opens the store, creates the key store and shows the root window.
// Command-line arguments are handed to Qt only; the app itself ignores them.
int runApp(int argc, char *argv[]);

} // namespace orvanto
