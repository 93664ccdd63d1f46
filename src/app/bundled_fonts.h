#pragma once

#include <QStringList>

namespace orvanto {

// Registers the fonts built into the program (Inter for text, Material Icons for the glyph of
// every icon) and makes Inter the application font. Needs a QGuiApplication. Yields the files that
// could not be registered, each also reported on stderr: without them icons show as boxes.
QStringList loadBundledFonts();

} // namespace orvanto
