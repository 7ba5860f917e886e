#pragma once
// The .xlsx half of ReadFirstSheet: the workbook's zip parts read with libzip, the small ones
// with pugixml, and the sheet and its shared strings streamed through a small tag scanner so
// that a large sheet never sits in memory as a whole.

#include <string>

#include "core/sheets/workbook_reader.h"

namespace kelvari::sheets {

// Bytes inflated from the parts are counted as they are read; beyond the limits, or at a cell
// text, rows or texts beyond them, the file is refused.
WorkbookReadResult ReadXlsxFirstSheet(const std::string& path, int columns,
                                      const SheetRowCallback& onRow,
                                      const ProgressCallback& progress,
                                      const SheetLimits& limits = {});

// Text of an OOXML string: XML character references already resolved, the "_xHHHH_" escapes
// of characters that XML cannot carry turned back into those characters.
std::string DecodeOoxmlEscapes(std::string_view text);

}  // namespace kelvari::sheets
