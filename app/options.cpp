/*
 * Reads command lines by table. ReadOptions matches the arguments in turn and returns entries that
 * point back into the table, so the table must outlive them. It checks only that a value is
 * present; what the value means is left to the caller, with ParseCount for whole numbers.
 * RefusedValue and OptionsHelp take their wording from the same rows.
 */
#include "app/options.h"

#include <charconv>

namespace {

// Where the help's text starts, after the option and its value.
constexpr std::size_t kHelpColumn = 22;

bool Names(const OptionEntry& entry, std::string_view arg)
{
    // Without the test for an empty alias, an empty argument would match the first option that has
    // none.
    return arg == entry.name || (!entry.alias.empty() && arg == entry.alias);
}

// An argument as a sentence quotes it: a control character (a newline, a
// NUL from an address's %00) is written as its escape, so that the sentence
// stays one line and shows every byte.
std::string Shown(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (char c : text) {
        // Unsigned, since a plain char may be negative: bytes from 0x80 up, as in UTF-8 text, then
        // pass unchanged, and the indexes into kHex stay within 0 to 15. Byte 27 comes out as
        // \x1b.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (byte < 0x20 || byte == 0x7f)
            shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]);
        else
            shown += c;
    }
    return shown;
}

}

std::optional<std::vector<GivenOption>> ReadOptions(
    std::span<const OptionEntry> table, const std::vector<std::string>& args, Operands operands, std::string& error)
{
    std::vector<GivenOption> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionEntry* found = nullptr;
        std::optional<std::string> inline_value;
        for (const auto& entry : table) {
            if (Names(entry, arg)) {
                found = &entry;
                break;
            }
            // Only the full name of an option with a value takes this form. "--start-at=5" is cut
            // after 11 characters, leaving "5"; "--gentle=1" matches nothing and is refused as
            // unknown.
            if (!entry.value.empty() && arg.starts_with(std::string(entry.name) + "=")) {
                found = &entry;
                inline_value = arg.substr(entry.name.size() + 1);
                break;
            }
        }
        if (!found) {
            // Other arguments may be no options at all, which the X
            // toolkit's programs ignore; an unknown option is refused.
            if (operands == Operands::Ignore && !arg.starts_with("-"))
                continue;
            error = "unknown option '" + Shown(arg) + "'";
            return std::nullopt;
        }
        GivenOption option { found, {} };
        if (!found->value.empty()) {
            // An inline value counts even when empty, so "--start-at=" does not take the next
            // argument. Otherwise the next argument is consumed whatever it looks like: in
            // "--start-at --help" the value is "--help".
            if (inline_value)
                option.value = *inline_value;
            else if (i + 1 < args.size())
                option.value = args[++i];
            else {
                error = std::string(found->name) + " needs " + std::string(found->wants);
                return std::nullopt;
            }
        }
        given.push_back(std::move(option));
    }
    return given;
}

std::string RefusedValue(const OptionEntry& entry, const std::string& value)
{
    return std::string(entry.name) + " wants " + std::string(entry.wants) + ", not '" + Shown(value) + "'";
}

std::string OptionsHelp(std::span<const OptionEntry> table)
{
    std::string text;
    for (const auto& entry : table) {
        std::string names = "  ";
        // An alias is listed only when it is shorter than the name, as -h is.
        if (!entry.alias.empty() && entry.alias.size() < entry.name.size()) {
            names.append(entry.alias);
            names.append(", ");
        }
        names.append(entry.name);
        if (!entry.value.empty()) {
            names.push_back(' ');
            names.append(entry.value);
        }
        std::string_view help = entry.help;
        bool first = true;
        // The test of first gives an option with no help text its line too.
        while (!help.empty() || first) {
            auto end = help.find('\n');
            std::string_view line = help.substr(0, end);
            std::string lead = first ? names : "";
            // Keeps at least two spaces before the help. "  --start-at SECONDS" is 20 characters
            // and just fits in the 22; a longer lead gets a line of its own, and the help starts
            // on the next.
            if (first && lead.size() + 2 > kHelpColumn) {
                text.append(lead).push_back('\n');
                lead.clear();
            }
            lead.resize(kHelpColumn, ' ');
            text.append(lead).append(line).push_back('\n');
            first = false;
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
    return text;
}

std::optional<int> ParseCount(const std::string& text, int least, int most)
{
    int value = 0;
    auto end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars reports an empty text or an overflow through ec and stops at the first character
    // it cannot use, so "12x" fails on ptr.
    if (ec != std::errc() || ptr != end || value < least || value > most)
        return std::nullopt;
    return value;
}
