#pragma once
// What the order tab, the consumption page and their table exports work with, handed to them by
// the application shell. All of them outlive the windows.

#include <memory>

namespace kelvari::api {
class ApiClient;
}
namespace kelvari::app {
class ConfigStore;
class LogWriter;
}  // namespace kelvari::app
namespace kelvari::parcel {
class ParcelService;
}

namespace kelvari::desktop {

class FileChooser;
class JobRunner;
class Prompts;

struct OrderServices {
    // Orders, queries and cancellations go through it.
    std::shared_ptr<parcel::ParcelService> parcels;
    // The account logged in, whose choices are remembered.
    const api::ApiClient& api;
    // Where the choices of each account are remembered.
    app::ConfigStore& config;
    app::LogWriter& log;
    Prompts& prompts;
    FileChooser& files;
    JobRunner& jobs;
};

}  // namespace kelvari::desktop
