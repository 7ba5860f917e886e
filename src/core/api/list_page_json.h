#pragma once
// The JSON of a list page, for the protocol modules that answer with one: the items under
// "data", and where the page stands (current_page, per_page, total, prev_page_url,
// next_page_url). current_page and total are written only when known.

#include <string>
#include <string_view>
#include <utility>

#include "core/api/answer.h"
#include "core/api/json_text.h"
#include "core/api/json_value.h"
#include "core/api/parcel_records.h"

namespace kelvari::api {

template <class T, class ReadItem>
Answer<ListPage<T>> ReadPage(std::string_view text, ReadItem readItem) {
    JsonValue json;
    if (!json.Parse(text))
        return Answer<ListPage<T>>::Unreadable(json.LastError(), text);
    ListPage<T> page;
    if (!json.Member("current_page").IsEmpty())
        page.currentPage = json.Integer("current_page");
    page.perPage = json.Integer("per_page");
    if (!json.Member("total").IsEmpty())
        page.total = static_cast<std::int64_t>(json.Number("total"));
    page.prevPageUrl = json.Text("prev_page_url");
    page.nextPageUrl = json.Text("next_page_url");
    const JsonValue data = json.Member("data");
    const std::size_t count = data.Size();
    page.data.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        page.data.push_back(readItem(data.Item(i)));
    return page;
}

template <class T, class WriteItem>
std::string WritePage(const ListPage<T>& page, WriteItem writeItem) {
    nlohmann::json data = nlohmann::json::array();
    for (const T& item : page.data)
        data.push_back(writeItem(item));
    nlohmann::json out = {{"data", std::move(data)},
                          {"per_page", page.perPage},
                          {"prev_page_url", page.prevPageUrl},
                          {"next_page_url", page.nextPageUrl}};
    if (page.currentPage)
        out["current_page"] = *page.currentPage;
    if (page.total)
        out["total"] = *page.total;
    return JsonText(out);
}

}  // namespace kelvari::api
