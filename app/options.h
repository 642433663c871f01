#pragma once

// The options of the programs (sfd, sfd-capture, sfd-flashes, and the web
// page's address, which is read as sfd's command line): one table each of
// names, values and help, from which the usage text and the refusals come.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionEntry {
    std::string_view name; // "--start-at"
    std::string_view alias; // another spelling ("-h", "-iconic"), or empty
    // What the value is called in the usage ("SECONDS"); empty for an
    // option without one.
    std::string_view value;
    // What a value must be, after "wants" in a refusal ("a whole number
    // from 1 to 1000"); empty for an option without a value.
    std::string_view wants;
    // The help's lines, '\n' between them.
    std::string_view help;
};

struct GivenOption {
    const OptionEntry* entry;
    std::string value;
};

// What to do with an argument that is not an option of the table.
enum class Operands { Ignore, Refuse };

// The options of `args` in their order, each with its value (as "--name
// value" or "--name=value"); nothing, and why, for an argument that is not
// in the table (where operands are refused) or a value that is missing.
std::optional<std::vector<GivenOption>> ReadOptions(
    std::span<const OptionEntry> table, const std::vector<std::string>& args, Operands operands, std::string& error);

// "--size wants WxH with even sides from 2 to 8192, not '3x3'".
std::string RefusedValue(const OptionEntry& entry, const std::string& value);

// The table's options as the usage lists them, one or more lines each.
std::string OptionsHelp(std::span<const OptionEntry> table);

// A whole number from `least` to `most`; nothing for any other text.
std::optional<int> ParseCount(const std::string& text, int least, int most);
