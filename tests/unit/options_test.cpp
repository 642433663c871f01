#include "app/launch_options.h"
#include "app/options.h"
#include "capture/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// One table makes the options of sfd, sfd-capture and sfd-flashes: what each
// accepts, how a value is given, and the sentences of a refusal.

namespace {

const OptionEntry kTable[] = {
    { "--size", "", "WxH", "WxH with even sides", "frame size" },
    { "--gentle", "", "", "", "without flashing" },
    { "--help", "-h", "", "", "show this help" },
};

struct ReadCase {
    const char* name;
    std::vector<std::string> args;
    Operands operands;
    // The options read, "name=value" each; or the refusal.
    std::vector<std::string> read;
    const char* error;
};

const ReadCase kReadCases[] = {
    { "ValueAfterTheName", { "--size", "4x2" }, Operands::Refuse, { "--size=4x2" }, nullptr },
    { "ValueAfterAnEqualsSign", { "--size=4x2" }, Operands::Refuse, { "--size=4x2" }, nullptr },
    { "AnAliasIsTheOption", { "-h", "--gentle" }, Operands::Refuse, { "--help=", "--gentle=" }, nullptr },
    { "AValueMayLookLikeAnOption", { "--size", "--gentle" }, Operands::Refuse, { "--size=--gentle" }, nullptr },
    { "MissingValue", { "--gentle", "--size" }, Operands::Refuse, {}, "--size needs WxH with even sides" },
    { "UnknownOption", { "--fullscreen" }, Operands::Ignore, {}, "unknown option '--fullscreen'" },
    { "NoValueForAFlag", { "--gentle=1" }, Operands::Refuse, {}, "unknown option '--gentle=1'" },
    { "OperandIgnored", { "file", "--gentle" }, Operands::Ignore, { "--gentle=" }, nullptr },
    { "OperandRefused", { "file" }, Operands::Refuse, {}, "unknown option 'file'" },
    { "ControlCharactersShown", { std::string("--gen\ntle\0\x1b", 11) }, Operands::Refuse, {},
        "unknown option '--gen\\ntle\\x00\\x1b'" },
};

class ReadOptionsTest : public testing::TestWithParam<ReadCase> { };

} // namespace

TEST_P(ReadOptionsTest, TakesWhatTheTableNamesAndRefusesTheRest)
{
    const ReadCase& c = GetParam();
    std::string error;
    auto given = ReadOptions(kTable, c.args, c.operands, error);
    if (c.error) {
        EXPECT_FALSE(given);
        EXPECT_EQ(error, c.error);
        return;
    }
    ASSERT_TRUE(given) << error;
    std::vector<std::string> read;
    for (const auto& option : *given)
        read.push_back(std::string(option.entry->name) + "=" + option.value);
    EXPECT_EQ(read, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOptionsTest, testing::ValuesIn(kReadCases), [](const auto& info) { return info.param.name; });

// Every option of a program is in its usage, with its value's name, and a
// bad value is refused in the table's words.
TEST(OptionTables, MakeTheUsageAndTheRefusals)
{
    std::string usage = CaptureUsage();
    for (const auto& entry : CaptureOptionTable()) {
        std::string listed(entry.name);
        if (!entry.value.empty())
            listed.append(" ").append(entry.value);
        EXPECT_NE(usage.find(listed), std::string::npos) << listed;
    }
    for (const char* option : { "--gentle", "--start-at SECONDS", "-iconic, --iconic", "-h, --help", "--version" })
        EXPECT_NE(Usage().find(option), std::string::npos) << option;

    std::string error;
    EXPECT_FALSE(ParseCaptureArguments({ "--fps", "0" }, error));
    EXPECT_EQ(error, "--fps wants a whole number from 1 to 1000, not '0'");
    EXPECT_FALSE(ParseCaptureArguments({ "--size", "3x3" }, error));
    EXPECT_EQ(error, "--size wants WxH with even sides from 2 to 8192, not '3x3'");
    CommandLine line = ParseCommandLine({ "--start-at=soon" });
    EXPECT_EQ(line.action, CommandLine::Action::Refuse);
    EXPECT_EQ(line.error, StartAtError("soon"));
    EXPECT_EQ(line.error, "--start-at wants a number of seconds from 0 to the show's end, not 'soon'");
}

// A value is one argument, whatever it holds (the page's address can put a
// newline or a NUL in one): the whole of it is the number, or it is refused
// with every byte shown.
TEST(OptionTables, AValueIsTheWholeArgument)
{
    const std::pair<std::string, const char*> kCases[] = {
        { "5\n--gentle", "not '5\\n--gentle'" },
        { std::string("5\0--gentle", 10), "not '5\\x00--gentle'" },
        { "5 ", "not '5 '" },
    };
    for (const auto& [value, shown] : kCases) {
        CommandLine line = ParseCommandLine({ "--start-at=" + value });
        EXPECT_EQ(line.action, CommandLine::Action::Refuse) << shown;
        EXPECT_EQ(line.request.look, Look::AsDesigned) << shown;
        EXPECT_NE(line.error.find(shown), std::string::npos) << line.error;
    }
    EXPECT_EQ(ParseCommandLine({ "--start-at=5" }).action, CommandLine::Action::Show);
}
