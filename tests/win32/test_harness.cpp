/*
 * Collects test cases and child entry points in one registry, which Registration constructors fill
 * before wmain starts. wmain then either runs one child by name or runs the cases in turn. fail()
 * raises a shared counter, and wmain compares that counter before and after a case to decide
 * whether it passed. runChild starts this same program with a command line that leads back into
 * the child branch of wmain, and runProcess collects its exit code and both streams.
 */
#include "test_harness.h"

#include <cstdio>
#include <exception>
#include <map>
#include <thread>

namespace orvanto::test {

namespace {

struct Registry
{
    std::vector<std::pair<std::string, TestFunction>> tests;
    std::map<std::string, ChildFunction> children;
};

// The local static is built on first use, so Registration objects in other source files can
// register themselves whatever order those files are initialised in.
Registry &registry()
{
    static Registry instance;
    return instance;
}

int g_failures = 0;

std::string toUtf8(const std::wstring &text)
{
    // WideCharToMultiByte reports an error for a source length of zero, so empty text is answered
    // here.
    if (text.empty())
        return {};
    // The first call only measures. As the length is passed explicitly, no terminating null is
    // counted: L"é" gives 2.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

std::string readAll(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // ReadFile fails once the pipe is empty and all its write handles are closed, which is how the
    // loop normally ends.
    while (ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

} // namespace

Registration::Registration(const char *name, TestFunction function)
{
    registry().tests.emplace_back(name, function);
}

Registration::Registration(const char *name, ChildFunction function)
{
    registry().children[name] = function;
}

void fail(const char *file, int line, const std::string &message)
{
    ++g_failures;
    std::printf("    %s:%d: %s\n", file, line, message.c_str());
    std::fflush(stdout);
}

std::string describe(const std::string &value)
{
    std::string text = "\"";
    // The bytes must be unsigned: as a negative char, 0xC3 would be widened by snprintf to
    // \xffffffc3 and no longer fit in escaped. As it is, "é" prints as \xc3\xa9.
    for (unsigned char c : value) {
        if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "\"";
}

std::string describe(const std::wstring &value)
{
    return describe(toUtf8(value));
}

std::string describe(const char *value)
{
    return value ? describe(std::string(value)) : "null";
}

std::string describe(const wchar_t *value)
{
    return value ? describe(std::wstring(value)) : "null";
}

std::string describe(bool value)
{
    return value ? "true" : "false";
}

std::wstring selfPath()
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return std::wstring(path, length);
}

std::wstring selfFolder()
{
    const std::wstring path = selfPath();
    // The + 1 keeps the separator. If there is none, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

ProcessResult runProcess(const std::wstring &commandLine)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    CreatePipe(&outRead, &outWrite, &inheritable, 0);
    CreatePipe(&errRead, &errWrite, &inheritable, 0);
    // Only the write ends are meant for the child, so the read ends are taken out of inheritance
    // again.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line buffer, so it gets a copy.
    std::wstring mutableCommandLine = commandLine;
    const BOOL started = CreateProcessW(nullptr, mutableCommandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    // These copies must be closed before reading. While this process holds a write end, readAll
    // would never see the end of the pipe.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    ProcessResult result;
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        result.exitCode = static_cast<DWORD>(-1);
        result.errors = "could not start " + toUtf8(commandLine);
        return result;
    }
    // Both pipes are drained at once so a child that fills one of them cannot block.
    std::thread errors([&] { result.errors = readAll(errRead); });
    result.output = readAll(outRead);
    // The thread writes result.errors, so it must finish before result is returned.
    errors.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

ProcessResult runChild(const char *name, const std::wstring &arguments)
{
    // The quotes keep a path with spaces in one piece. The extra arguments are appended as they
    // are, so callers do their own quoting.
    std::wstring commandLine = L"\"" + selfPath() + L"\" --child ";
    for (const char *c = name; *c; ++c)
        commandLine += static_cast<wchar_t>(*c);
    if (!arguments.empty())
        commandLine += L" " + arguments;
    return runProcess(commandLine);
}

} // namespace orvanto::test

int wmain(int argc, wchar_t **argv)
{
    using namespace orvanto::test;
    if (argc >= 3 && std::wstring(argv[1]) == L"--child") {
        const auto child = registry().children.find(toUtf8(argv[2]));
        if (child == registry().children.end()) {
            std::fprintf(stderr, "no child named %s\n", toUtf8(argv[2]).c_str());
            return 2;
        }
        // The child sees only the extra arguments: for "--child name a b" argc is 5, so it gets 2,
        // with a at argv[0].
        return child->second(argc - 3, argv + 3);
    }

    int passed = 0;
    int failed = 0;
    for (const auto &[name, test] : registry().tests) {
        if (argc >= 2 && toUtf8(argv[1]) != name)
            continue;
        const int failuresBefore = g_failures;
        std::printf("[ RUN  ] %s\n", name.c_str());
        std::fflush(stdout);
        try {
            // An AssertionFailed needs no handling, because the ASSERT macros have already called
            // fail() before they throw.
            test();
        } catch (const AssertionFailed &) {
        } catch (const std::exception &error) {
            fail(__FILE__, __LINE__, std::string("unexpected exception: ") + error.what());
        }
        const bool ok = g_failures == failuresBefore;
        std::printf("[ %s ] %s\n", ok ? " OK " : "FAIL", name.c_str());
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A name filter that matches nothing leaves passed at 0 and returns 1, so a misspelt case name
    // does not look like success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
