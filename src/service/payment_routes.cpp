// Payments: a top-up order with its QR code, the stand-in's pay page, and the recharge that
// turns a paid order's trade number into balance.
#include <cstdint>

#include "core/api/product_protocol.h"
#include "core/text/date_time.h"
#include "service/catalog.h"
#include "service/field_limits.h"
#include "service/pictures.h"
#include "service/routes.h"
#include "service/secrets.h"

namespace kelvari::service {
namespace {

constexpr int kTopUpType = 4;
constexpr std::int64_t kMaxTopUpYuan = 50000;

// Accepts 1 to 12 ASCII digits only, so there is no sign, space or overflow: the largest value,
// 999999999999, fits easily in 64 bits.
bool ParseWhole(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 12)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Up to 19 digits cannot overflow the unsigned accumulator (at most about 1e19, below 1.8e19); the
// INT64_MAX check then rejects values like 9999999999999999999 that don't fit a signed id.
bool ParseOrderId(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 19)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

// 19 digits: the local time to the second and five random digits; fits a signed 64-bit integer.
std::int64_t NewOrderId(std::time_t now) {
    std::string digits = RandomDigits(5);
    // An empty result yields id 0, which CreateOrder treats as a failed attempt.
    if (digits.empty())
        return 0;
    std::string text =
        text::FormatDateTime(text::LocalDateTime(now), "yyyyMMddHHmmss") + digits.substr(0, 5);
    return std::stoll(text);
}

Reply CreateOrder(ServiceContext& ctx, Call& call) {
    std::int64_t type = 0;
    std::int64_t period = 0;
    std::int64_t item = 0;
    if (!ParseWhole(call.Field("type"), type) || type != kTopUpType)
        return Reply::Text(400, "不支持的订单类型");
    // period is the amount in whole yuan, 1 to 50000; for example, 25 becomes 2500 fen below.
    if (!ParseWhole(call.Field("period"), period) || period < 1 || period > kMaxTopUpYuan)
        return Reply::Text(
            400, "充值金额有误，请输入1到" + std::to_string(kMaxTopUpYuan) + "之间的整数");
    std::string idText = call.Field("id");
    // The id field is optional; when it is absent, item stays 0.
    if (!idText.empty() && !ParseWhole(idText, item))
        return Reply::Text(400, "订单参数有误");
    std::string channel = call.Field("channel");
    if (channel != "alipay" && channel != "wechat_pay")
        return Reply::Text(400, "不支持的支付方式");
    if (auto problem = OriginFieldProblem(call.Field("agent"), call.Field("product"));
        !problem.empty())
        return Reply::Text(400, problem);

    PaymentOrder order;
    // The route is public, so an order from a caller without a session is stored under user id 0.
    order.userId = call.user ? call.user->id : 0;
    order.amountCents = period * 100;
    bool created = false;
    // Up to five fresh ids are tried; a 0 id or a false from CreatePaymentOrder moves on to the
    // next attempt.
    for (int attempt = 0; attempt < 5 && !created; ++attempt) {
        order.id = NewOrderId(call.now);
        created = order.id > 0 &&
                  ctx.stores.payments.CreatePaymentOrder(
                      order, call.Field("agent"), call.Field("product"), static_cast<int>(type),
                      item, static_cast<int>(period), channel, call.now);
    }
    if (!created)
        return Reply::Text(500, "创建订单失败，请稍后重试");
    // The picture is drawn when it is asked for (QrCodePicture); the image row only gives it
    // its address, so an order writes no file.
    std::int64_t image = ctx.stores.images.AddImage("", "image/png");
    // Both the image row and linking it to the order must succeed before the QR address is
    // returned.
    if (image == 0 || !ctx.stores.payments.SetOrderQrcode(order.id, image))
        return Reply::Text(500, "创建订单失败，请稍后重试");
    return Reply::Json(201, api::WritePaymentOrder(
                                {order.id, Yuan(order.amountCents), ctx.ImageUrl(image), channel}));
}

}  // namespace

// Finds the order by its image id and encodes the order's pay page address as a PNG; returns an
// empty string when no order uses that image.
std::string QrCodePicture(ServiceContext& ctx, std::int64_t imageId) {
    auto order = ctx.stores.payments.PaymentOrderByQrcode(imageId);
    return order ? QrCodePng(ctx.Url("/pay/" + std::to_string(order->id))) : std::string();
}

namespace {

std::string PayPage(std::string_view title, std::string_view content) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
           std::string(title) +
           "</title><style>body{font:15px sans-serif;color:#262626;margin:40px auto;"
           "max-width:420px;text-align:center}.no{font:20px monospace;color:#1890ff}"
           "</style></head><body>\n" +
           std::string(content) + "\n</body></html>\n";
}

// Scanning the code opens this page. In the demo world opening it is paying; a hosted service
// takes no payment from an unauthenticated page: the order waits until the operator confirms
// it (admin pay-order), which hands out the trade number.
Reply Pay(ServiceContext& ctx, Call& call) {
    std::int64_t id = 0;
    // match[0] is the digit run captured by the route pattern; more than 19 digits or a value
    // above INT64_MAX gives the same 404 as an unknown order.
    if (call.match.empty() || !ParseOrderId(call.match[0], id))
        return Reply::Html(404, PayPage("订单不存在", "<h1>订单不存在</h1>"));
    if (!ctx.settings.demo)
        return Reply::Html(
            200, PayPage("等待确认", "<h1>等待确认</h1><p>订单号：" + std::to_string(id) +
                                         "</p><p>付款经服务方确认后，交易号会告知您。</p>"));
    // Draws a 24-digit trade number; if none can be drawn, the page reports the order as missing.
    std::string tradeNo = RandomDigits(24);
    auto order =
        tradeNo.empty() ? std::nullopt : ctx.stores.payments.PayOrder(id, tradeNo, call.now);
    if (!order)
        return Reply::Html(404, PayPage("订单不存在", "<h1>订单不存在</h1>"));
    // When PayOrder returns an order already marked used, the page says its trade number was
    // redeemed instead of asking for it to be entered.
    std::string state =
        order->status == kOrderUsed ? "该交易号已用于充值" : "请在充值窗口中填写交易号";
    return Reply::Html(
        200, PayPage("支付成功", "<h1>支付成功</h1><p>订单号：" + std::to_string(order->id) +
                                     "</p><p>金额：￥" + CentsText(order->amountCents) +
                                     "</p><p>交易号：<span class=\"no\" id=\"trade-no\">" +
                                     order->tradeNo + "</span></p><p>" + state + "</p>"));
}

Reply Recharge(ServiceContext& ctx, Call& call) {
    std::string code = call.Field("code");
    if (code.empty())
        return Reply::Text(400, "交易号不能留空！");
    // A signed-in caller is recharged directly; otherwise the account and the decrypted password
    // in the fields must check out first.
    std::optional<User> user = call.user;
    if (!user) {
        std::string account = call.Field("account");
        auto password = call.Secret("password");
        if (account.empty())
            return Reply::Text(400, "账号不能留空！");
        // Secret gives nothing both when the field is missing and when it can't be decrypted;
        // whether the field is present picks which message is shown.
        if (!password)
            return Reply::Text(
                400, call.fields.count("password") ? "密码解密失败，请重试" : "密码不能留空！");
        user = AccountByLogin(ctx.stores.accounts, account);
        PasswordVerdict verdict =
            ctx.CheckUserPassword(user, *password, call.request.remoteAddress, call.now);
        // Wrong gets one message whether the account is unknown or the password is bad; other
        // verdicts that are not Right go through PasswordRefusal.
        if (verdict.result == PasswordCheck::Wrong)
            return Reply::Text(403, "账号或密码错误");
        if (verdict.result != PasswordCheck::Right)
            return PasswordRefusal(verdict);
    }
    std::int64_t balance = 0;
    switch (ctx.stores.payments.RedeemTrade(code, user->id, call.now, balance)) {
        case RedeemResult::Done:
            return Reply::Text(201, CentsText(balance));
        case RedeemResult::UnknownTrade:
            return Reply::Text(404, "交易号不存在，请核对后重试");
        case RedeemResult::NotPaid:
            return Reply::Text(409, "该订单尚未支付");
        case RedeemResult::AlreadyUsed:
            return Reply::Text(409, "该交易号已使用");
        case RedeemResult::OtherAccount:
            return Reply::Text(403, "该交易号不属于此账号");
        // Failed, and any value the switch does not list, fall through to the 500 below.
        case RedeemResult::Failed:
            break;
    }
    return Reply::Text(500, "充值失败，请稍后重试");
}

}  // namespace

void AddPaymentRoutes(Router& router, ServiceContext& ctx) {
    auto bind = [&ctx](ContextRoute route) { return WithContext(ctx, route); };
    // Order creation and recharge are public but require fields; the pay page takes optional
    // fields and answers raw HTML, as it is opened from a scanned code.
    const RouteSpec signedPublic{Access::Public, Fields::Required};
    router.Post("/v2/order", signedPublic, bind(CreateOrder));
    router.Get(R"(/pay/(\d+))", {Access::Public, Fields::Optional, Answer::Raw}, bind(Pay));
    router.Post("/v2/recharge", signedPublic, bind(Recharge));
}

}  // namespace kelvari::service
