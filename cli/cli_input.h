#pragma once

#include <QString>

namespace orvanto::cli {

// Standard input: where keys come from, and a message given as -.

[[nodiscard]] QString readStandardInput();
[[nodiscard]] bool standardInputIsTerminal();

} // namespace orvanto::cli
