#include "core/sheets/xls_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/parcel/import_template.h"
#include "core/parcel/table_file_readers.h"
#include "core/sheets/xls_writer.h"
#include "support/temp_dir.h"

namespace kelvari::parcel {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;
using parcel::testing::FixturePath;
using parcel::testing::SheetCells;

constexpr char kUnreadable[] = "不是可以读取的 Excel 97-2003 工作簿";
constexpr char kEncrypted[] = "工作簿设有密码，无法读取";

struct SheetRead {
    sheets::WorkbookReadResult result;
    SheetCells cells;  // as the FreeXL helper gives them: trailing empty cells and rows dropped
    std::vector<std::uint32_t> rows;  // the row numbers handed out
};

SheetRead ReadXls(const std::string& path, int columns = 8) {
    SheetRead read;
    read.result =
        sheets::ReadFirstSheet(path, sheets::TableFileKind::kXls, columns,
                               [&](std::uint32_t row, std::vector<std::string>& cells) {
                                   EXPECT_EQ(cells.size(), static_cast<std::size_t>(columns));
                                   read.rows.push_back(row);
                                   for (std::size_t c = 0; c < cells.size(); ++c)
                                       parcel::testing::PutCell(read.cells, row, c, cells[c]);
                                   return true;
                               },
                               {});
    return read;
}

SheetRead ReadXlsBytes(const std::string& bytes, int columns = 8) {
    TempDir dir;
    WriteFileBytes(dir.File("book.xls"), bytes);
    return ReadXls(dir.File("book.xls"), columns);
}

// --- bytes of hand-made workbooks ---------------------------------------------------------

std::string Le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
std::string Le64(std::uint64_t v) {
    return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32));
}
std::string Double(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return Le64(bits);
}
void PatchLe32(std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes.replace(at, 4, Le32(v));
}

std::string Record(unsigned type, const std::string& data) {
    return Le16(type) + Le16(static_cast<unsigned>(data.size())) + data;
}
std::string Bof(unsigned substream, unsigned version = 0x0600) {
    return Record(0x0809, Le16(version) + Le16(substream) + std::string(12, '\0'));
}
// Strings with a 16-bit count: 8-bit (Latin-1) or 16-bit characters.
std::string Narrow(const std::string& latin1) {
    return Le16(static_cast<unsigned>(latin1.size())) + '\0' + latin1;
}
std::string Wide(std::u16string_view units) {
    std::string out = Le16(static_cast<unsigned>(units.size())) + '\x01';
    for (char16_t u : units)
        out += Le16(u);
    return out;
}
std::string Units(std::u16string_view units) {
    return Wide(units).substr(3);
}
std::string Cell(unsigned row, unsigned column, unsigned xf) {
    return Le16(row) + Le16(column) + Le16(xf);
}
std::uint32_t RkInteger(int v) {
    return (static_cast<std::uint32_t>(v) << 2) | 0x02;
}

struct HandMadeOptions {
    bool date1904 = false;
    bool encrypted = false;
};

// A BIFF8 workbook stream in the forms other programs write: number formats and XFs that make
// dates, times and plain numbers, shared strings split over CONTINUE records (a string going on
// with a different character width, formatting runs and phonetic data, some split too), and a
// first sheet with every kind of cell, an embedded chart and a cell beyond the columns read.
// A second sheet follows that must not be read.
const std::string kSecondSheet =
    Bof(0x0010) + Record(0x0204, Cell(0, 0, 0) + Narrow("second")) + Record(0x000A, "");

std::string HandMadeStream(const HandMadeOptions& options = {}) {
    std::string globals = Bof(0x0005);
    if (options.encrypted)
        globals += Record(0x002F, Le16(1) + std::string(52, '\x55'));
    globals += Record(0x0042, Le16(1200));
    globals += Record(0x0022, Le16(options.date1904 ? 1 : 0));
    globals += Record(0x041E, Le16(164) + Wide(u"yyyy\"年\"m\"月\"d\"日\""));
    globals += Record(0x041E, Le16(165) + Narrow("\"day \"0.00"));
    globals += Record(0x041E, Le16(166) + Narrow("[Red][<0]0.0;0.0"));
    // XF 0 General, 1 built-in date, 2 date and time, 3 time, 4..6 the custom formats, 7 time.
    for (unsigned format : {0u, 14u, 22u, 20u, 164u, 165u, 166u, 47u})
        globals += Record(0x00E0, Le16(0) + Le16(format) + std::string(16, '\0'));
    const std::size_t firstOffset = globals.size() + 4;
    globals += Record(0x0085, Le32(0) + Le16(0) + '\x05' + '\0' + "First");
    const std::size_t secondOffset = globals.size() + 4;
    globals += Record(0x0085, Le32(0) + Le16(0) + '\x06' + '\0' + "Second");

    std::string sst = Le32(9) + Le32(7);
    sst += Narrow("plain");                                                // 0
    sst += Le16(4) + '\x08' + Le16(2) + "rich" + std::string(8, 'r');      // 1: two runs
    sst += Le16(8) + '\x04' + Le32(6) + "phonetic" + std::string(6, 'p');  // 2
    sst += Le16(5) + '\x01' + Units(u"张三");                              // 3: goes on in 8 bits
    std::string continue1 = std::string(1, '\0') + "ABC";
    continue1 += Le16(4) + '\x04' + Le32(10) + "caf\xE9" + std::string(4, 'x');  // 4
    std::string continue2 = std::string(6, 'x');  // the rest of string 4's phonetic data
    continue2 += Wide(u"末尾𠀀");                 // 5, with a character beyond 16 bits
    continue2 += Le16(0) + '\0';                  // 6: empty
    globals += Record(0x00FC, sst) + Record(0x003C, continue1) + Record(0x003C, continue2);
    globals += Record(0x000A, "");

    std::string first = Bof(0x0010);
    first += Record(0x0200, Le32(0) + Le32(11) + Le16(0) + Le16(10) + Le16(0));
    for (std::uint32_t s = 0; s < 7; ++s)
        first += Record(0x00FD, Cell(0, s, 0) + Le32(s));
    first += Record(0x00FD, Cell(0, 7, 0) + Le32(99));  // no such string
    first += Record(0x0204, Cell(1, 0, 0) + Narrow("Z\xFCrich"));
    first += Record(0x00D6, Cell(1, 1, 0) + Wide(u"富文本") + Le16(1) + Le32(0));
    first += Record(0x0203, Cell(1, 2, 0) + Double(18888888888.0));
    first += Record(0x0203, Cell(1, 3, 0) + Double(773012345678901.0));
    first += Record(0x027E, Cell(1, 4, 0) + Le32(RkInteger(42)));
    first += Record(0x027E, Cell(1, 5, 0) + Le32(RkInteger(-7)));
    first += Record(0x027E, Cell(1, 6, 0) + Le32(RkInteger(1234) | 0x01));  // 12.34
    first += Record(0x027E, Cell(1, 7, 0) + Le32(0x40040000));              // 2.5
    // Row 2: MULRK with dates and times, then numbers under the custom formats.
    first += Record(0x00BD, Le16(2) + Le16(0) + Le16(1) + Le32(RkInteger(45356)) + Le16(2) +
                                Le32(0x40E62598) + Le16(3) + Le32(0x3FE00000) + Le16(2));
    first += Record(0x0203, Cell(2, 3, 4) + Double(45356));
    first += Record(0x0203, Cell(2, 4, 5) + Double(3));
    first += Record(0x0203, Cell(2, 5, 6) + Double(-1.5));
    first += Record(0x0203, Cell(2, 6, 7) + Double(0.75));
    // Row 3: booleans and an error, formulas with their cached values.
    first += Record(0x0205, Cell(3, 0, 0) + '\x01' + '\0');
    first += Record(0x0205, Cell(3, 1, 0) + '\0' + '\0');
    first += Record(0x0205, Cell(3, 2, 0) + '\x2A' + '\x01');  // #N/A
    const std::string formulaTail = Le16(0) + Le32(0) + Le16(3) + std::string("\x1E\x07\x00", 3);
    first += Record(0x0006, Cell(3, 3, 0) + Double(7) + formulaTail);
    first += Record(0x0006, Cell(3, 4, 0) + std::string("\0\0\0\0\0\0\xFF\xFF", 8) + formulaTail);
    first += Record(0x04BC, std::string(16, '\0'));  // a shared formula before the text
    first += Record(0x0207, Le16(5) + '\x01' + Units(u"公式"));
    first += Record(0x003C, std::string(1, '\0') + "xyz");  // the text goes on in 8 bits
    first += Record(0x0006, Cell(3, 5, 0) + std::string("\1\0\1\0\0\0\xFF\xFF", 8) + formulaTail);
    first += Record(0x0006, Cell(3, 6, 0) + std::string("\2\0\x07\0\0\0\xFF\xFF", 8) + formulaTail);
    first += Record(0x0006, Cell(3, 7, 0) + std::string("\3\0\0\0\0\0\xFF\xFF", 8) + formulaTail);
    // An embedded chart has its own substream; its records are not cells of the sheet.
    first += Bof(0x0020) + Record(0x0204, Cell(4, 0, 0) + Narrow("chart")) + Record(0x000A, "");
    // Row 5 and 6 are empty, row 7 has a cell beyond the eight columns read, row 8 a cell
    // written twice (the later wins), row 10 only blank cells.
    first += Record(0x0204, Cell(7, 9, 0) + Narrow("far"));
    first += Record(0x0204, Cell(8, 1, 0) + Narrow("old"));
    first += Record(0x027E, Cell(8, 1, 0) + Le32(RkInteger(5)));
    first += Record(0x0201, Cell(10, 0, 0));
    first += Record(0x00BE, Le16(10) + Le16(1) + Le16(0) + Le16(0) + Le16(2));
    first += Record(0x000A, "");

    std::string stream = globals;
    PatchLe32(stream, firstOffset, static_cast<std::uint32_t>(stream.size()));
    stream += first;
    PatchLe32(stream, secondOffset, static_cast<std::uint32_t>(stream.size()));
    stream += kSecondSheet;
    return stream;
}

constexpr std::uint32_t kFree = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatMark = 0xFFFFFFFD;

std::string DirectoryEntry(std::u16string_view name, unsigned type, std::uint32_t child,
                           std::uint32_t start, std::uint32_t size) {
    std::string e;
    for (std::size_t i = 0; i < 32; ++i)
        e += Le16(i < name.size() ? name[i] : 0);
    e += Le16(name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    e += static_cast<char>(type);
    e += '\x01';
    e += Le32(kFree) + Le32(kFree) + Le32(child);
    e += std::string(16 + 4 + 16, '\0');
    e += Le32(start) + Le32(size) + Le32(0);
    return e;
}

// A compound file as other writers make them, with 512-byte sectors (version 3) or 4096-byte
// ones (version 4): sector 0 holds the FAT, 1 the directory, 2 the mini FAT, 3 on the data. A
// stream of under 4096 bytes lives in the mini stream (the root entry's data, in 64-byte mini
// sectors chained through the mini FAT), a longer one in sectors of its own.
constexpr std::size_t kMiniFatOffset = 512 * 3;

std::string TestCompoundFile(std::string stream, unsigned sectorShift = 9) {
    const std::size_t sector = std::size_t{1} << sectorShift;
    const std::size_t size = stream.size();
    const bool mini = size < 4096;
    const std::size_t miniSectors = mini ? (size + 63) / 64 : 0;
    stream.resize(((mini ? miniSectors * 64 : size) + sector - 1) / sector * sector, '\0');
    const std::size_t sectors = stream.size() / sector;
    std::string out = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0');
    out += Le16(0x3E) + Le16(sectorShift == 9 ? 3 : 4) + Le16(0xFFFE) + Le16(sectorShift) +
           Le16(6) + std::string(6, '\0');
    out += Le32(0) + Le32(1) + Le32(1) + Le32(0) + Le32(4096) + Le32(2) + Le32(1);
    out += Le32(kEndOfChain) + Le32(0) + Le32(0);
    for (int i = 1; i < 109; ++i)
        out += Le32(kFree);
    out.resize(sector, '\0');
    std::string fat = Le32(kFatMark) + Le32(kEndOfChain) + Le32(kEndOfChain);
    for (std::size_t i = 0; i < sectors; ++i)
        fat += Le32(i + 1 < sectors ? static_cast<std::uint32_t>(4 + i) : kEndOfChain);
    fat.resize(sector, '\xFF');
    std::string directory =
        mini
            ? DirectoryEntry(u"Root Entry", 5, 1, 3, static_cast<std::uint32_t>(miniSectors * 64)) +
                  DirectoryEntry(u"Workbook", 2, kFree, 0, static_cast<std::uint32_t>(size))
            : DirectoryEntry(u"Root Entry", 5, 1, kEndOfChain, 0) +
                  DirectoryEntry(u"Workbook", 2, kFree, 3, static_cast<std::uint32_t>(size));
    directory.resize(sector, '\0');
    std::string miniFat;
    for (std::size_t i = 0; i < miniSectors; ++i)
        miniFat += Le32(i + 1 < miniSectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    miniFat.resize(sector, '\xFF');
    return out + fat + directory + miniFat + stream;
}

// Where things lie in a file of our writer: the header's first FAT sector and the directory.
std::size_t FatEntryOffset(const std::string& file, std::uint32_t sector) {
    return 512 * (parcel::testing::Le32(file, 76) + 1) + 4 * sector;
}
std::size_t DirectoryEntryOffset(const std::string& file, std::size_t entry) {
    return 512 * (parcel::testing::Le32(file, 48) + 1) + 128 * entry;
}

// --- tests --------------------------------------------------------------------------------

TEST(XlsReader, ReadsEveryKindOfCellAsAPersonSeesIt) {
    const SheetCells expected = {
        {"plain", "rich", "phonetic", "张三ABC", "café", "末尾𠀀"},
        {"Zürich", "富文本", "18888888888", "773012345678901", "42", "-7", "12.34", "2.5"},
        {"2024-03-05", "2024-03-05 18:00:00", "12:00:00", "2024-03-05", "3", "-1.5", "18:00:00"},
        {"TRUE", "FALSE", "", "7", "公式xyz", "TRUE"},
        {},
        {},
        {},
        {},
        {"", "5"},
    };
    // In the mini stream, where a workbook of under 4096 bytes lives, and in regular sectors
    // (our writer pads it to 4096 bytes), with sectors of 512 and of 4096 bytes.
    const std::string stream = HandMadeStream();
    ASSERT_LT(stream.size(), 4096u);
    std::string padded = stream;
    padded.resize(5000, '\0');
    for (const std::string& file :
         {TestCompoundFile(stream), TestCompoundFile(stream, 12), TestCompoundFile(padded, 12),
          sheets::CompoundFileWithStream(u"Workbook", stream)}) {
        SheetRead read = ReadXlsBytes(file);
        ASSERT_TRUE(read.result.ok) << read.result.message;
        EXPECT_EQ(read.cells, expected);
        // Every row up to the last with a cell, the empty ones too; nothing of the second sheet.
        EXPECT_EQ(read.rows.size(), 11u);
    }
    // The 1904 date system moves the dates, not the times.
    SheetRead read1904 = ReadXlsBytes(TestCompoundFile(HandMadeStream({.date1904 = true})));
    ASSERT_EQ(read1904.cells.size(), expected.size());
    EXPECT_EQ(read1904.cells[2][0], "2028-03-06");
    EXPECT_EQ(read1904.cells[2][1], "2028-03-06 18:00:00");
    EXPECT_EQ(read1904.cells[2][2], "12:00:00");
    // Fewer columns asked for: the cells beyond them are left out.
    SheetRead narrow = ReadXlsBytes(TestCompoundFile(stream), 2);
    EXPECT_EQ(narrow.cells[1], (std::vector<std::string>{"Zürich", "富文本"}));
}

TEST(XlsReader, ReadsWhatOurWriterWritesCellForCell) {
    TempDir dir;
    std::string chinese = "b";
    for (int i = 0; i < 5000; ++i)
        chinese += "中";
    const std::vector<std::string> cells = {
        "快递单号", "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", "18888888888",
        "773012345678901", "0755-88886666", "2024-03-05", "0.1", "two\nlines", "Zürich",
        "𠀀 beyond 16 bits", std::string(300, 'x'),
        // Long enough to go on in a CONTINUE record, in 8 and in 16 bits.
        std::string(10000, 'a'), chinese};
    sheets::XlsWorkbook book;
    const int sheet = book.AddSheet("Sheet1");
    const int other = book.AddSheet("Sheet2");
    SheetCells expected;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        book.SetText(sheet, static_cast<int>(i) + 1, static_cast<int>(i % 3), cells[i], -1);
        parcel::testing::PutCell(expected, i + 1, i % 3, cells[i]);
    }
    book.SetBlank(sheet, 20, 0, -1);
    book.SetText(other, 0, 0, "not read", -1);
    WriteFileBytes(dir.File("ours.xls"), book.Save());
    SheetRead read = ReadXls(dir.File("ours.xls"));
    ASSERT_TRUE(read.result.ok) << read.result.message;
    EXPECT_EQ(read.cells, expected);
    EXPECT_EQ(read.rows.size(), 21u);
    // FreeXL, which reads strings of up to two records, agrees.
    EXPECT_EQ(read.cells, parcel::testing::ReadXlsWithFreexl(dir.File("ours.xls"))[0]);

    // So does it on the import template, and on the LibreOffice fixture up to its numbers.
    TemplateResult made = WriteImportTemplate(dir.path(), TemplateFormat::kXls);
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(ReadXls(made.path).cells, parcel::testing::ReadXlsWithFreexl(made.path)[0]);
    SheetRead fixture = ReadXls(FixturePath("orders.xls"));
    ASSERT_EQ(fixture.cells.size(), 5u);
    EXPECT_EQ(fixture.cells[4][2], "2024-03-05");
    EXPECT_EQ(fixture.cells[3][2], "773012345678901");
}

// Texts of up to 32767 characters span eight records, which FreeXL cuts after the second;
// enough of them make the allocation table go on in DIFAT sectors.
TEST(XlsReader, ReadsTheLongestTextsAndLargeAllocationTables) {
    sheets::XlsWorkbook book;
    const int sheet = book.AddSheet("Sheet1");
    SheetCells expected;
    for (int i = 0; i < 120; ++i) {
        std::string text = std::to_string(i);
        for (std::size_t k = text.size(); k < sheets::XlsWorkbook::kMaxTextUnits; ++k)
            text += "中";
        book.SetText(sheet, i, 0, text, -1);
        parcel::testing::PutCell(expected, i, 0, text);
    }
    std::string file = book.Save();
    ASSERT_GT(parcel::testing::Le32(file, 72), 0u) << "no DIFAT sector";
    TempDir dir;
    WriteFileBytes(dir.File("long.xls"), file);
    SheetRead read = ReadXls(dir.File("long.xls"), 1);
    ASSERT_TRUE(read.result.ok) << read.result.message;
    EXPECT_TRUE(read.cells == expected);
}

TEST(XlsReader, RefusesFilesThatDoNotAddUp) {
    const std::string orders = ReadFileBytes(FixturePath("orders.xls"));
    sheets::XlsWorkbook book;
    book.SetText(book.AddSheet("Sheet1"), 0, 0, "x", -1);
    const std::string ours = book.Save();
    auto patched = [](std::string bytes, std::size_t at, std::uint32_t value) {
        PatchLe32(bytes, at, value);
        return bytes;
    };
    const std::string mini = TestCompoundFile(HandMadeStream());
    std::string biff5 = HandMadeStream();
    biff5.replace(4, 2, Le16(0x0500));
    std::string cutString = HandMadeStream();
    cutString.replace(cutString.find(Narrow("plain")), 2, Le16(60000));
    std::string farSheet = HandMadeStream();
    PatchLe32(farSheet, farSheet.find(std::string_view("\x85\x00", 2), 4) + 4, 0x7FFFFFF0);
    const std::string noEnd = HandMadeStream();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "张三,18888888888\r\n"},
        {"empty", ""},
        {"header only", orders.substr(0, 512)},
        {"cut in the directory", orders.substr(0, 2000)},
        {"cut in half", orders.substr(0, orders.size() / 2)},
        {"FAT larger than the file", patched(ours, 44, 0x7FFFFFFF)},
        {"stream larger than the file",
         patched(ours, DirectoryEntryOffset(ours, 1) + 120, 1u << 30)},
        {"stream chain loop", patched(ours, FatEntryOffset(ours, 1), 0)},
        {"directory chain loop",
         patched(ours, FatEntryOffset(ours, parcel::testing::Le32(ours, 48)),
                 parcel::testing::Le32(ours, 48))},
        {"mini chain loop", patched(mini, kMiniFatOffset + 4 * 3, 1)},
        // The root's child is an unused entry whose left link leads back to itself.
        {"directory tree loop", patched(patched(mini, 512 * 2 + 76, 2), 512 * 2 + 256 + 68, 2)},
        {"no workbook stream", sheets::CompoundFileWithStream(u"Workbench", HandMadeStream())},
        {"BIFF5", TestCompoundFile(biff5)},
        {"shared string cut off", TestCompoundFile(cutString)},
        {"sheet beyond the stream", TestCompoundFile(farSheet)},
        {"sheet without its end",
         TestCompoundFile(noEnd.substr(0, noEnd.size() - kSecondSheet.size() - 4))},
    };
    for (const Case& c : cases) {
        SheetRead read = ReadXlsBytes(c.bytes);
        EXPECT_FALSE(read.result.ok) << c.name;
        EXPECT_EQ(read.result.message, kUnreadable) << c.name;
        EXPECT_TRUE(read.rows.empty()) << c.name;
    }
    EXPECT_EQ(ReadXlsBytes(TestCompoundFile(HandMadeStream({.encrypted = true}))).result.message,
              kEncrypted);
    // A shared string table that claims four billion strings holds the ones it has.
    std::string claims = HandMadeStream();
    PatchLe32(claims, claims.find(Le32(9) + Le32(7)) + 4, 0xFFFFFFFF);
    EXPECT_EQ(ReadXlsBytes(TestCompoundFile(claims)).cells,
              ReadXlsBytes(TestCompoundFile(HandMadeStream())).cells);
}

// The input on which FreeXL corrupted its stack (a mutated orders.xls found by fuzzing).
TEST(XlsReader, DamagedSheetFoundByFuzzingIsRefused) {
    SheetRead read = ReadXls(FixturePath("damaged_sheet.xls"));
    EXPECT_FALSE(read.result.ok);
    EXPECT_EQ(read.result.message, kUnreadable);
}

TEST(XlsReader, CountsRowsAsProgressAndStopsWhenAsked) {
    sheets::XlsWorkbook book;
    const int sheet = book.AddSheet("Sheet1");
    for (int i = 0; i < 100; ++i)
        book.SetText(sheet, i, 0, "r" + std::to_string(i), -1);
    TempDir dir;
    WriteFileBytes(dir.File("rows.xls"), book.Save());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    sheets::WorkbookReadResult full = sheets::ReadFirstSheet(
        dir.File("rows.xls"), sheets::TableFileKind::kXls, 1,
        [](std::uint32_t, std::vector<std::string>&) { return true; },
        [&](std::uint64_t done, std::uint64_t total) {
            steps.emplace_back(done, total);
            return true;
        });
    EXPECT_TRUE(full.ok && !full.stopped);
    ASSERT_EQ(steps.size(), 101u);
    EXPECT_EQ(steps[37], std::make_pair(std::uint64_t{37}, std::uint64_t{100}));
    EXPECT_EQ(steps.back(), std::make_pair(std::uint64_t{100}, std::uint64_t{100}));

    int seen = 0;
    sheets::WorkbookReadResult stopped =
        sheets::ReadFirstSheet(dir.File("rows.xls"), sheets::TableFileKind::kXls, 1,
                               [&](std::uint32_t, std::vector<std::string>& cells) {
                                   EXPECT_EQ(cells[0], "r" + std::to_string(seen));
                                   return ++seen < 10;
                               },
                               {});
    EXPECT_TRUE(stopped.ok && stopped.stopped);
    EXPECT_EQ(seen, 10);
}

}  // namespace
}  // namespace kelvari::parcel
