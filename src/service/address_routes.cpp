// The sender address book: list, add, change and delete the account's own addresses, checked by
// the same rules as the client's address form.
#include "core/address/contact_validation.h"
#include "core/api/parcel_protocol.h"
#include "service/field_limits.h"
#include "service/routes.h"

namespace kelvari::service {
namespace {

// The address of the request's fields, trimmed; the form's message when a rule fails.
std::optional<StoredSender> CheckedAddress(const Call& call, std::string& message) {
    // Maps the request's field names (linkman, zipcode) onto the client form's fields so the
    // server applies the client's rules.
    parcel::SenderFormFields typed{call.Field("linkman"), call.Field("address"),
                                   call.Field("phone"), call.Field("zipcode")};
    // A non-empty message means a rule failed; the message goes back to the client as it is.
    parcel::SenderFormCheck check = parcel::ValidateSenderForm(typed);
    if (!check.message.empty()) {
        message = check.message;
        return std::nullopt;
    }
    // The checked fields come back trimmed, so the length limits below apply to the trimmed text.
    const parcel::SenderFormFields& f = check.fields;
    // Each field is limited on its own to kMaxContactBytes bytes, counted as UTF-8 bytes rather
    // than characters.
    if (f.contact.size() > kMaxContactBytes || f.address.size() > kMaxContactBytes ||
        f.phone.size() > kMaxContactBytes || f.postcode.size() > kMaxContactBytes) {
        message = "发货信息过长";
        return std::nullopt;
    }
    // The id stays 0 here: AddAddress gets its id from the store, and UpdateAddress sets it from
    // the path.
    return StoredSender{0, f.contact, f.phone, f.address, f.postcode};
}

Reply ListAddresses(ServiceContext& ctx, Call& call) {
    std::vector<api::SenderAddress> out;
    // Only the calling account's addresses are listed, and each is copied into the API's address
    // shape.
    for (const StoredSender& a : ctx.stores.senders.Addresses(call.user->id))
        out.push_back({a.id, a.linkman, a.phone, a.address, a.zipcode});
    return Reply::Json(200, api::WriteSenderAddresses(out));
}

Reply AddAddress(ServiceContext& ctx, Call& call) {
    std::string message;
    auto address = CheckedAddress(call, message);
    // Rule failures are 422 with the form's message; 500 is kept for a store that returns no id.
    if (!address)
        return Reply::Text(422, message);
    auto id = ctx.stores.senders.AddAddress(call.user->id, *address, call.now);
    if (!id)
        return Reply::Text(500, "添加失败，请稍后重试");
    return Reply::Text(201, api::WriteAddressId(*id));
}

Reply UpdateAddress(ServiceContext& ctx, Call& call) {
    auto id = PathId(call);
    std::string message;
    // The body is checked before the id, so a bad body gives 422 even when the path id is
    // unusable.
    auto address = CheckedAddress(call, message);
    if (!address)
        return Reply::Text(422, message);
    address->id = id.value_or(0);
    // A missing path id and an update the store refuses give the same 404.
    if (!id || !ctx.stores.senders.UpdateAddress(call.user->id, *address))
        return Reply::Text(404, "地址不存在");
    return Reply::Text(201, "修改成功");
}

Reply DeleteAddress(ServiceContext& ctx, Call& call) {
    auto id = PathId(call);
    if (!id || !ctx.stores.senders.DeleteAddress(call.user->id, *id))
        return Reply::Text(404, "地址不存在");
    // Success is a 204 with an empty body.
    return Reply::Text(204, {});
}

}  // namespace

void AddAddressRoutes(Router& router, ServiceContext& ctx) {
    // Wraps each handler so it receives the shared service context along with the call.
    auto bind = [&ctx](ContextRoute route) { return WithContext(ctx, route); };
    const RouteSpec session{Access::Session};
    const RouteSpec signedSession{Access::Session, Fields::Required};
    router.Get("/v2/address", session, bind(ListAddresses));
    router.Post("/v2/address", signedSession, bind(AddAddress));
    // The captured digits in the path are the address id.
    router.Put(R"(/v2/address/(\d+))", signedSession, bind(UpdateAddress));
    router.Delete(R"(/v2/address/(\d+))", session, bind(DeleteAddress));
}

}  // namespace kelvari::service
