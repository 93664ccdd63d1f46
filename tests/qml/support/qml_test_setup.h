#pragma once

class QQmlEngine;

namespace orvanto::test {

// What every QML test program does before loading QML: the Material style, the bundled fonts as the
// application font, and the Orvanto module (linked in statically).
void prepareQmlApplication();

} // namespace orvanto::test
