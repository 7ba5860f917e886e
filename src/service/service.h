#pragma once
// The stand-in service: the store, the routes and the HTTP server on one listening address.
//
//   Service service(settings);
//   if (!service.Open(error) || !service.Bind(error)) fail(error);
//   std::cout << "listening on " << service.BaseUrl() << std::endl;
//   service.Run();  // until Stop()

#include <memory>
#include <string>

#include "service/settings.h"

namespace kelvari::service {

class Service {
public:
    explicit Service(ServiceSettings settings);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Opens the database and the data folder, and seeds the demo world when asked and empty.
    bool Open(std::string& error);
    // Binds the listening address (port 0: a free port).
    bool Bind(std::string& error);
    // "http://host:port/v2".
    std::string BaseUrl() const;
    int Port() const;
    // Serves until Stop(); false when serving could not start.
    bool Run();
    void Stop();

    const ServiceSettings& Settings() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelvari::service
