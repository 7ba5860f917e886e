#pragma once
// The one way an answer's JSON is written: compact, keys in sorted order (nlohmann's object
// order), and bytes that are not UTF-8 replaced rather than refused, so that one bad stored text
// cannot fail a whole list.

#include <string>

#include <nlohmann/json.hpp>

namespace kelvari::api {

inline std::string JsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelvari::api
