#pragma once
// Reading one page of the plugin catalogue as the service answers it (JSON: the entries under
// "data", the address of the following page under "next_page_url").

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/plugin_protocol.h"
#include "core/plugins/plugin_record.h"

namespace kelvari::plugins {

// The built-in logo for entries without one: a 48 x 48 PNG of a white puzzle piece on a blue
// disc.
std::string_view PlaceholderLogo();

// Gives the bytes behind a logo URL; "" when nothing came.
using LogoFetch = std::function<std::string(const std::string& url)>;

// The logo behind a URL the catalogue gave, as api::FetchPicture fetches it.
std::string FetchLogo(const std::string& url);

struct CatalogPage {
    std::vector<PluginRecord> records;  // in catalogue order; status 0 (not yet probed)
    std::string nextPageUrl;            // "" at the end of the catalogue
};

// The records of one page: id, title, description, size, price, version and sha256 from each
// entry, a fresh state block holding its name, and the logo: the bytes `fetch` gives for its
// logo URL, or PlaceholderLogo() when the URL is empty, nothing came, or no fetch is given.
// Nothing when a state block cannot be made.
std::optional<CatalogPage> CatalogPageOf(const api::PluginPage& page, const LogoFetch& fetch = {});
// The same for the text of an answer, read by api::ReadPluginPage; nothing when it is not a
// JSON document.
std::optional<CatalogPage> ReadCatalogPage(std::string_view text, const LogoFetch& fetch = {});

}  // namespace kelvari::plugins
