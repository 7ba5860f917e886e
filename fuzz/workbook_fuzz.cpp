// Workbooks chosen by the user: damaged .xls and .xlsx files are refused or read, never crash.
// The seeds are valid workbooks, so mutations explore the readers' inner formats.
#include "core/sheets/workbook_reader.h"
#include "fuzz_support.h"

namespace {

void ReadAs(const std::string& path, kelvari::sheets::TableFileKind kind) {
    std::size_t cellBytes = 0;
    kelvari::sheets::ReadFirstSheet(path, kind, 4,
                                    [&](std::uint32_t, std::vector<std::string>& cells) {
                                        for (const std::string& c : cells)
                                            cellBytes += c.size();
                                        return cellBytes < (1u << 26);
                                    },
                                    {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvari::sheets::TableFileKind;
    static kelvari::fuzz::InputFile xls(".xls");
    static kelvari::fuzz::InputFile xlsx(".xlsx");
    const std::string_view bytes = kelvari::fuzz::AsText(data, size);
    ReadAs(xls.Write(bytes), TableFileKind::kXls);
    ReadAs(xlsx.Write(bytes), TableFileKind::kXlsx);
    return 0;
}
