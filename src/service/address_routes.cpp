// The sender address book: list, add, change and delete the account's own addresses, checked by
// the same rules as the client's address form.
#include "core/address/contact_validation.h"
#include "service/parcel_store.h"
#include "service/routes.h"

namespace kelvari::service {
namespace {

// Longest accepted text of a field, in bytes (about 80 Chinese characters).
constexpr std::size_t kMaxFieldBytes = 240;

std::optional<std::int64_t> AddressId(const Call& call) {
    if (call.match.empty() || call.match[0].empty() || call.match[0].size() > 18)
        return std::nullopt;
    return std::stoll(call.match[0]);
}

// The address of the request's fields, trimmed; the form's message when a rule fails.
std::optional<SenderAddress> CheckedAddress(const Call& call, std::string& message) {
    parcel::SenderFormFields typed{call.Field("linkman"), call.Field("address"),
                                   call.Field("phone"), call.Field("zipcode")};
    parcel::SenderFormCheck check = parcel::ValidateSenderForm(typed);
    if (!check.message.empty()) {
        message = check.message;
        return std::nullopt;
    }
    const parcel::SenderFormFields& f = check.fields;
    if (f.contact.size() > kMaxFieldBytes || f.address.size() > kMaxFieldBytes ||
        f.phone.size() > kMaxFieldBytes || f.postcode.size() > kMaxFieldBytes) {
        message = "发货信息过长";
        return std::nullopt;
    }
    return SenderAddress{0, f.contact, f.phone, f.address, f.postcode};
}

Reply ListAddresses(ServiceContext& ctx, Call& call) {
    nlohmann::json out = nlohmann::json::array();
    for (const SenderAddress& a : ParcelStore(ctx.store).Addresses(call.user->id)) {
        out.push_back({{"id", a.id},
                       {"linkman", a.linkman},
                       {"phone", a.phone},
                       {"address", a.address},
                       {"zipcode", a.zipcode}});
    }
    return Reply::Json(200, JsonText(out));
}

Reply AddAddress(ServiceContext& ctx, Call& call) {
    std::string message;
    auto address = CheckedAddress(call, message);
    if (!address)
        return Reply::Text(422, message);
    auto id = ParcelStore(ctx.store).AddAddress(call.user->id, *address, call.now);
    if (!id)
        return Reply::Text(500, "添加失败，请稍后重试");
    return Reply::Text(201, std::to_string(*id));
}

Reply UpdateAddress(ServiceContext& ctx, Call& call) {
    auto id = AddressId(call);
    std::string message;
    auto address = CheckedAddress(call, message);
    if (!address)
        return Reply::Text(422, message);
    address->id = id.value_or(0);
    if (!id || !ParcelStore(ctx.store).UpdateAddress(call.user->id, *address))
        return Reply::Text(404, "地址不存在");
    return Reply::Text(201, "修改成功");
}

Reply DeleteAddress(ServiceContext& ctx, Call& call) {
    auto id = AddressId(call);
    if (!id || !ParcelStore(ctx.store).DeleteAddress(call.user->id, *id))
        return Reply::Text(404, "地址不存在");
    return Reply::Text(204, {});
}

}  // namespace

void AddAddressRoutes(Router& router, ServiceContext& ctx) {
    auto bind = [&ctx](Reply (*route)(ServiceContext&, Call&)) {
        return [&ctx, route](Call& call) { return route(ctx, call); };
    };
    const RouteSpec session{Access::Session};
    const RouteSpec signedSession{Access::Session, Fields::Required};
    router.Get("/v2/address", session, bind(ListAddresses));
    router.Post("/v2/address", signedSession, bind(AddAddress));
    router.Put(R"(/v2/address/(\d+))", signedSession, bind(UpdateAddress));
    router.Delete(R"(/v2/address/(\d+))", session, bind(DeleteAddress));
}

}  // namespace kelvari::service
