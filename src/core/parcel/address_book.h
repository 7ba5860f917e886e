#pragma once
// The sender address book: a table of the account's sender addresses (the address page of the
// settings tab) kept in step with the service, the sender drop-down list of the order tab built
// from it, and the add, modify and delete commands of the page's form.
//
// The table is an OrderTable made with AddressColumnTitles(); each row's item value is the
// entry's id on the service. Row numbers are given when a row is added and never renumbered.
// The commands make one exchange each and return what to show; the caller runs them off its
// GUI thread if it likes and then shows the message and puts `senders` into the drop-down list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/address/contact_validation.h"
#include "core/parcel/order_table.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::parcel {

// Columns of the address table.
enum AddressColumn : int {
    kAddressNumber = 0,   // 序号
    kAddressLinkman = 1,  // 联系人
    kAddressPhone = 2,    // 联系电话
    kAddressText = 3,     // 发货地址
    kAddressZipcode = 4,  // 邮政编码
    kAddressColumnCount = 5,
};

const std::vector<std::string>& AddressColumnTitles();

inline constexpr std::string_view kSenderPlaceholder = "请选择发货信息";

// One entry of the sender drop-down list: entry 0 is the placeholder with id 0.
struct SenderEntry {
    std::string text;
    std::int64_t id = 0;

    friend bool operator==(const SenderEntry&, const SenderEntry&) = default;
};

// linkman, phone, address and zipcode joined with ",": the sender text an order row carries.
std::string SenderText(const SenderAddress& address);

// Appends a row (numbered with the row count plus 1, item value the id), or with `update`
// overwrites columns 1 to 4 of the row `row`. Returns the row's id, 0 when `row` is gone.
RowId PutAddressRow(OrderTable& table, const SenderAddress& address, RowId row = 0,
                    bool update = false);

// The entry of a table row (id from the item value).
std::optional<SenderAddress> AddressOfRow(const OrderTable& table, RowId row);

// The drop-down list: the placeholder, then one entry per table row from the last to the first.
std::vector<SenderEntry> FillSenderList(const OrderTable& table);

struct AddressBookLoad {
    bool ok = false;
    std::string message;               // why not: the service's message ("" for an unreadable list)
    std::vector<SenderEntry> senders;  // the drop-down list (the placeholder alone on failure)
};

// Reads the service's list into the empty table, from its last entry to its first, and builds
// the drop-down list. A failed or unparsable answer adds nothing.
AddressBookLoad LoadAddressBook(OrderTable& table, ParcelService& service);

struct AddressCommandResult {
    enum class Outcome {
        kInvalid,      // the form failed its check; nothing was sent (title "错误：")
        kNoSelection,  // modify or delete without a selected row (title "错误：")
        kDone,         // the service agreed (title "提示："): clear the form, show `senders`
        kFailed,       // the service refused or did not answer (title "失败：")
    };
    Outcome outcome = Outcome::kFailed;
    std::string message;
    std::vector<SenderEntry> senders;  // kDone: the rebuilt drop-down list
    RowId row = 0;                     // kDone: the row added or changed
};

inline constexpr std::string_view kNoAddressSelected = "请先选中您需要修改的地址信息！";

// The page's three buttons. The form is checked with ValidateSenderForm and sent trimmed, the
// address as typed. `selected` is the table row chosen in the page (0 for none).
AddressCommandResult AddAddress(OrderTable& table, ParcelService& service,
                                const SenderFormFields& form);
AddressCommandResult ModifyAddress(OrderTable& table, ParcelService& service, RowId selected,
                                   const SenderFormFields& form);
AddressCommandResult DeleteAddress(OrderTable& table, ParcelService& service, RowId selected);

// The form's four boxes for a selected row; empty boxes for no row.
SenderFormFields AddressRowForm(const OrderTable& table, RowId selected);

}  // namespace kelvari::parcel
