#include "core/http/header_list.h"

#include "core/text/ascii_case.h"
#include "core/text/trim.h"

namespace kelvari::http {
namespace {

struct Found {
    std::size_t lineStart = std::string::npos;
    std::size_t lineEnd = 0;  // before the CR LF that ends the line, or the end of the list
    std::size_t valueStart = 0;
};

Found FindHeader(const std::string& list, std::string_view name) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find("\r\n", pos);
        if (end == std::string::npos)
            end = list.size();
        const std::string_view line(list.data() + pos, end - pos);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            text::EqualsIgnoringCase(text::TrimCharsView(line.substr(0, colon), " "), name))
            return {pos, end, pos + colon + 1};
        pos = end + 2;
    }
    return {};
}

}  // namespace

HeaderChange ApplyHeaderLine(std::string& list, std::string_view name, std::string_view value,
                             std::uint32_t flags, bool emptyRemoves) {
    name = text::TrimCharsView(name, " ");
    // A line break inside a header would smuggle in lines of its own.
    if (name.empty() || name.find_first_of("\r\n:") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos)
        return HeaderChange::kUnchanged;

    const Found found = FindHeader(list, name);
    if (found.lineStart == std::string::npos) {
        if ((flags & (kHeaderAdd | kHeaderAddIfNew)) == 0)
            return HeaderChange::kUnchanged;
        if (!list.empty())
            list += "\r\n";
        list.append(name).append(":").append(value);
        return HeaderChange::kAdded;
    }
    if ((flags & kHeaderReplace) == 0)
        return HeaderChange::kUnchanged;
    if (value.empty() && emptyRemoves) {
        // The line goes with one of the CR LF pairs around it.
        std::size_t from = found.lineStart;
        std::size_t to = found.lineEnd;
        if (to < list.size())
            to += 2;
        else if (from >= 2)
            from -= 2;
        list.erase(from, to - from);
        return HeaderChange::kRemoved;
    }
    list.replace(found.valueStart, found.lineEnd - found.valueStart, value);
    return HeaderChange::kReplaced;
}

}  // namespace kelvari::http
