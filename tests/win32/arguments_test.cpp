#include "test_harness.h"

#include "console_and_arguments.h"

#include <cstdio>

using namespace orvanto::win32;
using orvanto::test::describe;

ORVANTO_CHILD(print_arguments)
{
    std::printf("%s", describe(CommandLineArgumentsUtf8()).c_str());
    return 0;
}

ORVANTO_TEST(utf16_to_utf8_converts_valid_text_and_empties_the_rest)
{
    struct Case
    {
        const wchar_t *input;
        std::string expected;
    };
    const Case cases[] = {
            {nullptr, ""},
            {L"", ""},
            {L"orvanto", "orvanto"},
            {L"gr\u00fc\u00dfe \u4e2d",
             "gr\xc3\xbc\xc3\x9f"
             "e \xe4\xb8\xad"},
            {L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
            {L"a\xd800", ""},
            {L"\xdc00z", ""},
            {L"\xde00\xd83d", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.input), c.expected);
}

ORVANTO_TEST(command_line_arguments_leave_out_the_program_and_keep_order)
{
    // The child's own arguments ("--child print_arguments") come first; the program path does not.
    const auto result = orvanto::test::runChild("print_arguments", L"two words");
    EXPECT_EQ(result.exitCode, 0UL);
    EXPECT_EQ(result.output,
              describe(std::vector<std::string>{"--child", "print_arguments", "two", "words"}));
}

ORVANTO_TEST(command_line_arguments_are_utf8_and_quoting_is_honoured)
{
    const auto result = orvanto::test::runChild(
            "print_arguments", L"\"gr\u00fc\u00dfe \xd83d\xde00\" \"\" a\xd800z last");
    EXPECT_EQ(result.exitCode, 0UL);
    EXPECT_EQ(result.output,
              describe(std::vector<std::string>{"--child", "print_arguments",
                                                "gr\xc3\xbc\xc3\x9f"
                                                "e \xf0\x9f\x98\x80",
                                                "", "", "last"}));
}
