#include "service/routes.h"

namespace kelvari::service {

bool GuessThrottle::Allowed(const std::string& address, std::time_t now) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(address);
    if (it == entries_.end())
        return true;
    if (now - it->second.start >= window_) {
        entries_.erase(it);
        return true;
    }
    return it->second.count < limit_;
}

void GuessThrottle::Failed(const std::string& address, std::time_t now) {
    std::lock_guard lock(mutex_);
    // Old entries go first, so the table stays as small as the number of recent guessers.
    for (auto it = entries_.begin(); it != entries_.end();)
        it = now - it->second.start >= window_ ? entries_.erase(it) : std::next(it);
    Entry& entry = entries_[address];
    if (entry.count == 0)
        entry.start = now;
    ++entry.count;
}

std::string ServiceContext::Url(std::string_view pathAndQuery) const {
    return settings.publicRoot + std::string(pathAndQuery);
}

std::string ServiceContext::ImageUrl(std::int64_t imageId) const {
    return imageId > 0 ? Url("/v2/image/" + std::to_string(imageId)) : std::string();
}

std::string JsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json AccountJson(const User& user) {
    return {{"username", user.userName},
            {"email", user.email},
            {"qq", user.qq},
            {"imoney", static_cast<double>(user.balanceCents) / 100.0},
            {"commission", user.tier}};
}

}  // namespace kelvari::service
