/*
 * Persists payment orders and moves each one from created to paid to used. Every method takes a
 * connection from Lock() for its whole body. Reads go through ReadOrder, which fills a
 * PaymentOrder from the shared column list in kSelectOrder. The expected order of calls is
 * CreatePaymentOrder, then SetOrderQrcode, then PayOrder when the trade number arrives, and
 * finally RedeemTrade. RedeemTrade marks the order used and credits the ledger on the same
 * connection inside one transaction.
 */
#include "service/payment_store.h"

#include "service/ledger_store.h"

namespace kelvari::service {
namespace {

// ReadOrder reads these columns by position, so their order here must match its indexes 0 to 5;
// the trailing space lets each caller append its WHERE clause.
constexpr std::string_view kSelectOrder =
    "SELECT id, user_id, amount_cents, status, trade_no, qrcode_image FROM payment_orders ";

// Reads only the first row: if a query matches several rows the rest are ignored, and no row gives
// nullopt.
std::optional<PaymentOrder> ReadOrder(Statement& st) {
    if (!st.Next())
        return std::nullopt;
    PaymentOrder o;
    o.id = st.Int(0);
    o.userId = st.Id(1);
    o.amountCents = st.Int(2);
    o.status = static_cast<int>(st.Int(3));
    o.tradeNo = st.Text(4);
    o.qrcodeImage = st.Id(5);
    return o;
}

}  // namespace

bool PaymentStore::CreatePaymentOrder(const PaymentOrder& order, std::string_view agent,
                                      std::string_view product, int type, std::int64_t item,
                                      int period, std::string_view channel, std::time_t now) {
    Connection c = Lock();
    // Status is not bound, so a new order takes the column's default; the QR code image is
    // attached later by SetOrderQrcode.
    Statement st(c,
                 "INSERT INTO payment_orders(id, user_id, agent, product, type, item, period, "
                 "channel, amount_cents, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    st.Bind(1, order.id)
        .BindId(2, order.userId)
        .Bind(3, agent)
        .Bind(4, product)
        .Bind(5, type)
        .Bind(6, item)
        .Bind(7, period)
        .Bind(8, channel)
        .Bind(9, order.amountCents)
        .Bind(10, static_cast<std::int64_t>(now));
    return st.Run();
}

bool PaymentStore::SetOrderQrcode(std::int64_t orderId, std::int64_t imageId) {
    Connection c = Lock();
    Statement st(c, "UPDATE payment_orders SET qrcode_image = ? WHERE id = ?");
    st.Bind(1, imageId).Bind(2, orderId);
    // An unknown order id runs without error but changes no row, so the Changes check turns it
    // into false.
    return st.Run() && c.Changes() == 1;
}

std::optional<PaymentOrder> PaymentStore::PaymentOrderById(std::int64_t id) {
    Connection c = Lock();
    Statement st(c, std::string(kSelectOrder) + "WHERE id = ?");
    st.Bind(1, id);
    return ReadOrder(st);
}

std::optional<PaymentOrder> PaymentStore::PaymentOrderByQrcode(std::int64_t imageId) {
    Connection c = Lock();
    Statement st(c, std::string(kSelectOrder) + "WHERE qrcode_image = ?");
    st.Bind(1, imageId);
    return ReadOrder(st);
}

std::optional<PaymentOrder> PaymentStore::PayOrder(std::int64_t id, std::string_view tradeNo,
                                                   std::time_t now) {
    Connection c = Lock();
    Statement pay(c,
                  "UPDATE payment_orders SET status = ?, trade_no = ?, paid_at = ? "
                  "WHERE id = ? AND status = ?");
    // The status guard lets payment happen only from the created state. A repeated call for a paid
    // or used order changes nothing, and the read below still returns the order with its first
    // trade number and current status, so callers must look at the status themselves.
    pay.Bind(1, kOrderPaid)
        .Bind(2, tradeNo)
        .Bind(3, static_cast<std::int64_t>(now))
        .Bind(4, id)
        .Bind(5, kOrderCreated);
    if (!pay.Run())
        return std::nullopt;
    Statement st(c, std::string(kSelectOrder) + "WHERE id = ?");
    st.Bind(1, id);
    return ReadOrder(st);
}

RedeemResult PaymentStore::RedeemTrade(std::string_view tradeNo, std::int64_t userId,
                                       std::time_t now, std::int64_t& newBalanceCents) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return RedeemResult::Failed;
    Statement find(c, std::string(kSelectOrder) + "WHERE trade_no = ?");
    find.Bind(1, tradeNo);
    auto order = ReadOrder(find);
    if (!order)
        return RedeemResult::UnknownTrade;
    if (order->status == kOrderUsed)
        return RedeemResult::AlreadyUsed;
    if (order->status != kOrderPaid)
        return RedeemResult::NotPaid;
    // An order made by a signed-in account tops up that account only.
    if (order->userId != 0 && order->userId != userId)
        return RedeemResult::OtherAccount;
    // The update is guarded again by status, so two redemptions racing on one trade number cannot
    // both change the row; exactly one changed row is required before crediting.
    Statement use(c,
                  "UPDATE payment_orders SET status = ?, used_at = ?, used_by = ? "
                  "WHERE id = ? AND status = ?");
    use.Bind(1, kOrderUsed)
        .Bind(2, static_cast<std::int64_t>(now))
        .Bind(3, userId)
        .Bind(4, order->id)
        .Bind(5, kOrderPaid);
    if (!use.Run() || c.Changes() != 1)
        return RedeemResult::Failed;
    // The writer shares this connection, so the credit happens inside the same transaction as the
    // status change; the order id becomes the credit's reference text.
    auto balance = LedgerStore::Writer(c).Credit(userId, order->amountCents, kConsumeTopUp,
                                                 std::to_string(order->id), "账户充值", now);
    // newBalanceCents is written only on Done and stays untouched for every other result.
    if (!balance || !tx.Commit())
        return RedeemResult::Failed;
    newBalanceCents = *balance;
    return RedeemResult::Done;
}

}  // namespace kelvari::service
