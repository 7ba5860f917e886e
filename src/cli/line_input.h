#pragma once
// Arguments and input of the commands that work line by line on a file or standard input.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::cli {

// [FILE|-] [--json] [--help]; "--" ends the options, so a file may start with '-'.
struct LineCommandArgs {
    std::string file = "-";  // "-": standard input
    bool json = false;
    bool help = false;
};

// Fills `out`; on a usage error returns the message (without the program name).
std::optional<std::string> ParseLineCommandArgs(std::span<const std::string_view> args,
                                                LineCommandArgs& out);

struct InputLine {
    std::size_t number;  // 1-based line number in the input, blank lines counted
    std::string text;    // UTF-8, without the line break
};

// Reads the file (or standard input for "-"), decodes it (strictly valid UTF-8 as UTF-8,
// anything else as GB18030; a byte-order mark is dropped) and returns its non-blank lines.
// On failure returns nothing and sets `error`.
std::optional<std::vector<InputLine>> ReadInputLines(const std::string& file, std::string& error);

}  // namespace kelvari::cli
