/*
 * Keeps a table of sender addresses and the order tab's drop-down list in step with the parcel
 * service. Each command first checks locally, then makes one service call, and changes the table
 * only after the service agrees. The drop-down list is then rebuilt from the whole table rather
 * than patched. A row's item value carries the service id, so AddressOfRow can turn a selected row
 * back into the entry the service knows.
 */
#include "core/parcel/address_book.h"

#include <utility>

namespace kelvari::parcel {
namespace {

// Builds a result with only the outcome and the message set; senders stays empty and row stays 0
// until a success path fills them.
AddressCommandResult Result(AddressCommandResult::Outcome outcome, std::string message) {
    AddressCommandResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    return result;
}

// Copies the form's contact and postcode into the entry's linkman and zipcode. `id` is 0 when
// creating, because the service assigns the real id.
SenderAddress AddressOfForm(const SenderFormFields& fields, std::int64_t id) {
    return {id, fields.contact, fields.phone, fields.address, fields.postcode};
}

}  // namespace

// The titles are built once, on the first call, in the order of AddressColumn.
const std::vector<std::string>& AddressColumnTitles() {
    static const std::vector<std::string> titles = {"序号", "联系人", "联系电话", "发货地址",
                                                    "邮政编码"};
    return titles;
}

std::string SenderText(const SenderAddress& a) {
    // The id is not part of the text; drop-down entries keep it separately in SenderEntry.id.
    return a.linkman + ',' + a.phone + ',' + a.address + ',' + a.zipcode;
}

RowId PutAddressRow(OrderTable& table, const SenderAddress& a, RowId row, bool update) {
    if (update) {
        const std::pair<int, std::string> cells[] = {{kAddressLinkman, a.linkman},
                                                     {kAddressPhone, a.phone},
                                                     {kAddressText, a.address},
                                                     {kAddressZipcode, a.zipcode}};
        // An update writes only the four data cells, so the number in column 0 and the item id
        // stay as they were. A failed SetCells (row gone) turns into 0.
        return table.SetCells(row, cells) ? row : 0;
    }
    // New rows are numbered from the current count: with three rows, deleting one and then adding
    // one gives a second row numbered 3.
    return table.AppendRow(
        {std::to_string(table.RowCount() + 1), a.linkman, a.phone, a.address, a.zipcode}, a.id);
}

std::optional<SenderAddress> AddressOfRow(const OrderTable& table, RowId row) {
    std::optional<TableRow> r = table.RowById(row);
    // A missing row, or one with fewer than five cells, yields nothing; the commands report that
    // as no selection.
    if (!r || r->cells.size() < kAddressColumnCount)
        return std::nullopt;
    return SenderAddress{r->item, r->cells[kAddressLinkman], r->cells[kAddressPhone],
                         r->cells[kAddressText], r->cells[kAddressZipcode]};
}

std::vector<SenderEntry> FillSenderList(const OrderTable& table) {
    std::vector<TableRow> rows = table.ReadRows(0, table.RowCount());
    std::vector<SenderEntry> entries{{std::string(kSenderPlaceholder), 0}};
    entries.reserve(rows.size() + 1);
    // Walking from the last row puts the most recently appended address right after the
    // placeholder. Short rows are skipped, just as in AddressOfRow.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->cells.size() < kAddressColumnCount)
            continue;
        entries.push_back(
            {SenderText({it->item, it->cells[kAddressLinkman], it->cells[kAddressPhone],
                         it->cells[kAddressText], it->cells[kAddressZipcode]}),
             it->item});
    }
    return entries;
}

AddressBookLoad LoadAddressBook(OrderTable& table, ParcelService& service) {
    AddressBookLoad load;
    Answer<std::vector<SenderAddress>> answer = service.ListAddresses();
    if (answer.Ok()) {
        const std::vector<SenderAddress>& list = answer.Value();
        // The list is appended in reverse, so the service's first entry becomes the table's last
        // row. After FillSenderList reverses again, that entry is the first one under the
        // placeholder. In an empty table, the service's last entry is numbered 1.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            PutAddressRow(table, *it);
        load.ok = true;
    } else if (answer.State() != api::AnswerState::kUnreadable) {
        load.message = answer.Message();
    }
    // The list is built even on failure, from whatever rows the table already holds.
    load.senders = FillSenderList(table);
    return load;
}

AddressCommandResult AddAddress(OrderTable& table, ParcelService& service,
                                const SenderFormFields& form) {
    using Outcome = AddressCommandResult::Outcome;
    // The form check runs before any exchange, so invalid input never reaches the service.
    const SenderFormCheck check = ValidateSenderForm(form);
    if (!check.message.empty())
        return Result(Outcome::kInvalid, check.message);
    const Answer<std::int64_t> answer = service.CreateAddress(AddressOfForm(check.fields, 0));
    if (!answer.Ok())
        return Result(Outcome::kFailed, answer.Message());
    AddressCommandResult result = Result(Outcome::kDone, "添加成功！");
    // The row is added only now, with the id the service returned as its item value.
    result.row = PutAddressRow(table, AddressOfForm(check.fields, answer.Value()));
    result.senders = FillSenderList(table);
    return result;
}

AddressCommandResult ModifyAddress(OrderTable& table, ParcelService& service, RowId selected,
                                   const SenderFormFields& form) {
    using Outcome = AddressCommandResult::Outcome;
    // The selection is checked before the form, so an invalid form with no row selected reports
    // kNoSelection.
    const std::optional<SenderAddress> current = AddressOfRow(table, selected);
    if (!current)
        return Result(Outcome::kNoSelection, std::string(kNoAddressSelected));
    const SenderFormCheck check = ValidateSenderForm(form);
    if (!check.message.empty())
        return Result(Outcome::kInvalid, check.message);
    // The service id comes from the selected row, never from the form.
    const SenderAddress changed = AddressOfForm(check.fields, current->id);
    const Answer<api::Done> answer = service.UpdateAddress(changed);
    if (!answer.Ok())
        return Result(Outcome::kFailed, answer.Message());
    AddressCommandResult result = Result(Outcome::kDone, "修改成功！");
    // The selected row is overwritten in place and keeps its number. row comes back as 0 if the
    // row has vanished in the meantime.
    result.row = PutAddressRow(table, changed, selected, true);
    result.senders = FillSenderList(table);
    return result;
}

AddressCommandResult DeleteAddress(OrderTable& table, ParcelService& service, RowId selected) {
    using Outcome = AddressCommandResult::Outcome;
    const std::optional<SenderAddress> current = AddressOfRow(table, selected);
    if (!current)
        return Result(Outcome::kNoSelection, std::string(kNoAddressSelected));
    const Answer<api::Done> answer = service.DeleteAddress(current->id);
    if (!answer.Ok())
        return Result(Outcome::kFailed, answer.Message());
    AddressCommandResult result = Result(Outcome::kDone, "删除成功！");
    // The row is removed only after the service has agreed; row stays 0 in the result.
    table.RemoveRow(selected);
    result.senders = FillSenderList(table);
    return result;
}

SenderFormFields AddressRowForm(const OrderTable& table, RowId selected) {
    const std::optional<SenderAddress> a = AddressOfRow(table, selected);
    // No selected row, or a row with too few cells, gives four empty boxes.
    if (!a)
        return {};
    return {a->linkman, a->address, a->phone, a->zipcode};
}

}  // namespace kelvari::parcel
