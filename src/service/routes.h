#pragma once
// The routes of the service, by subject, and what they share.

#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/data_folder.h"
#include "service/router.h"
#include "service/settings.h"
#include "service/store.h"

namespace kelvari::service {

// Counts failed guesses per client address so that a six-digit code cannot be tried through.
class GuessThrottle {
public:
    GuessThrottle(int limit, int windowSeconds) : limit_(limit), window_(windowSeconds) {}
    bool Allowed(const std::string& address, std::time_t now);
    void Failed(const std::string& address, std::time_t now);

private:
    struct Entry {
        std::time_t start = 0;
        int count = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    int limit_;
    int window_;
};

struct ServiceContext {
    Store& store;
    const ServiceSettings& settings;
    DataFolder data;
    GuessThrottle codeGuesses{20, 600};
    // Checked against when a login names no account, so that an unknown name takes as long
    // as a wrong password.
    std::string decoyHash;

    std::string ImageUrl(std::int64_t imageId) const;
    std::string Url(std::string_view pathAndQuery) const;  // publicRoot + path
};

// JSON text of a value, invalid UTF-8 replaced rather than refused.
std::string JsonText(const nlohmann::json& value);

// The account as login answers it.
nlohmann::json AccountJson(const User& user);

// The PNG of a payment order's QR code by the image id its order was given; "" when no order
// has that image.
std::string QrCodePicture(ServiceContext& context, std::int64_t imageId);

void AddAccountRoutes(Router& router, ServiceContext& context);
void AddProductRoutes(Router& router, ServiceContext& context);
void AddPaymentRoutes(Router& router, ServiceContext& context);
void AddAddressRoutes(Router& router, ServiceContext& context);
void AddParcelRoutes(Router& router, ServiceContext& context);

}  // namespace kelvari::service
