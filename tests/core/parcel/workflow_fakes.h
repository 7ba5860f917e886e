#pragma once
// A scripted parcel service for the ordering workflow's tests: it records what it is asked and
// answers from the members a test sets. Parcel orders are accepted by default, one result per
// receiver with the waybill "W" + the receiver's phone, price 2.5 and order id 1000 + orderNo.

#include <functional>
#include <string>
#include <vector>

#include "core/api/parcel_records.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::parcel::fake {

// The answer the fake gives to an order request by default.
inline std::vector<api::OrderResult> AcceptAll(const std::vector<api::ParcelGroup>& groups) {
    std::vector<api::OrderResult> out;
    for (const api::ParcelGroup& g : groups)
        for (const api::ParcelReceiver& r : g.receivers)
            out.push_back({r.row, "W" + r.phone, 2.5, 1000 + r.row, "2026-03-01 10:00:00", ""});
    return out;
}

class FakeParcelService : public ParcelService {
public:
    Answer<std::vector<api::CourierCompany>> companies{std::vector<api::CourierCompany>{}};
    Answer<std::vector<SenderAddress>> addresses{std::vector<SenderAddress>{}};
    Answer<std::int64_t> createdId{41};
    Answer<api::Done> addressCommand{api::Done{}};  // update and delete
    Answer<api::OrderPage> parcels{api::OrderPage{}};
    Answer<std::optional<double>> cancel{std::optional<double>(88.5)};
    Answer<api::RecordPage> records{api::RecordPage{}};
    // Answers an order request; by default AcceptAll.
    std::function<Answer<std::vector<api::OrderResult>>(const std::vector<api::ParcelGroup>&)>
        onCreateParcels;
    // Answer the order and consumption lists in place of `parcels` and `records` when set.
    std::function<Answer<api::OrderPage>(const OrderQuery&)> onListParcels;
    std::function<Answer<api::RecordPage>(const RecordQuery&)> onListConsume;

    std::vector<std::vector<api::ParcelGroup>> orderRequests;
    std::vector<std::string> requestIds;  // by the position of orderRequests
    std::vector<SenderAddress> created, updated;
    std::vector<std::int64_t> deleted;
    std::vector<OrderQuery> orderQueries;
    std::vector<std::string> cancelled;
    std::vector<RecordQuery> recordQueries;
    double balance = 0;

    Answer<std::vector<api::CourierCompany>> ListCompanies() override { return companies; }
    Answer<std::vector<SenderAddress>> ListAddresses() override { return addresses; }
    Answer<std::int64_t> CreateAddress(const SenderAddress& a) override {
        created.push_back(a);
        return createdId;
    }
    Answer<api::Done> UpdateAddress(const SenderAddress& a) override {
        updated.push_back(a);
        return addressCommand;
    }
    Answer<api::Done> DeleteAddress(std::int64_t id) override {
        deleted.push_back(id);
        return addressCommand;
    }
    Answer<std::vector<api::OrderResult>> CreateParcels(const std::vector<api::ParcelGroup>& groups,
                                                        std::string_view requestId) override {
        orderRequests.push_back(groups);
        requestIds.emplace_back(requestId);
        if (onCreateParcels)
            return onCreateParcels(groups);
        return AcceptAll(groups);
    }
    Answer<api::OrderPage> ListParcels(const OrderQuery& q) override {
        orderQueries.push_back(q);
        return onListParcels ? onListParcels(q) : parcels;
    }
    Answer<std::optional<double>> CancelParcel(std::string_view waybill) override {
        cancelled.emplace_back(waybill);
        return cancel;
    }
    Answer<api::RecordPage> ListConsume(const RecordQuery& q) override {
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
