/*
 * Implements TextMap as a vector of key and escaped-value pairs searched in order, so lookups are
 * linear and keys keep their insertion order. Setters escape or format a value and go through
 * SetRaw. The Get readings unescape or parse a value, and the Take readings do the same and then
 * erase the entry.
 */
#include "core/app/text_map.h"

#include "core/text/number_format.h"
#include "core/text/replace.h"

namespace kelvari::app {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kEscapedLineBreak = "{\\r\\n}";

bool BooleanOf(std::string_view value) {
    // Any other text counts as true, so "no" or "FALSE" reads true.
    return value != "false" && value != "0";
}

}  // namespace

std::string TextMap::Escape(std::string_view text) {
    std::string out(text);
    // Only a CR LF pair becomes {\r\n}; a lone CR or LF is kept as it is.
    text::ReplaceAll(out, kLineBreak, kEscapedLineBreak);
    return out;
}

std::string TextMap::Unescape(std::string_view text) {
    std::string out(text);
    text::ReplaceAll(out, kEscapedLineBreak, kLineBreak);
    return out;
}

const std::string* TextMap::Find(std::string_view key) const {
    for (const Entry& e : entries_)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

void TextMap::SetRaw(std::string_view key, std::string_view escapedValue) {
    for (Entry& e : entries_) {
        if (e.first == key) {
            // The first matching entry is replaced and keeps its position in the order.
            e.second = escapedValue;
            return;
        }
    }
    entries_.emplace_back(std::string(key), std::string(escapedValue));
}

bool TextMap::SetInteger(std::string_view key, int value) {
    SetRaw(key, std::to_string(value));
    return true;
}

bool TextMap::SetNumber(std::string_view key, double value) {
    SetRaw(key, text::NumberText(value));
    return true;
}

bool TextMap::SetBoolean(std::string_view key, bool value) {
    SetRaw(key, value ? "true" : "false");
    return true;
}

bool TextMap::SetText(std::string_view key, std::string_view value) {
    SetRaw(key, Escape(value));
    return true;
}

int TextMap::GetInteger(std::string_view key, int fallback) const {
    const std::string* v = Find(key);
    return v && !v->empty() ? text::LeadingInteger(*v) : fallback;
}

double TextMap::GetNumber(std::string_view key, double fallback) const {
    const std::string* v = Find(key);
    return v && !v->empty() ? text::LeadingNumber(*v) : fallback;
}

bool TextMap::GetBoolean(std::string_view key, bool fallback) const {
    const std::string* v = Find(key);
    return v && !v->empty() ? BooleanOf(*v) : fallback;
}

std::string TextMap::GetText(std::string_view key, std::string_view fallback) const {
    const std::string* v = Find(key);
    // Unlike the other readings, a present but empty value is returned as "" rather than as the
    // fallback.
    return v ? Unescape(*v) : std::string(fallback);
}

std::string TextMap::TakeText(std::string_view key, std::string_view fallback) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            std::string value = Unescape(it->second);
            entries_.erase(it);
            return value;
        }
    }
    return std::string(fallback);
}

int TextMap::TakeInteger(std::string_view key, int fallback) {
    // The Contains check is needed because TakeText without a fallback also returns "" for a
    // missing key; an empty stored value is still removed but yields the fallback.
    if (!Contains(key))
        return fallback;
    std::string v = TakeText(key);
    return v.empty() ? fallback : text::LeadingInteger(v);
}

double TextMap::TakeNumber(std::string_view key, double fallback) {
    if (!Contains(key))
        return fallback;
    std::string v = TakeText(key);
    return v.empty() ? fallback : text::LeadingNumber(v);
}

bool TextMap::TakeBoolean(std::string_view key, bool fallback) {
    if (!Contains(key))
        return fallback;
    std::string v = TakeText(key);
    return v.empty() ? fallback : BooleanOf(v);
}

bool TextMap::Remove(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t TextMap::Keys(std::vector<std::string>& out) const {
    // out is cleared first, so the return value is the key count, not a running total.
    out.clear();
    for (const Entry& e : entries_)
        out.push_back(e.first);
    return out.size();
}

std::string TextMap::Serialise() const {
    std::string out;
    for (const Entry& e : entries_) {
        out += e.first;
        out += '=';
        // Values are written in their escaped form, so each entry stays on one line.
        out += e.second;
        out += kLineBreak;
    }
    return out;
}

}  // namespace kelvari::app
