/*
 * Reads the page number a request asks for and fills a PagePlace with the totals and the
 * neighbouring pages' URLs.
 */
#include "service/paging.h"

namespace kelvari::service {

std::optional<int> RequestedPage(const Call& call) {
    auto text = call.Query("page");
    if (!text)
        return 1;
    // Refusing more than six digits before parsing keeps page * 10 far from int overflow; "0", or
    // a value above kMaxPage, is refused after parsing.
    if (text->empty() || text->size() > 6)
        return std::nullopt;
    int page = 0;
    for (char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        page = page * 10 + (c - '0');
    }
    if (page < 1 || page > kMaxPage)
        return std::nullopt;
    return page;
}

void PlacePage(api::PagePlace& place, int page, int perPage, std::int64_t total,
               const std::function<std::string(int)>& pageUrl) {
    // Page 2 of 20 rows skips 20, and 20 + 20 = 40: with a total of 41 there is a next page, with
    // a total of 40 there is none.
    const bool hasNext = PageOffset(page, perPage) + perPage < total;
    place.currentPage = page;
    place.perPage = perPage;
    place.total = total;
    place.prevPageUrl = page > 1 ? pageUrl(page - 1) : std::string();
    place.nextPageUrl = hasNext ? pageUrl(page + 1) : std::string();
}

}  // namespace kelvari::service
