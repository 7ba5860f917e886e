#pragma once
// Records of the parcel operations of ApiClient: one request group of a parcel order (a sender
// with its receivers), the order and consumption codes both ends use, and the two plain list
// requests (courier companies, sender addresses).

#include <cstdint>
#include <string>
#include <vector>

namespace kelvari::api {

// One receiver of a group, with the order-table row it came from (sent back as `orderNo`).
struct ParcelReceiver {
    std::string name;
    std::string phone;
    std::string address;
    std::string postcode;
    std::int32_t row = 0;

    friend bool operator==(const ParcelReceiver&, const ParcelReceiver&) = default;
};

// One sender's part of a parcel order request.
struct ParcelGroup {
    std::string senderName;
    std::string senderPhone;
    std::string senderAddress;
    std::string senderPostcode;
    std::string company;  // the company's identifier (`name` in the company list)
    std::string goods;
    std::int32_t weight = 1;
    std::vector<ParcelReceiver> receivers;

    friend bool operator==(const ParcelGroup&, const ParcelGroup&) = default;
};

// Receivers the service takes in one parcel order request.
inline constexpr int kMaxReceiversPerRequest = 100;

// Order status codes of the order list.
inline constexpr int kParcelOrdered = 0;
inline constexpr int kParcelShipped = 1;
inline constexpr int kParcelCancelled = 2;

// Consumption record types; the list's type filter takes 0 for all. A refund is the price of a
// cancelled order given back.
inline constexpr int kRecordAll = 0;
inline constexpr int kRecordTopUp = 1;
inline constexpr int kRecordCharge = 2;
inline constexpr int kRecordRefund = 3;

class ApiClient;

// GET "kelvari/company": true on 200, `text` the JSON array of companies (name, title, price,
// vip, svip); otherwise false with the message.
bool RequestCompanies(ApiClient& client, std::string& text);

// GET "address": true on 200, `text` the JSON array of the account's sender addresses (id,
// linkman, phone, address, zipcode); otherwise false with the message.
bool RequestAddresses(ApiClient& client, std::string& text);

}  // namespace kelvari::api
