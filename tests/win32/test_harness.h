#pragma once

// A small test harness for the Windows programs: GoogleTest is not built for the cross compiler.
// Each program is one ctest entry and reports its cases one per line. A case stops at the first
// failed ASSERT_*; EXPECT_* records the failure and goes on. A program can also act as a child
// process for its own cases: ORVANTO_CHILD(name) runs instead of the cases when the program is
// started with "--child name".

#include <windows.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvanto::test {

using TestFunction = void (*)();
using ChildFunction = int (*)(int argc, wchar_t **argv);

struct Registration
{
    Registration(const char *name, TestFunction function);
    Registration(const char *name, ChildFunction function);
};

void fail(const char *file, int line, const std::string &message);
struct AssertionFailed
{ };

std::string describe(const std::string &value);
std::string describe(const std::wstring &value);
std::string describe(const char *value);
std::string describe(const wchar_t *value);
std::string describe(bool value);
template<typename T> std::string describe(const T &value);
template<typename A, typename B> std::string describe(const std::pair<A, B> &value);
template<typename T> std::string describe(const std::optional<T> &value);
template<typename T> std::string describe(const std::vector<T> &values);

template<typename T> std::string describe(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
template<typename A, typename B> std::string describe(const std::pair<A, B> &value)
{
    return describe(value.first) + ": " + describe(value.second);
}
template<typename T> std::string describe(const std::optional<T> &value)
{
    return value ? describe(*value) : std::string("nothing");
}
template<typename T> std::string describe(const std::vector<T> &values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? ", " : "") + describe(values[i]);
    return text + "]";
}

template<typename A, typename B>
bool checkEqual(const A &actual, const B &expected, const char *actualText, const char *file,
                int line)
{
    if (actual == expected)
        return true;
    fail(file, line,
         std::string(actualText) + " is " + describe(actual) + ", expected " + describe(expected));
    return false;
}

// The full path of this test program.
std::wstring selfPath();
// The folder that holds this test program, with a trailing backslash.
std::wstring selfFolder();

struct ProcessResult
{
    DWORD exitCode = 0;
    std::string output;
    std::string errors;
};

// Runs commandLine (program path first), collecting its standard output and error streams.
ProcessResult runProcess(const std::wstring &commandLine);

// Starts this program as its own child running ORVANTO_CHILD(name), with extra arguments.
ProcessResult runChild(const char *name, const std::wstring &arguments = {});

} // namespace orvanto::test

// Rectangles in failure messages and comparisons; global so argument-dependent lookup finds them.
inline std::ostream &operator<<(std::ostream &out, const RECT &rect)
{
    return out << '(' << rect.left << ", " << rect.top << ") " << rect.right - rect.left << 'x'
               << rect.bottom - rect.top;
}

inline bool operator==(const RECT &a, const RECT &b)
{
    return EqualRect(&a, &b) != FALSE;
}

#define ORVANTO_TEST(name) \
    static void name(); \
    static const orvanto::test::Registration name##_registration(#name, &name); \
    static void name()

#define ORVANTO_CHILD(name) \
    static int name(int argc, wchar_t **argv); \
    static const orvanto::test::Registration name##_registration(#name, &name); \
    static int name([[maybe_unused]] int argc, [[maybe_unused]] wchar_t **argv)

#define EXPECT_EQ(actual, expected) \
    orvanto::test::checkEqual((actual), (expected), #actual, __FILE__, __LINE__)
#define ASSERT_EQ(actual, expected) \
    do { \
        if (!EXPECT_EQ(actual, expected)) \
            throw orvanto::test::AssertionFailed{}; \
    } while (false)
#define EXPECT_TRUE(condition) \
    ((condition) ? true : (orvanto::test::fail(__FILE__, __LINE__, "expected " #condition), false))
#define ASSERT_TRUE(condition) \
    do { \
        if (!EXPECT_TRUE(condition)) \
            throw orvanto::test::AssertionFailed{}; \
    } while (false)
#define EXPECT_FALSE(condition) EXPECT_TRUE(!(condition))
