// TXT and CSV files chosen by the user: any bytes, in either encoding, import without harm.
#include <array>

#include "core/parcel/order_import.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvari::parcel;
    static kelvari::fuzz::InputFile file(".txt");
    const std::string& path = file.Write(kelvari::fuzz::AsText(data, size));
    static constexpr std::array<std::string_view, 2> kTextSeparators{"|", "\t"};
    static constexpr std::array<std::string_view, 1> kComma{","};
    {
        OrderTable table;
        ImportTextRows(table, path, kTextSeparators);
    }
    {
        OrderTable table;
        ImportTextRows(table, path, kComma, FieldQuoting::kCsv);
    }
    return 0;
}
