#pragma once
// A scripted parcel service for the ordering workflow's tests: it records what it is asked and
// answers from the members a test sets. Parcel orders are accepted by default, one result per
// receiver with the waybill "W" + the receiver's phone, price 2.5 and order id 1000 + orderNo.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/parcel_records.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::parcel::fake {

// The answer the fake gives to an order request by default.
inline std::string AcceptAll(const std::vector<api::ParcelGroup>& groups) {
    nlohmann::json out = nlohmann::json::array();
    for (const api::ParcelGroup& g : groups)
        for (const api::ParcelReceiver& r : g.receivers)
            out.push_back({{"orderNo", r.row},
                           {"waybill", "W" + r.phone},
                           {"price", 2.5},
                           {"id", 1000 + r.row},
                           {"time", "2026-03-01 10:00:00"},
                           {"message", ""}});
    return out.dump();
}

class FakeParcelService : public ParcelService {
public:
    ServiceAnswer companies{true, "[]"};
    ServiceAnswer addresses{true, "[]"};
    ServiceAnswer addressCommand{true, "41"};  // create, update and delete
    ServiceAnswer parcels{true, "{}"};
    ServiceAnswer cancel{true, "88.5"};
    ServiceAnswer records{true, "{}"};
    // Answers an order request; by default AcceptAll.
    std::function<ServiceAnswer(const std::vector<api::ParcelGroup>&)> onCreateParcels;
    // Answer the order and consumption lists in place of `parcels` and `records` when set.
    std::function<ServiceAnswer(const OrderQuery&)> onListParcels;
    std::function<ServiceAnswer(const RecordQuery&)> onListConsume;

    std::vector<std::vector<api::ParcelGroup>> orderRequests;
    std::vector<SenderAddress> created, updated;
    std::vector<std::int64_t> deleted;
    std::vector<OrderQuery> orderQueries;
    std::vector<std::string> cancelled;
    std::vector<RecordQuery> recordQueries;
    double balance = 0;

    ServiceAnswer ListCompanies() override { return companies; }
    ServiceAnswer ListAddresses() override { return addresses; }
    ServiceAnswer CreateAddress(const SenderAddress& a) override {
        created.push_back(a);
        return addressCommand;
    }
    ServiceAnswer UpdateAddress(const SenderAddress& a) override {
        updated.push_back(a);
        return addressCommand;
    }
    ServiceAnswer DeleteAddress(std::int64_t id) override {
        deleted.push_back(id);
        return addressCommand;
    }
    ServiceAnswer CreateParcels(const std::vector<api::ParcelGroup>& groups) override {
        orderRequests.push_back(groups);
        if (onCreateParcels)
            return onCreateParcels(groups);
        return {true, AcceptAll(groups)};
    }
    ServiceAnswer ListParcels(const OrderQuery& q) override {
        orderQueries.push_back(q);
        return onListParcels ? onListParcels(q) : parcels;
    }
    ServiceAnswer CancelParcel(std::string_view waybill) override {
        cancelled.emplace_back(waybill);
        return cancel;
    }
    ServiceAnswer ListConsume(const RecordQuery& q) override {
        recordQueries.push_back(q);
        return onListConsume ? onListConsume(q) : records;
    }
    double Balance() const override { return balance; }
    void SetBalance(double value) override { balance = value; }

    // Receivers of one request, over all its groups.
    static std::size_t ReceiverCount(const std::vector<api::ParcelGroup>& groups) {
        std::size_t n = 0;
        for (const api::ParcelGroup& g : groups)
            n += g.receivers.size();
        return n;
    }
};

}  // namespace kelvari::parcel::fake
