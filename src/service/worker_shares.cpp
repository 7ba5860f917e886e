/*
 * Admit either counts a job as running for its group or moves it into that group's queue. Finished
 * hands the freed place straight to the group's oldest queued job. A group's entry exists only
 * while something of it runs, and TakeQueued empties every group at once.
 */
#include "service/worker_shares.h"

namespace kelvari::service {

bool WorkerShares::Admit(const std::string& group, Job& job) {
    if (!Counts(group))
        return true;
    std::lock_guard lock(mutex_);
    Share& share = shares_[group];
    if (share.running >= share_) {
        share.queued.push_back(std::move(job));
        return false;
    }
    ++share.running;
    return true;
}

WorkerShares::Job WorkerShares::Finished(const std::string& group) {
    std::lock_guard lock(mutex_);
    auto it = shares_.find(group);
    if (it == shares_.end())
        return {};
    if (!it->second.queued.empty()) {
        Job next = std::move(it->second.queued.front());
        it->second.queued.pop_front();
        return next;
    }
    // A handed-over job keeps the running count. Only when no job waits does the count drop, and
    // the group's entry is removed at zero.
    if (--it->second.running <= 0)
        shares_.erase(it);
    return {};
}

std::map<std::string, std::deque<WorkerShares::Job>> WorkerShares::TakeQueued() {
    std::map<std::string, std::deque<Job>> queued;
    std::lock_guard lock(mutex_);
    for (auto& [group, share] : shares_)
        queued[group] = std::move(share.queued);
    shares_.clear();
    return queued;
}

}  // namespace kelvari::service
