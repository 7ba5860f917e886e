#pragma once
// What the product shows its users: the agents' branding, the notices and the releases.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/database.h"

namespace kelvari::service {

struct Agent {
    std::int64_t id = 0;
    std::string name;
    std::string url;
    std::string qq;
    std::int64_t logoImage = 0;  // 0: none
    std::int64_t iconImage = 0;
    bool isDefault = false;
};

struct StoredNotice {
    std::string message;
    std::string description;
};

struct Release {
    std::string version;
    std::string package;
    std::string notes;
    std::time_t publishedAt = 0;
};

class ProductStore : SqlStore {
public:
    explicit ProductStore(Database& database) : SqlStore(database) {}

    // By name: inserted or updated. A default agent makes every other agent not the default.
    bool SaveAgent(const Agent& agent);
    std::optional<Agent> AgentByName(std::string_view name);
    std::optional<Agent> DefaultAgent();

    // Notices for a product and an agent: those for everyone and those for that agent.
    bool AddNotice(std::string_view product, std::string_view agent, const StoredNotice& notice,
                   std::time_t now);
    std::vector<StoredNotice> Notices(std::string_view product, std::string_view agent);

    // By product and version: inserted or replaced.
    bool SaveRelease(std::string_view product, const Release& release);
    std::vector<Release> Releases(std::string_view product);  // newest first
};

}  // namespace kelvari::service
