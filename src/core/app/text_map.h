#pragma once
// An ordered map of text keys to text values: one section of Config.ini, and the stored login
// and update records. Values are kept escaped: a CR LF inside a value is stored as the six
// characters {\r\n}, so that every entry fits on one line of the file.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvari::app {

class TextMap {
public:
    // Setting an existing key replaces its value in place; a new key is appended. All true.
    bool SetInteger(std::string_view key, int value);
    bool SetNumber(std::string_view key, double value);
    bool SetBoolean(std::string_view key, bool value);
    bool SetText(std::string_view key, std::string_view value);

    // Readings fall back to the default when the key is missing; the integer, number and Boolean
    // readings also when the value is empty. A Boolean is false for exactly "false" or "0".
    int GetInteger(std::string_view key, int fallback = 0) const;
    double GetNumber(std::string_view key, double fallback = 0) const;
    bool GetBoolean(std::string_view key, bool fallback = false) const;
    std::string GetText(std::string_view key, std::string_view fallback = {}) const;

    // As the Get readings, and the entry is removed; a missing key changes nothing.
    int TakeInteger(std::string_view key, int fallback = 0);
    double TakeNumber(std::string_view key, double fallback = 0);
    bool TakeBoolean(std::string_view key, bool fallback = false);
    std::string TakeText(std::string_view key, std::string_view fallback = {});

    bool Remove(std::string_view key);
    std::size_t Keys(std::vector<std::string>& out) const;
    std::size_t Size() const { return entries_.size(); }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    // key "=" escaped value CR LF, for each entry in order; "" for an empty map.
    std::string Serialise() const;
    void Clear() { entries_.clear(); }

    static std::string Escape(std::string_view text);
    static std::string Unescape(std::string_view text);

    // Stores a value that is already in escaped form, as read from a file.
    void SetRaw(std::string_view key, std::string_view escapedValue);

    friend bool operator==(const TextMap&, const TextMap&) = default;

private:
    using Entry = std::pair<std::string, std::string>;
    const std::string* Find(std::string_view key) const;
    std::vector<Entry> entries_;
};

}  // namespace kelvari::app
