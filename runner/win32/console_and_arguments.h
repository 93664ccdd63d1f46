#pragma once

#include <string>
#include <vector>

namespace orvanto::win32 {

class Engine;

// Gives a program started under a debugger somewhere to write to: a new console with the standard
// streams of the C runtime, the C++ streams and the engine pointed at it.
void OpenDebugConsole(Engine &engine);

// The process's arguments in UTF-8, without the program path. An argument that is not valid
// UTF-16 (an unpaired surrogate) is passed as an empty text rather than as a mangled one.
std::vector<std::string> CommandLineArgumentsUtf8();

// An empty text for a null pointer, for an empty text and for text that is not valid UTF-16.
std::string Utf16ToUtf8(const wchar_t *utf16);

} // namespace orvanto::win32
