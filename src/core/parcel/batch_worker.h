#pragma once
// The run of one press of the order button: the pending rows of the order table are checked one
// by one, grouped by sender, sent in requests of at most 100 rows, and every row gets its waybill
// and price or the reason it failed.
//
// Rows are taken by the ids they had when the run started and results are written back by those
// ids, so rows deleted or added meanwhile never shift a result onto another row. The orderNo
// sent for a row is its position in the table when the run started.

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>

#include "core/parcel/order_submission.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::parcel {

// Told on the worker's thread as the run goes; a window forwards them to its own thread.
struct BatchEvents {
    // A row was checked and waits in the request being collected (bring it into view).
    std::function<void(RowId row)> rowQueued;
    // `done` of the `total` rows present at the start have been looked at (and the request
    // that was full after the last of them has been answered).
    std::function<void(int done, int total)> progress;
    // The account balance after the charges of a request.
    std::function<void(double balance)> balanceChanged;
};

// A row of a request: the orderNo it was sent with and the row it stands for.
struct SentRow {
    std::int32_t orderNo = 0;
    RowId row = 0;
};

// Runs over the rows present when it starts, until `stop` is requested: each pending row
// (IsRowPending) is marked "正在校验", takes the context's sender when its own sender cell is
// empty, has its sender checked when it differs from the group being collected and its receiver
// always, gets the context's goods, weight and company in its empty cells, and waits as "正在下单"
// in the request. Every 100 rows the request goes out (a refusal marks its rows with the
// service's message); after the loop, also after a stop request, the rest goes out (a failure
// marks them "失败:" + the message, so the next press tries them again). Each request goes with a
// fresh request id; when it gets no answer and the service repeats answers
// (ParcelService::RepeatsOrderRequests), it is sent once more with the same id and that answer
// counts as its own. A request that still gets no answer at all marks its rows "失败:" + the
// network message wherever it falls, and marks them (TableRow::lostAnswer) with the time it went
// out and its company: the service may have ordered them. Before anything is sent such rows take
// the orders the service made for them (order_reconciliation.h) and count as successes, with their
// waybill, price, order id, time and "下单成功"; only the rest are sent. When the order list cannot
// be read they are not sent and read "失败:无法核对上次下单结果，未重新下单：" + the reason
// (failures, pending for the next press).
BatchOutcome BatchWorker(OrderTable& table, ParcelService& service, const BatchContext& context,
                         std::stop_token stop = {}, const BatchEvents& events = {});

// One press of the order button after CheckSubmission said kStart (any other check does
// nothing): appends the check's receiver lines as rows (AddReceiverLines with the context's
// sender, goods, weight and company), then runs BatchWorker with the check's context. A stop
// requested while the lines are appended keeps the rows appended so far and sends nothing.
// `linesAdded`, when given, is told how many rows the lines became (a stop may leave some).
BatchOutcome RunBatch(OrderTable& table, ParcelService& service, const SubmitCheck& check,
                      std::stop_token stop = {}, const BatchEvents& events = {},
                      int* linesAdded = nullptr);

// Writes the answer of an accepted request into its rows, the results from the last to the
// first: a waybill gives the order id (item value), waybill, price, time and "下单成功" and
// lowers the kept balance; a result without one gives the service's message (ServiceRefusal:
// a shortage is sent again, anything else waits for a correction). Rows the answer
// says nothing about (no result whose orderNo is theirs; an answer that could not be read has
// no results) get "结果未知，请查询订单".
// Adds to `outcome` and returns the successes.
int ApplyResults(OrderTable& table, std::span<const SentRow> rows,
                 std::span<const api::OrderResult> results, ParcelService& service,
                 BatchOutcome& outcome, const BatchEvents& events = {});

// Puts every row of a failed request into `state`; returns how many rows it named.
int MarkBatchFailed(OrderTable& table, std::span<const SentRow> rows, const RowState& state);

}  // namespace kelvari::parcel
