/*
 * Opens a console for debugging output and converts the process's wide command line to UTF-8. The
 * arguments are taken from the system in UTF-16 and converted one by one, so their text does not
 * depend on the active code page.
 */
#include "console_and_arguments.h"

#include "engine.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace orvanto::win32 {

void OpenDebugConsole(Engine &engine)
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine.ResynchronizeOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(Utf16ToUtf8(arguments[i]));
    // The array and its strings are one block, released by this single call.
    LocalFree(arguments);
    return result;
}

std::string Utf16ToUtf8(const wchar_t *utf16)
{
    if (!utf16)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0,
                                         nullptr, nullptr);
    // The size includes the terminating zero: "né" gives 4, so 3 bytes are kept. The second call
    // passes the length without the terminator and fills exactly those bytes.
    const int length = size - 1;
    if (size == 0 || length == 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16,
                                              static_cast<int>(wcslen(utf16)), utf8.data(), length,
                                              nullptr, nullptr);
    if (converted == 0)
        return {};
    return utf8;
}

} // namespace orvanto::win32
