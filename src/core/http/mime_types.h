#pragma once
// The file extension that belongs to a response's content type, for naming a downloaded file
// the server gave no name.

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvari::http {

// "." + the extension of the first table row whose type equals the text exactly (case and all,
// so "application/zip; charset=x" matches nothing); "" when none does.
std::string ExtensionFor(std::string_view contentType);

// The table itself: 80 pairs of content type and extension, in lookup order.
std::span<const std::pair<std::string_view, std::string_view>> MimeTable();

}  // namespace kelvari::http
