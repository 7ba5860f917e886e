/*
 * Backs JsonValue with a parsed nlohmann document held behind a type-erased shared pointer. Parse
 * bounds the nesting, parses, and strips quoted input from the error text. Member and Item return
 * views that share ownership of the whole document while pointing at one node. Each field reader
 * finds a member and converts whatever type it holds, falling back to empty, 0 or false.
 */
#include "core/api/json_value.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text/number_format.h"

namespace kelvari::api {
namespace {

using Json = nlohmann::json;

const Json* NodeOf(const std::shared_ptr<const void>& node) {
    return static_cast<const Json*>(node.get());
}

// Null for an empty view, a non-object or a missing key; every field reader's default starts from
// that null.
const Json* MemberOf(const std::shared_ptr<const void>& node, std::string_view key) {
    const Json* json = NodeOf(node);
    if (!json || !json->is_object())
        return nullptr;
    auto it = json->find(key);
    return it == json->end() ? nullptr : &*it;
}

// Clamps before casting, since casting an out-of-range double to int is undefined: NaN reads 0,
// -3.9 reads -3, and 1e20 or infinity reads INT_MAX.
int ClampToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// How deep objects and arrays may nest in an answer; the service's go three or four deep.
constexpr int kMaxDepth = 64;

// Whether objects and arrays nest deeper than the bound anywhere in the text (strings skipped).
bool NestsTooDeep(std::string_view text) {
    // Counts brackets before parsing, so deep input such as 100 nested '[' is refused without the
    // parser recursing into it; closers only count down and are not matched against openers.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

bool JsonValue::Parse(std::string_view text) {
    // Cleared first so that a failed Parse leaves an empty view and only the new error.
    node_.reset();
    lastError_.clear();
    if (NestsTooDeep(text)) {
        lastError_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    auto document = std::make_shared<Json>();
    try {
        *document = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // The parser quotes the text it last read, which may be a name or an address; the
        // message keeps where and why.
        lastError_ = e.what();
        // The marker is 14 characters long. For a message like "...; last read: 'abc';
        // expected..." the erase runs from the marker's ';' through the closing quote, leaving
        // "...; expected...". With no closing "';" everything from the marker on is dropped.
        const std::size_t quoted = lastError_.find("; last read: '");
        if (quoted != std::string::npos) {
            const std::size_t close = lastError_.find("';", quoted + 14);
            lastError_.erase(quoted,
                             close == std::string::npos ? std::string::npos : close + 1 - quoted);
        }
        return false;
    }
    // The aliasing constructor: the pointer owns the document and points at its root, stored as
    // void so the header needs no nlohmann type.
    node_ = std::shared_ptr<const void>(document, document.get());
    return true;
}

JsonValue JsonValue::Member(std::string_view key) const {
    JsonValue view;
    if (const Json* member = MemberOf(node_, key))
        view.node_ = std::shared_ptr<const void>(node_, member);
    return view;
}

std::size_t JsonValue::Size() const {
    const Json* json = NodeOf(node_);
    return json && json->is_array() ? json->size() : 0;
}

JsonValue JsonValue::Item(std::size_t index) const {
    JsonValue view;
    const Json* json = NodeOf(node_);
    if (json && json->is_array() && index < json->size())
        view.node_ = std::shared_ptr<const void>(node_, &(*json)[index]);
    return view;
}

std::string JsonValue::Text(std::string_view key) const {
    const Json* member = MemberOf(node_, key);
    if (!member || member->is_null())
        return {};
    if (member->is_string())
        return member->get_ref<const std::string&>();
    // Numbers and true/false as their text; an object or array is no text.
    if (member->is_object() || member->is_array())
        return {};
    return member->dump();
}

int JsonValue::Integer(std::string_view key) const {
    const Json* member = MemberOf(node_, key);
    if (!member)
        return 0;
    if (member->is_number_integer()) {
        // Unsigned is tested first: a value above INT64_MAX, such as 2^63, would wrap if read as
        // int64, while here it clamps to INT_MAX.
        if (member->is_number_unsigned()) {
            auto value = member->get<std::uint64_t>();
            return value > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(value);
        }
        auto value = member->get<std::int64_t>();
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (value < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return static_cast<int>(value);
    }
    if (member->is_number_float())
        return ClampToInt(member->get<double>());
    if (member->is_boolean())
        return member->get<bool>() ? 1 : 0;
    if (member->is_string())
        return text::LeadingInteger(member->get_ref<const std::string&>());
    return 0;
}

double JsonValue::Number(std::string_view key) const {
    const Json* member = MemberOf(node_, key);
    if (!member)
        return 0;
    if (member->is_number())
        return member->get<double>();
    if (member->is_boolean())
        return member->get<bool>() ? 1 : 0;
    if (member->is_string())
        return text::LeadingNumber(member->get_ref<const std::string&>());
    return 0;
}

bool JsonValue::Boolean(std::string_view key) const {
    const Json* member = MemberOf(node_, key);
    if (!member)
        return false;
    if (member->is_boolean())
        return member->get<bool>();
    if (member->is_number())
        return member->get<double>() != 0;
    if (member->is_string()) {
        const auto& s = member->get_ref<const std::string&>();
        // Only these exact spellings count; "TRUE" or "yes" read false.
        return s == "true" || s == "1";
    }
    return false;
}

}  // namespace kelvari::api
