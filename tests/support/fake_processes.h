#pragma once
// A made-up process table and launcher for tests of the copy count and the update hand-over.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/processes.h"

namespace kelvari::testing {

class FakeProcesses : public platform::ProcessLayer {
public:
    std::optional<std::vector<platform::ProcessEntry>> Snapshot() override {
        if (failSnapshot)
            return std::nullopt;
        return entries;
    }
    std::optional<std::string> ModulePath(int id) override {
        auto it = paths.find(id);
        if (it == paths.end())
            return std::nullopt;
        return it->second;
    }
    bool LaunchElevated(const std::string& file, const std::string& parameters) override {
        launches.emplace_back(file, parameters);
        return launchSucceeds;
    }

    // A process with that executable name; path nullopt: its path cannot be read.
    void Add(int id, std::string name, std::optional<std::string> path) {
        entries.push_back({id, std::move(name)});
        if (path)
            paths[id] = *path;
    }

    bool failSnapshot = false;
    bool launchSucceeds = true;
    std::vector<platform::ProcessEntry> entries;
    std::map<int, std::string> paths;
    std::vector<std::pair<std::string, std::string>> launches;
};

}  // namespace kelvari::testing
