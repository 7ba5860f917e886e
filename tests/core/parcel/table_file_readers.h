/*
 * Decodes spreadsheet files into SheetCells grids so tests can compare them with literal
 * expectations. FreeXL reads each .xls sheet cell by cell. For .xlsx, liborcus drives a Factory
 * that hands it one Strings table and a Sheet per worksheet, and string cells resolve through that
 * shared table. ReadBiffRecords parses the compound file itself: header, allocation table,
 * directory, then the Workbook stream's records.
 */
#pragma once
// Readers that the table file tests check our files with, independent of the program's own
// readers: FreeXL for .xls cell values, liborcus for .xlsx, and a small walker over the BIFF
// records of an .xls file for the layout that FreeXL does not report.

#include <freexl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace kelvari::parcel::testing {

// Resolved from this header's own source path via __FILE__, two directories up then
// fixtures/parcel. It works only while the source tree stays where it was built.
inline std::string FixturePath(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fixtures" / "parcel" /
            name)
        .lexically_normal()
        .string();
}

// A sheet as rows of cell texts; missing cells are "", trailing empty cells are dropped.
using SheetCells = std::vector<std::vector<std::string>>;

// Empty texts are never stored, so a grid only grows to its last non-empty cell. For example, "x"
// at row 2, column 1 of an empty sheet gives two empty rows and then {"", "x"}.
inline void PutCell(SheetCells& sheet, std::size_t row, std::size_t column, std::string text) {
    if (text.empty())
        return;
    if (sheet.size() <= row)
        sheet.resize(row + 1);
    if (sheet[row].size() <= column)
        sheet[row].resize(column + 1);
    sheet[row][column] = std::move(text);
}

// Every sheet of an .xls file through FreeXL. Numbers come as FreeXL gives them (%.15g), after a
// "#" with `markNumbers`, so that a number cell and a text cell of the same digits differ.
inline std::vector<SheetCells> ReadXlsWithFreexl(const std::string& path,
                                                 bool markNumbers = false) {
    std::vector<SheetCells> sheets;
    const void* handle = nullptr;
    // Opening failure throws; other FreeXL calls below are not checked.
    if (freexl_open(path.c_str(), &handle) != FREEXL_OK)
        throw std::runtime_error("FreeXL cannot open " + path);
    unsigned int count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned int s = 0; s < count; ++s) {
        SheetCells sheet;
        freexl_select_active_worksheet(handle, static_cast<unsigned short>(s));
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle, &rows, &columns);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                // A cell that cannot be read is treated as empty.
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                    continue;
                std::string text;
                if (v.type == FREEXL_CELL_INT) {
                    text = (markNumbers ? "#" : "") + std::to_string(v.value.int_value);
                } else if (v.type == FREEXL_CELL_DOUBLE) {
                    char buffer[64];
                    // %.15g prints 3.0 as "3" and 2.5 as "2.5", the same format the orcus reader
                    // uses for numbers.
                    std::snprintf(buffer, sizeof buffer, "%.15g", v.value.double_value);
                    text = (markNumbers ? "#" : "") + std::string(buffer);
                } else if (v.type != FREEXL_CELL_NULL && v.value.text_value) {
                    text = v.value.text_value;
                }
                PutCell(sheet, r, c, text);
            }
        }
        sheets.push_back(std::move(sheet));
    }
    freexl_close(handle);
    return sheets;
}

namespace orcus_reader {

namespace ss = orcus::spreadsheet;

// liborcus leaves the "_xHHHH_" escapes of OOXML strings (how "\r" is written) as they are;
// Excel turns them back into their characters, and so does this reader.
inline std::string UnescapeOoxml(std::string_view s) {
    // Replaces each seven-character "_xHHHH_" whose value is below 0x80 with that byte, so
    // "a_x000D_b" becomes "a\rb". Larger values and malformed escapes stay literal.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned value = 0;
        if (s.substr(i, 2) == "_x" && i + 7 <= s.size() && s[i + 6] == '_' &&
            std::sscanf(std::string(s.substr(i + 2, 4)).c_str(), "%4x", &value) == 1 &&
            value < 0x80) {
            out.push_back(static_cast<char>(value));
            // Together with the loop's ++i this skips all seven escape characters.
            i += 6;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Shared strings indexed by arrival order, which is how set_string looks them up. add does not
// deduplicate, so a repeated string gets a new index. Rich text arrives as segments that are
// joined and committed as one string, and font calls are ignored.
class Strings : public ss::iface::import_shared_strings {
public:
    std::size_t append(std::string_view s) override {
        strings.push_back(UnescapeOoxml(s));
        return strings.size() - 1;
    }
    std::size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(std::size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { segment.append(s); }
    // Clearing after the commit starts the next rich string from nothing.
    std::size_t commit_segments() override {
        std::size_t index = append(segment);
        segment.clear();
        return index;
    }

    std::vector<std::string> strings;
    std::string segment;
};

// One worksheet's grid. It reads strings through a reference to the factory's Strings, which must
// outlive it.
class Sheet : public ss::iface::import_sheet {
public:
    Sheet(const Strings& strings, bool markNumbers)
        : strings_(strings), markNumbers_(markNumbers) {}
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
        PutCell(cells, row, col, std::string(s));
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t id) override {
        // An id past the known strings shows as "?" rather than throwing.
        PutCell(cells, row, col, id < strings_.strings.size() ? strings_.strings[id] : "?");
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        PutCell(cells, row, col, (markNumbers_ ? "#" : "") + std::string(buffer));
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override {
        PutCell(cells, row, col, value ? "TRUE" : "FALSE");
    }
    // Only the date is written, unpadded, so 1 March 2026 becomes "2026-3-1"; the time fields are
    // discarded.
    void set_date_time(ss::row_t row, ss::col_t col, int y, int m, int d, int, int,
                       double) override {
        PutCell(cells, row, col,
                std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
    }
    void set_format(ss::row_t, ss::col_t, std::size_t) override {}
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
    // Reports the largest sheet Excel allows: 1048576 rows by 16384 columns.
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

    SheetCells cells;

private:
    const Strings& strings_;
    bool markNumbers_;
};

// Cell references such as "B12" and ranges such as "A1:D1", for the sheets' dimensions and
// merged ranges.
class References : public ss::iface::import_reference_resolver {
public:
    // Column letters count in base 26 with A as 1: "B12" gives column 2-1=1 and row 12-1=11, and
    // "AA1" gives column 27-1=26. Only upper-case letters without "$" are read, and the sheet is
    // always 0.
    ss::src_address_t resolve_address(std::string_view a) override {
        ss::src_address_t out{0, 0, 0};
        std::size_t i = 0;
        int column = 0;
        for (; i < a.size() && a[i] >= 'A' && a[i] <= 'Z'; ++i)
            column = column * 26 + (a[i] - 'A' + 1);
        out.column = column - 1;
        out.row = std::atoi(std::string(a.substr(i)).c_str()) - 1;
        return out;
    }
    ss::src_range_t resolve_range(std::string_view r) override {
        const std::size_t colon = r.find(':');
        // A single cell is a range that starts and ends at it.
        if (colon == std::string_view::npos)
            return {resolve_address(r), resolve_address(r)};
        return {resolve_address(r.substr(0, colon)), resolve_address(r.substr(colon + 1))};
    }
};

// Owns everything liborcus is given. Sheets are held by unique_ptr, so pointers already returned
// stay valid as the vector grows. names runs parallel to sheets by index.
class Factory : public ss::iface::import_factory {
public:
    ss::iface::import_shared_strings* get_shared_strings() override { return &strings; }
    ss::iface::import_reference_resolver* get_reference_resolver(
        ss::formula_ref_context_t) override {
        return &references;
    }
    ss::iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override {
        // markNumbers is copied into each sheet here, so it must be set before reading starts.
        sheets.push_back(std::make_unique<Sheet>(strings, markNumbers));
        names.emplace_back(name);
        return sheets.back().get();
    }
    ss::iface::import_sheet* get_sheet(std::string_view name) override {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return sheets[i].get();
        return nullptr;
    }
    ss::iface::import_sheet* get_sheet(ss::sheet_t index) override {
        return index >= 0 && static_cast<std::size_t>(index) < sheets.size() ? sheets[index].get()
                                                                             : nullptr;
    }
    void finalize() override {}

    Strings strings;
    References references;
    std::vector<std::unique_ptr<Sheet>> sheets;
    std::vector<std::string> names;
    bool markNumbers = false;
};

}  // namespace orcus_reader

// Every sheet of an .xlsx file through liborcus; numbers marked as ReadXlsWithFreexl marks them.
inline std::vector<SheetCells> ReadXlsxWithOrcus(const std::string& path,
                                                 bool markNumbers = false) {
    orcus_reader::Factory factory;
    factory.markNumbers = markNumbers;
    orcus::orcus_xlsx reader(&factory);
    reader.read_file(path);
    std::vector<SheetCells> sheets;
    for (auto& sheet : factory.sheets)
        sheets.push_back(std::move(sheet->cells));
    return sheets;
}

// The records of the "Workbook" stream of an .xls file, found through the compound file's
// directory and allocation table.
struct BiffRecord {
    // Record type as stored in the stream.
    std::uint16_t type;
    // The record's payload, without its four-byte header.
    std::string data;
};

// Little-endian: bytes 34 12 give 0x1234. at() throws if the data is too short.
inline unsigned Le16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s.at(at)) | (static_cast<unsigned char>(s.at(at + 1)) << 8);
}
inline std::uint32_t Le32(const std::string& s, std::size_t at) {
    return Le16(s, at) | (static_cast<std::uint32_t>(Le16(s, at + 2)) << 16);
}

inline std::vector<BiffRecord> ReadBiffRecords(const std::string& path) {
    const std::string file = kelvari::testing::ReadFileBytes(path);
    // A compound file has a 512-byte header that starts with this eight-byte signature.
    if (file.size() < 512 || file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0)
        throw std::runtime_error("not a compound file");
    // The header's sector shift at offset 30 gives the sector size, for example 1<<9 = 512. Sector
    // n lies right after the 512-byte header.
    const std::size_t sector = std::size_t{1} << Le16(file, 30);
    auto sectorAt = [&](std::uint32_t n) { return 512 + static_cast<std::size_t>(n) * sector; };
    // The allocation table, from the header's list and any further list sectors.
    std::vector<std::uint32_t> fatSectors;
    // Offset 44 holds the number of allocation-table sectors. The header lists the first 109 of
    // them from offset 76.
    const std::uint32_t fatCount = Le32(file, 44);
    for (std::size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(Le32(file, 76 + 4 * i));
    // Further lists chain from offset 68. Each holds sector/4-1 entries and ends with the next
    // list's sector. Values from 0xFFFFFFFA up are end or free markers, not sectors.
    for (std::uint32_t d = Le32(file, 68); d < 0xFFFFFFFA && fatSectors.size() < fatCount;) {
        for (std::size_t i = 0; i < sector / 4 - 1 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Le32(file, sectorAt(d) + 4 * i));
        d = Le32(file, sectorAt(d) + sector - 4);
    }
    // Entry n of the joined table gives the sector that follows sector n.
    std::vector<std::uint32_t> fat;
    for (std::uint32_t s : fatSectors)
        for (std::size_t i = 0; i < sector / 4; ++i)
            fat.push_back(Le32(file, sectorAt(s) + 4 * i));
    // Follows a chain and appends whole sectors, so the result is padded to a multiple of the
    // sector size.
    auto chain = [&](std::uint32_t start) {
        std::string data;
        for (std::uint32_t s = start; s < 0xFFFFFFFA; s = fat.at(s))
            data.append(file, sectorAt(s), sector);
        return data;
    };
    // Offset 48 holds the first sector of the directory.
    const std::string directory = chain(Le32(file, 48));
    std::string stream;
    // Directory entries are 128 bytes each. The name is UTF-16LE, and its byte length at offset 64
    // counts the terminator, so the loop stops two bytes short of it.
    for (std::size_t e = 0; e + 128 <= directory.size(); e += 128) {
        std::u16string name;
        for (std::size_t i = 0; i + 2 < Le16(directory, e + 64); i += 2)
            name.push_back(static_cast<char16_t>(Le16(directory, e + i)));
        if (name == u"Workbook") {
            // The entry's start sector is at 116 and its size at 120. The resize cuts off the
            // sector padding.
            stream = chain(Le32(directory, e + 116));
            stream.resize(Le32(directory, e + 120));
        }
    }
    std::vector<BiffRecord> records;
    // Each record has a two-byte type and a two-byte length, followed by that many payload bytes.
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const unsigned type = Le16(stream, at), size = Le16(stream, at + 2);
        if (type == 0 && size == 0)
            break;  // padding after the last record
        // substr clamps a record that runs past the end of the stream.
        records.push_back({static_cast<std::uint16_t>(type), stream.substr(at + 4, size)});
        at += 4 + size;
    }
    return records;
}

}  // namespace kelvari::parcel::testing
