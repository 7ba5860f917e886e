#pragma once
// Read-only view of a JSON document, the way service responses are read: parse once, then walk
// members and array items and read fields without testing whether they exist. A missing member
// reads as empty text, 0 or false. Views taken with Member or Item keep the document alive, so
// the parent may go away first. Strings come back as UTF-8 (\u escapes decoded).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kelvari::api {

class JsonValue {
public:
    JsonValue() = default;

    // True when the text is one well-formed JSON document; the view then shows its root.
    // On failure the view is empty and LastError says why.
    bool Parse(std::string_view text);
    const std::string& LastError() const { return lastError_; }

    // The member of an object as a view of its own; a missing member gives an empty view.
    JsonValue Member(std::string_view key) const;
    // Number of elements of an array; 0 for anything else.
    std::size_t Size() const;
    // The element at index (from 0) of an array; out of range: an empty view.
    JsonValue Item(std::size_t index) const;

    // Field readers on an object. Text gives a string member as it is, a number member as its
    // JSON decimal text, true/false as those words, and nothing for an object or array.
    std::string Text(std::string_view key) const;
    // A number member converted toward zero and clamped to 32 bits; a string member read as the
    // number it starts with; true gives 1.
    int Integer(std::string_view key) const;
    double Number(std::string_view key) const;
    // true, a non-zero number, or the strings "true" and "1".
    bool Boolean(std::string_view key) const;

    // Whether the view shows a value at all (false for a missing member or a failed Parse).
    bool IsEmpty() const { return !node_; }

private:
    // The nlohmann node, sharing ownership of the whole parsed document.
    std::shared_ptr<const void> node_;
    std::string lastError_;
};

}  // namespace kelvari::api
