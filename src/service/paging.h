#pragma once
// Lists the service answers page by page: the page a request asks for, and where the page
// stands (current_page, per_page, total, prev_page_url, next_page_url) with full URLs of the
// neighbouring pages, empty where there is none.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/api/parcel_records.h"
#include "service/router.h"

namespace kelvari::service {

inline constexpr int kMaxPage = 100000;

// The query's "page": 1 when absent (or not decodable); nullopt unless it is a whole number from 1
// to kMaxPage.
std::optional<int> RequestedPage(const Call& call);

// The rows to skip for a page of perPage rows.
inline std::int64_t PageOffset(int page, int perPage) {
    return static_cast<std::int64_t>(page - 1) * perPage;
}

// Sets where page `page` of perPage rows stands among `total` rows; pageUrl(n) gives the full URL
// of page n.
void PlacePage(api::PagePlace& place, int page, int perPage, std::int64_t total,
               const std::function<std::string(int)>& pageUrl);

}  // namespace kelvari::service
