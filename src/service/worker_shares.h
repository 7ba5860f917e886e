#pragma once
// How the front shares its workers between client addresses: each address group has at most
// `share` jobs running at once; its further jobs wait in a queue of their own, in order, until
// one of its running jobs ends. Jobs of the empty group (requests through the trusted proxy),
// and every job when the share is 0, run at once and are not counted.
//
//   if (shares.Admit(group, job)) run(job);      // else it was queued
//   ... when a counted job ends:
//   if (auto next = shares.Finished(group)) run(next);

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kelvari::service {

class WorkerShares {
public:
    using Job = std::function<void()>;

    explicit WorkerShares(int share) : share_(share) {}

    // Whether jobs of `group` are counted (and Finished must be called when one ends).
    bool Counts(const std::string& group) const { return !group.empty() && share_ > 0; }
    // True: run `job` now. False: it was taken into the group's queue.
    bool Admit(const std::string& group, Job& job);
    // A counted job of `group` ended: the group's next queued job, to run now in its place;
    // empty when none waits.
    Job Finished(const std::string& group);
    // Takes every queued job out (the caller lets them go outside any lock it holds).
    std::map<std::string, std::deque<Job>> TakeQueued();

private:
    struct Share {
        int running = 0;
        std::deque<Job> queued;
    };
    const int share_;
    std::mutex mutex_;
    std::map<std::string, Share> shares_;
};

}  // namespace kelvari::service
