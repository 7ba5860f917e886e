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

    ServiceAnswer ListCompanies() override;
    ServiceAnswer ListAddresses() override;
    ServiceAnswer CreateAddress(const SenderAddress& address) override;
    ServiceAnswer UpdateAddress(const SenderAddress& address) override;
    ServiceAnswer DeleteAddress(std::int64_t id) override;
    ServiceAnswer CreateParcels(const std::vector<api::ParcelGroup>& groups) override;
    ServiceAnswer ListParcels(const OrderQuery& query) override;
    ServiceAnswer CancelParcel(std::string_view waybill) override;
    ServiceAnswer ListConsume(const RecordQuery& query) override;
    double Balance() const override;
    void SetBalance(double balance) override;

private:
    api::ApiClient& client_;
};

}  // namespace kelvari::parcel
