// Service answers of any shape, read the way the operations read them.
#include "core/api/json_value.h"
#include "fuzz_support.h"

namespace {

// Member names tried on every value, whether or not the parsed value holds them, so both found and
// missing lookups run.
constexpr std::string_view kKeys[] = {"data",  "message", "id",     "waybill", "price",
                                      "time",  "name",    "imoney", "status",  "next_page_url",
                                      "title", "money",   "type",   "orderNo", "current_page"};

void Walk(const kelvari::api::JsonValue& value, int depth) {
    // Nesting deeper than 6 stops the walk, which bounds the recursion on deeply nested input.
    if (depth > 6)
        return;
    for (std::string_view key : kKeys) {
        value.Text(key);
        value.Integer(key);
        value.Number(key);
        value.Boolean(key);
        const kelvari::api::JsonValue member = value.Member(key);
        if (!member.IsEmpty())
            Walk(member, depth + 1);
    }
    const std::size_t n = value.Size();
    // At most 16 items of each array are walked, so wide arrays stay cheap.
    for (std::size_t i = 0; i < n && i < 16; ++i)
        Walk(value.Item(i), depth + 1);
    // Asks for the index one past the last item.
    value.Item(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelvari::api::JsonValue root;
    // Parse's result is not checked: the walk runs on root whether or not parsing succeeded.
    root.Parse(kelvari::fuzz::AsText(data, size));
    Walk(root, 0);
    return 0;
}
