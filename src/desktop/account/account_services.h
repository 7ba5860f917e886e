#pragma once
// What the account windows work with, handed to them by the application shell: the client that
// talks to the service, the reseller's branding, the message boxes and the job runner. All of
// them outlive the windows.

namespace kelvari::api {
class ApiClient;
}
namespace kelvari::startup {
class AgentRecord;
}

namespace kelvari::desktop {

class JobRunner;
class Prompts;

struct AccountServices {
    api::ApiClient& api;
    const startup::AgentRecord& agent;
    Prompts& prompts;
    JobRunner& jobs;
};

}  // namespace kelvari::desktop
