#pragma once
// A kelvari-service started for a test: its own executable from $KELVARI_BUILD_DIR, a free
// loopback port, and a fresh temporary folder for the database, the data folder and the
// outbox. The constructor waits (a bounded time) for the service's first line, which names
// its address; the destructor stops the process and reaps it.
//
//   ServiceProcess service({.demo = true});
//   ASSERT_TRUE(service.Started()) << service.Error();
//   api::ApiClient client(nullptr, service.BaseUrl());
//   service.Admin({"add-user", "--name", "alice01", "--email", ...}, "alice123\n");
//
// Test programs that use it need the executable built first: add
// add_dependencies(<test target> kelvari-service) to the test folder's CMakeLists.txt.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace kelvari::testing {

struct ServiceProcessOptions {
    bool demo = false;
    // Password hashing cost; kept low so that tests that register and log in stay fast (the
    // service's default is its production cost).
    int passwordIterations = 1000;
    // Further arguments for the service, e.g. {"--max-body", "4096"}.
    std::vector<std::string> extraArguments;
    // How long to wait for the first line.
    int startSeconds = 10;
};

struct AdminResult {
    int exitCode = -1;   // -1: it could not be run or did not end in time
    std::string output;  // standard output and standard error together
};

class ServiceProcess {
public:
    explicit ServiceProcess(ServiceProcessOptions options = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Whether the service printed its address; Error() says why not.
    bool Started() const { return !baseUrl_.empty(); }
    const std::string& Error() const { return error_; }

    // "http://127.0.0.1:PORT/v2", and the same without "/v2".
    const std::string& BaseUrl() const { return baseUrl_; }
    std::string Root() const;
    // Every line the service printed on standard output when it started.
    const std::string& Banner() const { return banner_; }

    std::string DatabasePath() const;
    std::string DataFolder() const;
    std::string OutboxFolder() const;
    // The public key that signs the plugin catalogue, as hex (what KELVARI_PLUGIN_KEY takes).
    std::string PluginKey() const;
    // The request log the service writes to standard error (for failure messages).
    std::string Log() const;
    // The mail files in the outbox, oldest first (by name).
    std::vector<std::string> OutboxFiles() const;

    // Runs `kelvari-service admin <args> --db ... --data ...` on the same database (bounded in
    // time), with `input` on its standard input.
    AdminResult Admin(const std::vector<std::string>& args, std::string_view input = {}) const;

    // Ends the process (SIGTERM, then SIGKILL when it does not end within two seconds).
    void Stop();
    // Ends the process at once (SIGKILL, no chance to finish anything) and reaps it.
    void Kill();
    // Stops and starts again on the same folders (a new port); false when it does not come up.
    bool Restart();

    // $KELVARI_BUILD_DIR/src/service/kelvari-service.
    static std::string ExecutablePath();

private:
    void Start();

    ServiceProcessOptions options_;
    std::unique_ptr<TempDir> folder_;
    pid_t pid_ = -1;
    std::string baseUrl_;
    std::string banner_;
    std::string error_;
};

}  // namespace kelvari::testing
