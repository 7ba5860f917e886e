#pragma once
// The steps that built the service's tables, oldest first: step i brings a database from
// version i to i + 1. A database records its version in user_version; new steps are appended
// and old ones never change.

#include <span>
#include <string_view>

namespace kelvari::service {

std::span<const std::string_view> Migrations();

}  // namespace kelvari::service
