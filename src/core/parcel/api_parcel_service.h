#pragma once
// The parcel workflow's service over the program's ApiClient: each call is the client's
// operation of the same purpose, and the balance is the one the client keeps for the account.

#include "core/parcel/parcel_service.h"

namespace kelvari::api {
class ApiClient;
}

namespace kelvari::parcel {

class ApiParcelService : public ParcelService {
public:
    explicit ApiParcelService(api::ApiClient& client) : client_(client) {}

    Answer<std::vector<api::CourierCompany>> ListCompanies() override;
    Answer<std::vector<SenderAddress>> ListAddresses() override;
    Answer<std::int64_t> CreateAddress(const SenderAddress& address) override;
    Answer<api::Done> UpdateAddress(const SenderAddress& address) override;
    Answer<api::Done> DeleteAddress(std::int64_t id) override;
    Answer<std::vector<api::OrderResult>> CreateParcels(const std::vector<api::ParcelGroup>& groups,
                                                        std::string_view requestId) override;
    bool RepeatsOrderRequests() const override;
    Answer<api::OrderPage> ListParcels(const OrderQuery& query) override;
    Answer<std::optional<double>> CancelParcel(std::string_view waybill) override;
    Answer<api::RecordPage> ListConsume(const RecordQuery& query) override;
    double Balance() const override;
    void SetBalance(double balance) override;

private:
    api::ApiClient& client_;
};

}  // namespace kelvari::parcel
