#include "core/text/replace.h"

namespace kelvari::text {

std::size_t ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty())
        return 0;
    std::size_t pos = s.find(from);
    if (pos == std::string::npos)
        return 0;
    // Built into a second string so that many replacements stay linear in the length.
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    std::size_t count = 0;
    for (; pos != std::string::npos; pos = s.find(from, done)) {
        out.append(s, done, pos - done);
        out.append(to);
        done = pos + from.size();
        ++count;
    }
    out.append(s, done, std::string::npos);
    s.swap(out);
    return count;
}

}  // namespace kelvari::text
