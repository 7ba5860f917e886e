#include "core/parcel/batch_worker.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/address/contact_validation.h"
#include "core/api/parcel_protocol.h"
#include "core/api/parcel_records.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_reconciliation.h"
#include "core/parcel/row_validation.h"
#include "core/text/number_format.h"

namespace kelvari::parcel {
namespace {

// The request being collected: its groups and, in the order they were added, its rows. A
// group holds rows of one sender, company, goods and weight: what a row shows is what it orders.
class Request {
public:
    bool Empty() const { return rows_.empty(); }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<api::ParcelGroup>& Groups() const { return groups_; }
    std::span<const SentRow> Rows() const { return rows_; }
    // The company each row was sent with, by the position of Rows().
    const std::string& CompanyOfRow(std::size_t i) const { return groups_[groupOfRow_[i]].company; }

    // Whether a row with this sender text and parcel can join the current group.
    bool FitsCurrentGroup(const std::string& senderText, const RowParcel& parcel) const {
        if (groups_.empty() || senderText != currentSender_)
            return false;
        const api::ParcelGroup& g = groups_.back();
        return g.company == parcel.company && g.goods == parcel.goods && g.weight == parcel.weight;
    }
    // Whether a row with this sender text needs its sender checked: a group of another sender
    // is open, or none.
    bool SenderChecked(const std::string& senderText) const {
        return !groups_.empty() && senderText == currentSender_;
    }

    void StartGroup(const RowParcel& parcel, const Receiver& sender, std::string senderText) {
        api::ParcelGroup group;
        group.senderName = sender.name;
        group.senderPhone = sender.phone;
        group.senderAddress = sender.address;
        group.senderPostcode = sender.zip;
        group.company = parcel.company;
        group.goods = parcel.goods;
        group.weight = parcel.weight;
        groups_.push_back(std::move(group));
        currentSender_ = std::move(senderText);
        currentSenderFields_ = sender;
    }
    const Receiver& CurrentSender() const { return currentSenderFields_; }

    void Add(const Receiver& receiver, SentRow row) {
        groups_.back().receivers.push_back(
            {receiver.name, receiver.phone, receiver.address, receiver.zip, row.orderNo});
        rows_.push_back(row);
        groupOfRow_.push_back(groups_.size() - 1);
    }

    void Clear() {
        groups_.clear();
        rows_.clear();
        groupOfRow_.clear();
        currentSender_.clear();
    }

private:
    std::vector<api::ParcelGroup> groups_;
    std::vector<SentRow> rows_;
    std::vector<std::size_t> groupOfRow_;
    std::string currentSender_;
    Receiver currentSenderFields_;
};

class Worker {
public:
    Worker(OrderTable& table, ParcelService& service, const BatchContext& context,
           std::stop_token stop, const BatchEvents& events)
        : table_(table),
          service_(service),
          context_(context),
          stop_(std::move(stop)),
          events_(events) {}

    BatchOutcome Run() {
        // The rows of the run are fixed now; their ids keep them apart whatever happens to the
        // table meanwhile.
        const int total = table_.RowCount();
        std::vector<RowId> ids;
        ids.reserve(total);
        for (int i = 0; i < total; ++i)
            ids.push_back(table_.IdAt(i));

        FindLostOrders(ids);
        int i = 0;
        for (; i < total && !stop_.stop_requested(); ++i) {
            if (context_.rowLimit >= 0 && queued_ >= context_.rowLimit) {
                outcome_.limited = true;
                break;
            }
            if (heldBack_.contains(ids[i]))
                continue;
            VisitRow(ids[i], i);
            if (request_.RowCount() >= api::kMaxReceiversPerRequest)
                Send(false);
            if (events_.progress)
                events_.progress(i + 1, total);
        }
        if (!request_.Empty())
            Send(true);
        // What the limit or a stop left: said in the summary, so that no row is forgotten.
        for (; i < total; ++i) {
            const std::optional<TableRow> row = table_.RowById(ids[i]);
            if (row && IsRowPending(row->state) && !heldBack_.contains(ids[i]))
                ++outcome_.notTaken;
        }
        return outcome_;
    }

private:
    // A pending row whose last request got no answer, as that request sent it.
    struct LostRow {
        RowId id = 0;
        std::int64_t sentAt = 0;
        OrderKey key;
    };

    std::optional<LostRow> LostRowOf(const TableRow& row, RowId lastOfRun) const {
        if (!row.lostAnswer || row.id > lastOfRun || row.cells.size() < kOrderColumnCount ||
            !IsRowPending(row.state))
            return std::nullopt;
        // A row changed since into something unsendable is left to the checks of the run.
        ContactCellCheck sender =
            ValidateContactCell(row.cells[kColumnSender], table_.ColumnTitle(kColumnSender));
        ContactCellCheck receiver =
            ValidateContactCell(row.cells[kColumnReceiver], table_.ColumnTitle(kColumnReceiver));
        if (!sender.valid || !receiver.valid)
            return std::nullopt;
        return LostRow{row.id, row.lostAnswer->sentAt,
                       MakeOrderKey(receiver.receiver, sender.receiver, row.lostAnswer->company)};
    }

    // Rows whose last request got no answer take the orders the service made for them before
    // anything is sent; the rest of them are sent as any pending row. When the order list
    // cannot be read they are held back: sending them blindly could order them twice.
    void FindLostOrders(const std::vector<RowId>& ids) {
        if (ids.empty())
            return;
        // Ids grow with the position, so rows added since the run started come after the last
        // of its rows; their orders are held all the same.
        const RowId lastOfRun = ids.back();
        std::vector<LostRow> lost;
        std::set<std::int64_t> held;
        // Read in slices: the table may be long.
        constexpr int kSlice = 4096;
        for (int first = 0;; first += kSlice) {
            const std::vector<TableRow> rows = table_.ReadRows(first, kSlice);
            for (const TableRow& row : rows) {
                if (row.item != 0)
                    held.insert(row.item);
                if (std::optional<LostRow> entry = LostRowOf(row, lastOfRun))
                    lost.push_back(std::move(*entry));
            }
            if (static_cast<int>(rows.size()) < kSlice)
                break;
        }
        if (lost.empty())
            return;

        std::int64_t earliest = lost.front().sentAt;
        for (const LostRow& row : lost)
            earliest = std::min(earliest, row.sentAt);
        const std::time_t now = std::time(nullptr);
        const std::int64_t from = std::max<std::int64_t>(0, earliest - kClockAllowanceSeconds);
        OrderListRead list = ReadOrderList(service_, static_cast<std::time_t>(from),
                                           now + kClockAllowanceSeconds, held, stop_);
        if (stop_.stop_requested())
            return;
        if (!list.ok) {
            const RowState failed{RowStatus::kFailed,
                                  std::string(kLostAnswerUncheckedPrefix) + list.message};
            for (const LostRow& row : lost) {
                table_.SetState(row.id, failed);
                heldBack_.insert(row.id);
                ++outcome_.failures;
            }
            return;
        }

        std::vector<OrderKey> keys;
        keys.reserve(lost.size());
        for (const LostRow& row : lost)
            keys.push_back(row.key);
        const std::vector<std::optional<std::size_t>> matches = MatchOrders(keys, list.orders);
        double balance = service_.Balance();
        bool charged = false;
        for (std::size_t i = 0; i < lost.size(); ++i) {
            table_.SetLostAnswer(lost[i].id, std::nullopt);
            if (!matches[i])
                continue;
            const FoundOrder& order = list.orders[*matches[i]];
            table_.SetItem(lost[i].id, order.id);
            const std::pair<int, std::string> cells[] = {
                {kColumnWaybill, order.waybill},
                {kColumnPrice, text::NumberText(order.price)},
                {kColumnOrderTime, order.time}};
            table_.SetCells(lost[i].id, cells, RowState{RowStatus::kOrdered});
            ++outcome_.successes;
            outcome_.money += order.price;
            // The charge of a lost answer never reached the kept balance.
            balance -= order.price;
            charged = true;
        }
        if (charged) {
            service_.SetBalance(balance);
            if (events_.balanceChanged)
                events_.balanceChanged(balance);
        }
    }

    void VisitRow(RowId id, int position) {
        if (id == 0)
            return;
        std::optional<TableRow> row = table_.RowById(id);
        if (!row || row->cells.size() < kOrderColumnCount || !IsRowPending(row->state))
            return;
        table_.SetState(id, RowState{RowStatus::kChecking});

        std::string senderText = row->cells[kColumnSender];
        if (senderText.empty()) {
            senderText = context_.sender;
            table_.SetCell(id, kColumnSender, senderText);
        }
        const RowParcelRead parcel = ReadRowParcel(*row, context_);
        if (!parcel.parcel) {
            table_.SetState(id, RowState{RowStatus::kRefused, parcel.problem});
            ++outcome_.failures;
            return;
        }
        std::optional<Receiver> sender;
        if (!request_.SenderChecked(senderText)) {
            RowCellCheck check = ValidateRowCell(table_, id, kColumnSender);
            if (!check.valid) {
                ++outcome_.failures;
                return;
            }
            sender = std::move(check.fields);
        }
        RowCellCheck receiver = ValidateRowCell(table_, id, kColumnReceiver);
        if (!receiver.valid) {
            ++outcome_.failures;
            return;
        }
        if (!request_.FitsCurrentGroup(senderText, *parcel.parcel))
            request_.StartGroup(*parcel.parcel, sender ? *sender : request_.CurrentSender(),
                                std::move(senderText));

        // Cells the row leaves empty show what it orders; filled ones already do.
        std::vector<std::pair<int, std::string>> cells;
        if (row->cells[kColumnGoods].empty())
            cells.emplace_back(kColumnGoods, parcel.parcel->goods);
        if (row->cells[kColumnWeight].empty())
            cells.emplace_back(kColumnWeight, std::to_string(parcel.parcel->weight));
        if (row->cells[kColumnCompany].empty())
            cells.emplace_back(kColumnCompany, parcel.parcel->company);
        table_.SetCells(id, cells, RowState{RowStatus::kOrdering});

        request_.Add(receiver.fields, {static_cast<std::int32_t>(position), id});
        ++queued_;
        if (events_.rowQueued)
            events_.rowQueued(id);
    }

    void Send(bool last) {
        const std::int64_t sentAt = std::time(nullptr);
        const std::string requestId = api::NewRequestId();
        Answer<std::vector<api::OrderResult>> answer =
            service_.CreateParcels(request_.Groups(), requestId);
        // A service that repeats answers is asked once more under the same id: its answer is
        // the one the lost request got, or the first placing of these orders if it never came in.
        if (!answer.Answered() && !requestId.empty() && service_.RepeatsOrderRequests())
            answer = service_.CreateParcels(request_.Groups(), requestId);
        const std::span<const SentRow> rows = request_.Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            table_.SetLostAnswer(rows[i].row, answer.Answered()
                                                  ? std::nullopt
                                                  : std::optional<LostAnswer>(LostAnswer{
                                                        sentAt, request_.CompanyOfRow(i)}));
        if (answer.Ok()) {
            ApplyResults(table_, request_.Rows(), answer.Value(), service_, outcome_, events_);
        } else if (answer.State() == api::AnswerState::kUnreadable) {
            // The service took the request, but what became of each row cannot be told.
            ApplyResults(table_, request_.Rows(), {}, service_, outcome_, events_);
        } else {
            // Rows of a request the service refused in the middle of the run keep its message.
            // Those of the last request, and those of any request that got no answer at all,
            // are marked so that the next press sends them again: a lost connection says
            // nothing about the rows themselves.
            const bool retry = last || !answer.Answered();
            const RowState state =
                retry ? RowState{RowStatus::kFailed,
                                 std::string(kLastRequestFailedPrefix) + answer.Message()}
                      : ServiceRefusal(answer.Message());
            outcome_.failures += MarkBatchFailed(table_, request_.Rows(), state);
        }
        request_.Clear();
    }

    OrderTable& table_;
    ParcelService& service_;
    const BatchContext& context_;
    std::stop_token stop_;
    const BatchEvents& events_;
    Request request_;
    int queued_ = 0;  // rows put into requests
    BatchOutcome outcome_;
    // Lost rows whose orders could not be looked for: not sent in this run.
    std::set<RowId> heldBack_;
};

}  // namespace

BatchOutcome BatchWorker(OrderTable& table, ParcelService& service, const BatchContext& context,
                         std::stop_token stop, const BatchEvents& events) {
    return Worker(table, service, context, std::move(stop), events).Run();
}

BatchOutcome RunBatch(OrderTable& table, ParcelService& service, const SubmitCheck& check,
                      std::stop_token stop, const BatchEvents& events, int* linesAdded) {
    if (linesAdded)
        *linesAdded = 0;
    if (check.action != SubmitCheck::Action::kStart)
        return {};
    if (!check.lines.empty()) {
        const ReceiverBatch batch{check.context.sender, check.context.goods,
                                  std::to_string(check.context.weight), check.context.company};
        const int added = AddReceiverLines(table, batch, check.lines, stop);
        if (linesAdded)
            *linesAdded = added;
    }
    // Rows typed before a stop stay for the next press; none of them is sent now.
    if (stop.stop_requested())
        return {};
    return BatchWorker(table, service, check.context, std::move(stop), events);
}

int ApplyResults(OrderTable& table, std::span<const SentRow> rows,
                 std::span<const api::OrderResult> results, ParcelService& service,
                 BatchOutcome& outcome, const BatchEvents& events) {
    // The rows by orderNo, each answered at most once.
    std::vector<std::pair<SentRow, bool>> sent;
    sent.reserve(rows.size());
    for (const SentRow& row : rows)
        sent.emplace_back(row, false);
    std::sort(sent.begin(), sent.end(),
              [](const auto& a, const auto& b) { return a.first.orderNo < b.first.orderNo; });
    auto find = [&sent](std::int64_t orderNo) -> std::pair<SentRow, bool>* {
        auto it = std::lower_bound(
            sent.begin(), sent.end(), orderNo,
            [](const auto& entry, std::int64_t value) { return entry.first.orderNo < value; });
        return it != sent.end() && it->first.orderNo == orderNo && !it->second ? &*it : nullptr;
    };

    int successes = 0;
    double balance = service.Balance();
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
        const api::OrderResult& result = *it;
        std::pair<SentRow, bool>* entry = result.orderNo ? find(*result.orderNo) : nullptr;
        if (!entry)
            continue;
        entry->second = true;
        const RowId id = entry->first.row;
        if (result.waybill.empty()) {
            ++outcome.failures;
            table.SetState(id, ServiceRefusal(result.message));
            continue;
        }
        const double price = result.price;
        balance -= price;
        table.SetItem(id, result.id);
        const std::pair<int, std::string> cells[] = {{kColumnWaybill, result.waybill},
                                                     {kColumnPrice, text::NumberText(price)},
                                                     {kColumnOrderTime, result.time}};
        table.SetCells(id, cells, RowState{RowStatus::kOrdered});
        ++successes;
        outcome.money += price;
    }
    for (const auto& [row, answered] : sent) {
        if (answered)
            continue;
        table.SetState(row.row, RowState{RowStatus::kResultUnknown});
        ++outcome.failures;
        ++outcome.unknown;
    }
    outcome.successes += successes;
    service.SetBalance(balance);
    if (events.balanceChanged)
        events.balanceChanged(balance);
    return successes;
}

int MarkBatchFailed(OrderTable& table, std::span<const SentRow> rows, const RowState& state) {
    for (const SentRow& row : rows)
        table.SetState(row.row, state);
    return static_cast<int>(rows.size());
}

}  // namespace kelvari::parcel
