#pragma once
// A streaming .xlsx writer: rows go out as they come, deflated straight into the zip, so that a
// table of any length costs the same small memory. Every cell has the look of sheet_layout.h;
// texts are inline strings (no table of shared strings to hold until the end).
//
//     XlsxWriter book(path);
//     book.StartSheet(3, true);
//     book.StartRow(XlsxWriter::RowKind::kTitle);
//     book.Text(0, "快递单号"); ...
//     book.StartRow();
//     book.Text(0, "773012345000001"); book.Number(2, 2.5);
//     if (!book.Finish()) report(book.error());
//
// The workbook is written to a scratch file beside the target, which replaces the target only
// when Finish succeeds; until then (and on any failure) the target is untouched.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvari::sheets {

class XlsxWriter {
public:
    static constexpr std::uint32_t kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    enum class RowKind { kCells, kTitle };

    explicit XlsxWriter(const std::string& target);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // False once anything failed (the scratch file could not be made or written, a sheet or row
    // too many); error() says why.
    bool ok() const;
    const std::string& error() const;

    // Ends the sheet being written and starts the next ("Sheet1", "Sheet2", ...). The first
    // `columns` columns are 18 wide when the sheet has titles.
    void StartSheet(int columns, bool titles);
    // Starts the next row of the sheet. Title rows are white on green.
    void StartRow(RowKind kind = RowKind::kCells);
    // Cells of the current row, in rising column order (0-based); a cell out of order is a fault
    // of the caller and is left out. A text is cut to the longest an Excel cell holds; an empty
    // text gives a blank cell with the row's look.
    void Text(int column, std::string_view text);
    void Number(int column, double value);

    std::uint32_t rowsInSheet() const;

    // Writes the rest of the workbook and replaces the target with it.
    bool Finish();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvari::sheets
