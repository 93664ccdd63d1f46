import QtQuick
import Orvanto

// The analytics page as pushed by the settings screen. Looking up UsageController here creates the
// usage controller on first use, which starts its first load.
UsageHistoryView {
    controller: UsageController
}
