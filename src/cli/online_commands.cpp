// kelvari-cli balance, companies, senders, orders, cancel and consume: the account's service
// data as the program shows it.

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/online_session.h"
#include "cli/row_output.h"
#include "core/api/parcel_protocol.h"
#include "core/api/parcel_records.h"
#include "core/parcel/address_book.h"
#include "core/parcel/consumption_records.h"
#include "core/parcel/courier_companies.h"
#include "core/parcel/order_history.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"

namespace kelvari::cli {

// Each help text ends with the shared option and exit-status lines, which the two macros join on
// by string-literal concatenation.
const std::string_view kBalanceHelp =
    R"(Usage: kelvari-cli balance --account NAME [--api URL] [--json]

Logs in and prints the account's balance in yuan, with two decimals.

Options:
)" KELVARI_CLI_ONLINE_OPTIONS KELVARI_CLI_ONLINE_EXIT;

const std::string_view kCompaniesHelp =
    R"(Usage: kelvari-cli companies --account NAME [--api URL] [--json]

Lists the courier companies as the order tab offers them (the reverse of the service's
order): the identifier that `submit --company` takes, then the title with the ordinary,
VIP and SVIP prices, e.g.
  yto	圆通速递 2.5 元/VIP 2.3 元/SVIP 2.1 元

Options:
)" KELVARI_CLI_ONLINE_OPTIONS KELVARI_CLI_ONLINE_EXIT;

const std::string_view kSendersHelp =
    R"(Usage: kelvari-cli senders list --account NAME [--api URL] [--json]
       kelvari-cli senders add --linkman NAME --phone PHONE --address ADDRESS
                               [--zipcode CODE] --account NAME [--api URL]
       kelvari-cli senders modify ID [--linkman NAME] [--phone PHONE] [--address ADDRESS]
                               [--zipcode CODE] --account NAME [--api URL]
       kelvari-cli senders delete ID --account NAME [--api URL]

The sender address book. `list` prints the entries in the order of the order tab's sender
list: id, contact, phone, address, postcode (the text `submit --sender ID` uses is these
four joined with ","). `add` and `modify` check the entry as the address page does (the
address must name province, city and district; the phone must be a mobile or landline
number; the postcode is empty or six digits); `modify` keeps the fields not given.

Options:
)" KELVARI_CLI_ONLINE_OPTIONS KELVARI_CLI_ONLINE_EXIT;

const std::string_view kOrdersHelp =
    R"(Usage: kelvari-cli orders --account NAME [--waybill W]
                         [--status all|ordered|cancelled|shipped] [--from T --to T]
                         [--page N] [--api URL] [--json]

Lists one page of the account's orders, numbered by their place in the whole list: number,
waybill, sender, receiver, goods, weight, price, company, order time, status (下单成功,
已退单 or 已发件). With --waybill only that order is asked for. T is "yyyy-MM-dd" or
"yyyy-MM-dd HH:mm:ss"; a date alone starts at 00:00:00 (--from) or ends at 23:59:59 (--to);
by default the last 30 days. Standard error says whether there are earlier or later pages.

Options:
)" KELVARI_CLI_ONLINE_OPTIONS KELVARI_CLI_ONLINE_EXIT;

const std::string_view kCancelHelp =
    R"(Usage: kelvari-cli cancel WAYBILL --account NAME [--api URL] [--json]

Asks the service to cancel the order of WAYBILL (申请退单): only an order that has not been
shipped can be; its price goes back to the balance, which is printed.

Options:
)" KELVARI_CLI_ONLINE_OPTIONS KELVARI_CLI_ONLINE_EXIT;

const std::string_view kConsumeHelp =
    R"(Usage: kelvari-cli consume --account NAME [--order N] [--type all|topup|charge|refund]
                          [--remark TEXT] [--from D --to D] [--page N] [--api URL] [--json]

Lists one page of the account's money movements: order number, amount with its sign ("+" for
money in, "-" for a charge), type (充值 for a top-up, 消费 for a charge, 退款 for the price of a
cancelled order given back), local time and remark. With --order only that order's records
are asked for. D is "yyyy-MM-dd" (or with " HH:mm:ss"); by default the last 30 days.

Options:
)" KELVARI_CLI_ONLINE_OPTIONS KELVARI_CLI_ONLINE_EXIT;

namespace {

// Parses the arguments; prints the help or a usage error. Returns true to go on.
bool Prepare(std::span<const std::string_view> args, std::string_view command,
             std::string_view help, std::initializer_list<std::string_view> valued,
             std::initializer_list<std::string_view> flags, std::size_t positional,
             OnlineArgs& parsed, int& status) {
    // Arguments are parsed before --help is looked at, so a bad option is reported even next to
    // --help. A wrong count of positionals counts only when --help is absent.
    if (std::optional<std::string> error = ParseOnlineArgs(args, valued, flags, parsed)) {
        status = UsageError(command, *error);
        return false;
    }
    if (parsed.help) {
        std::cout << help;
        status = kExitOk;
        return false;
    }
    // With no positional allowed, the first stray one is named; otherwise only the count is
    // reported.
    if (parsed.positional.size() != positional) {
        status = UsageError(command, positional == 0
                                         ? "unexpected argument '" + parsed.positional.front() + "'"
                                         : "wrong number of arguments");
        return false;
    }
    return true;
}

// Turns a failed write to standard output into exit status 2, so output that did not arrive is not
// reported as success.
int Flush() {
    std::cout.flush();
    return std::cout ? kExitOk : kExitUsage;
}

// Rounds to two decimals: 12.5 becomes "12.50" and 3.456 becomes "3.46".
std::string Yuan(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The range of a list: --from and --to, by default the last 30 days.
bool ReadRange(const OnlineArgs& parsed, std::string_view command, text::DateTime& from,
               text::DateTime& to, int& status) {
    // The default from is midnight of the day 30×24×3600 seconds before now, and to is 23:59:59
    // today, so the range spans 31 calendar days including today.
    const std::time_t now = std::time(nullptr);
    from = text::LocalDateTime(now - 30 * 24 * 3600);
    from.hour = from.minute = from.second = 0;
    to = text::LocalDateTime(now);
    to.hour = 23;
    to.minute = to.second = 59;
    if (auto text = parsed.Value("--from")) {
        // A date alone gets 00:00:00 here and 23:59:59 for --to, so "--from D --to D" covers all
        // of day D.
        auto t = ParseDateTimeArgument(*text, 0, 0, 0);
        if (!t) {
            status = UsageError(command, "--from wants yyyy-MM-dd or yyyy-MM-dd HH:mm:ss");
            return false;
        }
        from = *t;
    }
    if (auto text = parsed.Value("--to")) {
        auto t = ParseDateTimeArgument(*text, 23, 59, 59);
        if (!t) {
            status = UsageError(command, "--to wants yyyy-MM-dd or yyyy-MM-dd HH:mm:ss");
            return false;
        }
        to = *t;
    }
    return true;
}

// ParseCount already refuses negatives and more than nine digits, so the value fits an int; only 0
// is left to refuse here.
bool ReadPage(const OnlineArgs& parsed, std::string_view command, int& page, int& status) {
    page = 1;
    if (auto text = parsed.Value("--page")) {
        auto n = ParseCount(*text);
        if (!n || *n < 1) {
            status = UsageError(command, "--page wants a whole number from 1");
            return false;
        }
        page = static_cast<int>(*n);
    }
    return true;
}

// With both flags set, page 2 writes "page 2, earlier pages, later pages (--page 3)". The line
// goes to standard error, so standard output holds only the rows.
void WritePaging(const parcel::PageResult& page, int number) {
    std::cerr << "page " << number << (page.showPrevious ? ", earlier pages" : "")
              << (page.showNext ? ", later pages (--page " + std::to_string(number + 1) + ")" : "")
              << '\n';
}

// The rows of a table as tab-separated lines under their titles.
void WriteTable(const parcel::OrderTable& table) {
    // Writes every row, from 0 up to RowCount(), in the table's own order under one title line.
    WriteTsvRow(std::cout, table.ColumnTitles());
    for (const parcel::TableRow& row : table.ReadRows(0, table.RowCount()))
        WriteTsvRow(std::cout, row.cells);
}

}  // namespace

// balance takes only the common options and no positional. JSON gives the balance as a raw number;
// text gives yuan with two decimals.
int RunBalance(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    int status = kExitOk;
    if (!Prepare(args, "balance", kBalanceHelp, {}, {}, 0, parsed, status))
        return status;
    auto session = OnlineSession::Open(parsed, "balance", status);
    if (!session)
        return status;
    const api::AccountInfo account = session->Client().GetAccount();
    if (parsed.json)
        WriteJsonLine(std::cout,
                      nlohmann::json{{"account", account.userName}, {"balance", account.balance}});
    else
        std::cout << Yuan(account.balance) << '\n';
    return Flush();
}

int RunCompanies(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    int status = kExitOk;
    if (!Prepare(args, "companies", kCompaniesHelp, {}, {}, 0, parsed, status))
        return status;
    auto session = OnlineSession::Open(parsed, "companies", status);
    if (!session)
        return status;
    const auto answer = session->Service().ListCompanies();
    // An unreadable answer carries no message of the service's, so it gets its own. Any other
    // refusal passes the service's message on with exit status 1.
    if (answer.State() == api::AnswerState::kUnreadable)
        return ServiceFailure("companies", "the service sent no company list");
    if (!answer.Ok())
        return ServiceFailure("companies", answer.Message());
    // In the order the order tab lists them: the service's reversed.
    const std::vector<parcel::CourierCompany> companies(answer.Value().rbegin(),
                                                        answer.Value().rend());
    if (parsed.json) {
        std::cout << api::WriteCompanies(companies) << '\n';
    } else {
        // Each line is the identifier that submit --company takes, a tab, then the title with the
        // three prices.
        for (const parcel::CourierCompany& company : companies)
            WriteTsvRow(std::cout, std::vector<std::string>{company.name,
                                                            parcel::CompanyDisplayLine(company)});
    }
    return Flush();
}

int RunSenders(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    int status = kExitOk;
    // senders parses its own arguments instead of using Prepare, because how many positionals it
    // takes depends on the action: list and add take one, modify and delete two.
    if (std::optional<std::string> error =
            ParseOnlineArgs(args, {"--linkman", "--phone", "--address", "--zipcode"}, {}, parsed))
        return UsageError("senders", *error);
    if (parsed.help) {
        std::cout << kSendersHelp;
        return kExitOk;
    }
    if (parsed.positional.empty())
        return UsageError("senders", "expected list, add, modify ID or delete ID");
    const std::string action = parsed.positional.front();
    const bool needsId = action == "modify" || action == "delete";
    if (action != "list" && action != "add" && !needsId)
        return UsageError("senders", "unknown action '" + action + "'");
    if (parsed.positional.size() != (needsId ? 2u : 1u))
        return UsageError("senders", needsId ? action + " wants the entry's ID"
                                             : action + " takes no further argument");
    std::optional<long long> id;
    // The ID must be a whole number of at most nine digits. It is matched against each entry's
    // item, not against the table's row position.
    if (needsId && !(id = ParseCount(parsed.positional[1])))
        return UsageError("senders", "ID must be a whole number");
    // add needs all three fields, and they are checked before logging in; modify takes whichever
    // are given.
    if (action == "add" &&
        (!parsed.Value("--linkman") || !parsed.Value("--phone") || !parsed.Value("--address")))
        return UsageError("senders", "add wants --linkman, --phone and --address");

    auto session = OnlineSession::Open(parsed, "senders", status);
    if (!session)
        return status;
    // Every action loads the whole address book first. list prints it, and modify and delete look
    // up their entry's row in it.
    parcel::OrderTable table(parcel::AddressColumnTitles());
    const parcel::AddressBookLoad load = parcel::LoadAddressBook(table, session->Service());
    // An empty message means no readable list arrived.
    if (!load.ok)
        return ServiceFailure(
            "senders", load.message.empty() ? "the service sent no address list" : load.message);
    if (action == "list") {
        if (parsed.json) {
            static const JsonCell cells[] = {{"linkman", parcel::kAddressLinkman},
                                             {"phone", parcel::kAddressPhone},
                                             {"address", parcel::kAddressText},
                                             {"zipcode", parcel::kAddressZipcode}};
            nlohmann::json out = nlohmann::json::array();
            for (std::size_t i = 1; i < load.senders.size(); ++i)
                out.push_back(
                    RowJson(*table.RowAt(table.RowCount() - static_cast<int>(i)), cells, true));
            WriteJsonLine(std::cout, out);
        } else {
            WriteTsvRow(std::cout, std::vector<std::string>{"id", "联系人", "联系电话", "发货地址",
                                                            "邮政编码"});
            // Text rows run from the last table row to the first: the item id, then cells 1 to 4
            // under the titles written above.
            for (int row = table.RowCount() - 1; row >= 0; --row) {
                const parcel::TableRow r = *table.RowAt(row);
                WriteTsvRow(std::cout,
                            std::vector<std::string>{std::to_string(r.item), r.cells[1], r.cells[2],
                                                     r.cells[3], r.cells[4]});
            }
        }
        return Flush();
    }

    parcel::RowId selected = 0;
    parcel::SenderFormFields form;
    if (needsId) {
        // Stops at the first row whose item equals the ID. selected stays 0 when no row matches,
        // and that is reported as a service failure.
        for (int row = 0; row < table.RowCount() && selected == 0; ++row)
            if (table.RowAt(row)->item == *id)
                selected = table.IdAt(row);
        if (selected == 0)
            return ServiceFailure("senders", "no sender address with id " + parsed.positional[1]);
        // For modify the form starts as the stored entry, so each option below replaces only its
        // own field; add starts from a default form.
        form = parcel::AddressRowForm(table, selected);
    }
    if (auto v = parsed.Value("--linkman"))
        form.contact = *v;
    if (auto v = parsed.Value("--phone"))
        form.phone = *v;
    if (auto v = parsed.Value("--address"))
        form.address = *v;
    if (auto v = parsed.Value("--zipcode"))
        form.postcode = *v;

    parcel::AddressCommandResult result;
    // delete uses only the selected row, and the form filled above plays no part in it.
    if (action == "add")
        result = parcel::AddAddress(table, session->Service(), form);
    else if (action == "modify")
        result = parcel::ModifyAddress(table, session->Service(), selected, form);
    else
        result = parcel::DeleteAddress(table, session->Service(), selected);
    if (result.outcome != parcel::AddressCommandResult::Outcome::kDone)
        return ServiceFailure("senders", result.message);
    if (parsed.json) {
        nlohmann::json out{{"message", result.message}};
        // The item id of the added or modified entry is looked up through result.row; it is 0 when
        // that row is not in the table.
        if (action != "delete")
            out["id"] = table.RowById(result.row) ? table.RowById(result.row)->item : 0;
        WriteJsonLine(std::cout, out);
    } else {
        std::cout << result.message;
        // Text output names the id only for add, after the service's message, e.g. the message
        // then " id 17".
        if (action == "add" && table.RowById(result.row))
            std::cout << " id " << table.RowById(result.row)->item;
        std::cout << '\n';
    }
    return Flush();
}

int RunOrders(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    int status = kExitOk;
    if (!Prepare(args, "orders", kOrdersHelp, {"--waybill", "--status", "--from", "--to", "--page"},
                 {}, 0, parsed, status))
        return status;
    parcel::OrderQuery filters;
    // An absent --waybill becomes the empty string; only the copy sent to the service is trimmed.
    filters.waybill = parsed.Value("--waybill").value_or("");
    const std::string statusName = parsed.Value("--status").value_or("all");
    // Maps each name to the service's status code: ordered 0, shipped 1, cancelled 2, and all to
    // the any-status value. The names differ, so the loop needs no break.
    const std::pair<std::string_view, int> statuses[] = {
        {"all", parcel::kAnyOrderStatus}, {"ordered", 0}, {"cancelled", 2}, {"shipped", 1}};
    bool known = false;
    for (const auto& [name, code] : statuses) {
        if (statusName == name) {
            filters.status = code;
            known = true;
        }
    }
    if (!known)
        return UsageError("orders", "--status wants all, ordered, cancelled or shipped");
    int page = 1;
    // The range is checked before the page, and both before logging in, so a usage error never
    // costs a login.
    if (!ReadRange(parsed, "orders", filters.from, filters.to, status) ||
        !ReadPage(parsed, "orders", page, status))
        return status;

    auto session = OnlineSession::Open(parsed, "orders", status);
    if (!session)
        return status;
    parcel::OrderTable table;
    // Only the copy sent to the service gets the trimmed waybill and the page number.
    parcel::OrderQuery stored = filters;
    stored.waybill = text::TrimBlanks(stored.waybill);
    stored.page = page;
    const parcel::PageResult result =
        parcel::QueryOrders(table, session->Service(), stored, 0, nullptr);
    if (!result.ok)
        return ServiceFailure("orders", result.message);
    if (parsed.json) {
        // JSON puts the rows under "orders" together with the page number. Text writes the rows to
        // standard output and the paging line to standard error.
        WriteJsonLine(std::cout, PageJson(stored.page, result, "orders",
                                          RowsJson(table, kOrderJsonCells, true)));
    } else {
        WriteTable(table);
        WritePaging(result, stored.page);
    }
    return Flush();
}

int RunCancel(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    int status = kExitOk;
    if (!Prepare(args, "cancel", kCancelHelp, {}, {}, 1, parsed, status))
        return status;
    // Prepare has made sure there is exactly one positional, so [0] exists; an empty one is still
    // refused.
    const std::string waybill = parsed.positional[0];
    if (waybill.empty())
        return UsageError("cancel", "WAYBILL is empty");
    auto session = OnlineSession::Open(parsed, "cancel", status);
    if (!session)
        return status;
    parcel::OrderTable table;
    // Builds a one-row table whose order columns are all empty except the waybill.
    // RequestCancellation then works on that row by its id.
    std::vector<std::string> cells(parcel::kOrderColumnCount);
    cells[parcel::kColumnWaybill] = waybill;
    const parcel::RowId row = table.AppendRow(std::move(cells));
    // The waybill named on the command line is the order to cancel; no row to check it against.
    table.SetState(row, parcel::RowState{parcel::RowStatus::kCancelling});
    const parcel::CancelResult result = parcel::RequestCancellation(table, row, session->Service());
    // Any outcome other than kCancelled is a service failure with exit status 1 and the service's
    // message.
    if (result.outcome != parcel::CancelResult::Outcome::kCancelled)
        return ServiceFailure("cancel", result.message);
    if (parsed.json)
        WriteJsonLine(std::cout, nlohmann::json{{"waybill", waybill},
                                                {"message", result.message},
                                                {"balance", result.balance}});
    else
        std::cout << result.message << " balance " << Yuan(result.balance) << '\n';
    return Flush();
}

int RunConsume(std::span<const std::string_view> args) {
    OnlineArgs parsed;
    int status = kExitOk;
    if (!Prepare(args, "consume", kConsumeHelp,
                 {"--order", "--type", "--remark", "--from", "--to", "--page"}, {}, 0, parsed,
                 status))
        return status;
    parcel::RecordQuery filters;
    filters.orderNumber = parsed.Value("--order").value_or("");
    filters.remark = parsed.Value("--remark").value_or("");
    const std::string type = parsed.Value("--type").value_or("all");
    // An unknown --type is refused here, before logging in; each accepted name maps to one of the
    // api's record constants.
    if (type == "all")
        filters.type = api::kRecordAll;
    else if (type == "topup")
        filters.type = api::kRecordTopUp;
    else if (type == "charge")
        filters.type = api::kRecordCharge;
    else if (type == "refund")
        filters.type = api::kRecordRefund;
    else
        return UsageError("consume", "--type wants all, topup, charge or refund");
    int page = 1;
    // As for orders, the range and page are checked before logging in.
    if (!ReadRange(parsed, "consume", filters.from, filters.to, status) ||
        !ReadPage(parsed, "consume", page, status))
        return status;

    auto session = OnlineSession::Open(parsed, "consume", status);
    if (!session)
        return status;
    parcel::OrderTable table(parcel::ConsumptionColumnTitles());
    parcel::RecordQuery stored = filters;
    // Order number and remark are trimmed only in the copy sent to the service.
    stored.orderNumber = text::TrimBlanks(stored.orderNumber);
    stored.remark = text::TrimBlanks(stored.remark);
    stored.page = page;
    const parcel::PageResult result =
        parcel::QueryConsumption(table, session->Service(), stored, 0, nullptr);
    if (!result.ok)
        return ServiceFailure("consume", result.message);
    if (parsed.json) {
        // JSON puts the records under "records" together with the page number; text writes the
        // same table and paging line as orders does.
        WriteJsonLine(std::cout, PageJson(stored.page, result, "records",
                                          RowsJson(table, kConsumptionJsonCells, false)));
    } else {
        WriteTable(table);
        WritePaging(result, stored.page);
    }
    return Flush();
}

}  // namespace kelvari::cli
