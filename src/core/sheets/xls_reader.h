#pragma once
// The .xls half of ReadFirstSheet: the "Workbook" stream taken out of its OLE compound file,
// then the BIFF8 records of the workbook globals (shared strings, number formats, date system)
// and of the first sheet. Every sector number, chain, size and offset in the file is checked
// before it is used and every read is bounded, so a damaged or hostile file is refused (or read
// as far as it adds up) rather than read out of bounds; sizes are capped by what the file can
// hold, so a small file cannot make the reader allocate much more than its own size.

#include <string>

#include "core/sheets/workbook_reader.h"

namespace kelvari::sheets {

// Rows come in sheet order from row 0 to the last row that has a cell, empty rows included
// (all cells ""); progress counts rows. A file that is not a readable BIFF8 workbook gives
// "不是可以读取的 Excel 97-2003 工作簿", an encrypted one "工作簿设有密码，无法读取". A cell
// text, the rows or the texts beyond the limits refuse the file when they are handed out.
WorkbookReadResult ReadXlsFirstSheet(const std::string& path, int columns,
                                     const SheetRowCallback& onRow,
                                     const ProgressCallback& progress,
                                     const SheetLimits& limits = {});

}  // namespace kelvari::sheets
