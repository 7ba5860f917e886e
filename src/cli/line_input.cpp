/*
 * Turns the command-line words of the line-by-line commands into a file choice and switches, then
 * reads that file or standard input as numbered text lines. ParseLineCommandArgs runs first and
 * gives the name that ReadInputLines takes. Reading loads all the bytes at once, decodes them to
 * UTF-8 and splits them at line breaks, so line numbers stay those of the input even though blank
 * lines are dropped.
 */
#include "cli/line_input.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>

#include "core/platform/files.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"

namespace kelvari::cli {

std::optional<std::string> ParseLineCommandArgs(std::span<const std::string_view> args,
                                                LineCommandArgs& out) {
    bool haveFile = false;
    bool optionsEnded = false;
    for (std::string_view arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--json") {
            out.json = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            out.help = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return "unknown option '" + std::string(arg) + "'";
        } else if (haveFile) {
            return "more than one input file given ('" + out.file + "' and '" + std::string(arg) +
                   "')";
        } else {
            out.file = arg;
            haveFile = true;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<InputLine>> ReadInputLines(const std::string& file, std::string& error) {
    std::string bytes;
    if (file == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            error = "cannot read standard input";
            return std::nullopt;
        }
    } else {
        if (platform::IsFolder(file)) {
            error = "cannot read '" + file + "': it is a folder";
            return std::nullopt;
        }
        // errno is cleared first so that a failure which sets no errno reports no stale reason.
        errno = 0;
        std::optional<std::string> read = platform::ReadWholeFile(file);
        if (!read) {
            const int reason = errno;
            error = "cannot read '" + file + "'";
            if (reason != 0)
                error += std::string(": ") + std::strerror(reason);
            return std::nullopt;
        }
        bytes = std::move(*read);
    }

    const std::string decoded = text::DecodeImportedText(bytes);
    std::vector<InputLine> lines;
    std::string_view rest = decoded;
    // Every line, blank or not, advances number: "a\r\n\r\nb" yields {1,"a"} and {3,"b"}. A final
    // line break leaves rest empty and adds no line.
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (text::TrimBlanksView(line).empty())
            continue;
        lines.push_back({number, std::string(line)});
    }
    return lines;
}

}  // namespace kelvari::cli
