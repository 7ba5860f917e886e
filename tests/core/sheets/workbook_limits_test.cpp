// Small workbooks that stand for far more than their size: one long shared string referenced by
// every cell, a zip part that inflates a thousandfold. They are refused at the bounds of the
// readers, and an import of one leaves the table as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"
#include "core/sheets/workbook_reader.h"
#include "core/sheets/xls_writer.h"
#include "support/temp_dir.h"

namespace kelvari::sheets {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;

// --- .xlsx files made to order --------------------------------------------------------------

using Parts = std::vector<std::pair<std::string, std::string>>;

void WriteZip(const std::string& path, const Parts& parts) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// A workbook of one sheet with the shared strings and the XML of <sheetData> given.
Parts XlsxParts(const std::vector<std::string>& strings, const std::string& sheetData) {
    std::string shared = "<sst>";
    for (const std::string& s : strings)
        shared += "<si><t>" + s + "</t></si>";
    shared += "</sst>";
    return {
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"r1\" Type=\"http://x/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook><sheets><sheet name=\"S\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"r1\" Type=\"http://x/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" "
         "Type=\"http://x/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", shared},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"},
    };
}

// `rows` rows of `columns` cells that all refer to shared string 0.
std::string SharedStringRows(int rows, int columns) {
    std::string data;
    for (int r = 0; r < rows; ++r) {
        data += "<row>";
        for (int c = 0; c < columns; ++c)
            data += "<c t=\"s\"><v>0</v></c>";
        data += "</row>";
    }
    return data;
}

// A zip archive written byte by byte, for a part too large to compress in a test: each entry
// is stored or, given as its deflated bytes, deflated.
struct RawEntry {
    std::string name;
    std::string data;  // as stored in the archive
    bool deflated = false;
    std::uint32_t crc = 0;   // of the inflated bytes
    std::uint32_t size = 0;  // inflated
};

std::string Le16(unsigned v);
std::string Le32(std::uint32_t v);

std::string RawZip(std::vector<RawEntry> entries) {
    std::string out, directory;
    for (RawEntry& e : entries) {
        if (!e.deflated) {
            e.crc = static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
            e.size = static_cast<std::uint32_t>(e.data.size());
        }
        const std::string common = Le16(20) + Le16(0) + Le16(e.deflated ? 8 : 0) + Le16(0) +
                                   Le16(0x21) + Le32(e.crc) +
                                   Le32(static_cast<std::uint32_t>(e.data.size())) + Le32(e.size) +
                                   Le16(static_cast<unsigned>(e.name.size())) + Le16(0);
        directory += Le32(0x02014b50) + Le16(20) + common + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                     Le32(static_cast<std::uint32_t>(out.size())) + e.name;
        out += Le32(0x04034b50) + common + e.name + e.data;
    }
    const auto count = static_cast<unsigned>(entries.size());
    return out + directory + Le32(0x06054b50) + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
           Le32(static_cast<std::uint32_t>(directory.size())) +
           Le32(static_cast<std::uint32_t>(out.size())) + Le16(0);
}

// Raw deflate of `data`, ended by a full flush (the bytes end on a block boundary and nothing
// after refers back into them) or, when `last`, as the final block.
std::string Deflate(const std::string& data, bool last) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A workbook whose sheet holds a text of `mebibytes` MiB in its first cell: the sheet part
// inflates from some 1 KB per MiB.
std::string XlsxWithLongSheetText(std::uint32_t mebibytes) {
    std::vector<RawEntry> entries;
    for (auto& [name, content] : XlsxParts({"a"}, ""))
        if (name != "xl/worksheets/sheet1.xml")
            entries.push_back({name, content});
    const std::string head = "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>";
    const std::string tail = "</t></is></c></row></sheetData></worksheet>";
    const std::string chunk(1u << 20, 'y');
    const std::string chunkDeflated = Deflate(chunk, false);
    RawEntry sheet{"xl/worksheets/sheet1.xml", Deflate(head, false), true};
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), head.size());
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    for (std::uint32_t i = 0; i < mebibytes; ++i) {
        sheet.data += chunkDeflated;
        crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk.size()));
    }
    sheet.data += Deflate(tail, true);
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(tail.data()), tail.size()),
                        static_cast<z_off_t>(tail.size()));
    sheet.crc = static_cast<std::uint32_t>(crc);
    sheet.size = static_cast<std::uint32_t>(head.size() + std::uint64_t{mebibytes} * chunk.size() +
                                            tail.size());
    entries.push_back(std::move(sheet));
    return RawZip(std::move(entries));
}

// --- .xls files made to order ---------------------------------------------------------------

std::string Le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
std::string Record(unsigned type, const std::string& data) {
    return Le16(type) + Le16(static_cast<unsigned>(data.size())) + data;
}
std::string Bof(unsigned substream) {
    return Record(0x0809, Le16(0x0600) + Le16(substream) + std::string(12, '\0'));
}

// A workbook whose one shared string (Latin-1 characters, each two bytes of UTF-8 when read) fills
// `rows` rows of `columns` cells of the first sheet.
std::string XlsSharedStringSheet(const std::string& latin1, int rows, int columns) {
    std::string globals = Bof(0x0005);
    const std::size_t sheetOffset = globals.size() + 4;
    globals += Record(0x0085, Le32(0) + Le16(0) + '\x01' + '\0' + "S");
    globals += Record(
        0x00FC, Le32(1) + Le32(1) + Le16(static_cast<unsigned>(latin1.size())) + '\0' + latin1);
    globals += Record(0x000A, "");
    std::string stream = globals;
    stream.replace(sheetOffset, 4, Le32(static_cast<std::uint32_t>(stream.size())));
    stream += Bof(0x0010);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            stream += Record(0x00FD, Le16(r) + Le16(c) + Le16(0) + Le32(0));
    stream += Record(0x000A, "");
    return CompoundFileWithStream(u"Workbook", stream);
}

// --- reading against the limits -------------------------------------------------------------

struct Read {
    WorkbookReadResult result;
    int rows = 0;
};

Read ReadWith(const std::string& path, TableFileKind kind, const SheetLimits& limits) {
    Read read;
    read.result = ReadFirstSheet(
        path, kind, 4,
        [&](std::uint32_t, std::vector<std::string>&) {
            ++read.rows;
            return true;
        },
        {}, limits);
    return read;
}

TEST(WorkbookLimits, EachBoundRefusesTheFileThatGoesBeyondIt) {
    TempDir dir;
    const std::string x100(100, 'x');
    // One row of cells that refer to a string longer than an Excel cell holds.
    const Parts longString = XlsxParts({std::string(100000, 'x')}, SharedStringRows(3, 4));
    const std::string longXls = XlsSharedStringSheet(std::string(50000, '\xE9'), 65536, 4);
    // Long inline text after an empty row.
    const Parts longInline = XlsxParts({}, "<row/><row><c t=\"inlineStr\"><is><t>" +
                                               std::string(40000, 'z') + "</t></is></c></row>");
    // Twenty rows of four cells that refer to a string of 100 bytes: 8,000 bytes of cell text.
    const Parts twentyRows = XlsxParts({x100}, SharedStringRows(20, 4));
    const std::string twentyXls = XlsSharedStringSheet(x100, 20, 4);
    const Parts emptyStrings = XlsxParts(std::vector<std::string>(100000), SharedStringRows(1, 1));
    const Parts farRow = XlsxParts({"a"}, "<row r=\"11\"><c t=\"s\"><v>0</v></c></row>");
    // 4 MiB of blanks between two rows: a part that inflates a thousandfold.
    const Parts blanks = XlsxParts(
        {"a"}, SharedStringRows(1, 1) + std::string(4u << 20, ' ') + SharedStringRows(1, 1));
    // A text of 4 MiB without markup.
    const Parts longText = XlsxParts({"a"}, "<row><c t=\"inlineStr\"><is><t>" +
                                                std::string(4u << 20, 'y') + "</t></is></c></row>");

    struct Case {
        const char* name;
        const Parts* xlsx;       // the .xlsx file, or
        const std::string* xls;  // the .xls file
        SheetLimits limits;
        const char* message;  // "" when it is read
        int rows;
    };
    // clang-format off
    const Case cases[] = {
        // A long shared string is refused before it is copied into the cells.
        {"xlsx cell", &longString, nullptr, {}, "第 1 行的单元格超过 96 KB，无法导入", 0},
        {"xls cell", nullptr, &longXls, {}, "第 1 行的单元格超过 96 KB，无法导入", 0},
        {"xlsx cell within", &longString, nullptr, {.cellBytes = 100000}, "", 3},
        {"xlsx inline cell", &longInline, nullptr, {.cellBytes = 4096}, "第 2 行的单元格超过 4 KB，无法导入", 0},
        // The texts of the cells handed out, with what their strings cost to keep.
        {"xlsx text", &twentyRows, nullptr, {.textBytes = 4096}, "工作簿的文字超过 4 KB，无法导入", 7},
        {"xls text", nullptr, &twentyXls, {.textBytes = 4096}, "工作簿的文字超过 4 KB，无法导入", 7},
        {"xlsx text within", &twentyRows, nullptr, {.textBytes = 1u << 20}, "", 20},
        // The shared strings themselves count, empty ones too.
        {"xlsx strings", &emptyStrings, nullptr, {.textBytes = 1u << 20}, "工作簿的文字超过 1 MB，无法导入", 0},
        {"xlsx rows", &twentyRows, nullptr, {.rows = 10}, "工作表超过 10 行，无法导入", 10},
        {"xls rows", nullptr, &twentyXls, {.rows = 10}, "工作表超过 10 行，无法导入", 10},
        {"xlsx row number", &farRow, nullptr, {.rows = 10}, "工作表超过 10 行，无法导入", 0},
        // Bytes inflated, by the part and by the whole archive, and one piece of markup.
        {"xlsx part", &blanks, nullptr, {.partBytes = 1u << 20}, "工作簿解压后超过 1 MB，无法导入", 1},
        {"xlsx archive", &blanks, nullptr, {.archiveBytes = 2u << 20}, "工作簿解压后超过 2 MB，无法导入", 1},
        {"xlsx inflated within", &blanks, nullptr, {}, "", 2},
        {"xlsx markup", &longText, nullptr, {.markupBytes = 1u << 20}, "工作簿中有一段内容超过 1 MB，无法导入", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.xlsx ? "book.xlsx" : "book.xls");
        if (c.xlsx)
            WriteZip(path, *c.xlsx);
        else
            WriteFileBytes(path, *c.xls);
        const Read read =
            ReadWith(path, c.xlsx ? TableFileKind::kXlsx : TableFileKind::kXls, c.limits);
        EXPECT_EQ(read.result.message, c.message);
        EXPECT_EQ(read.result.ok, *c.message == '\0');
        EXPECT_EQ(read.result.tooLarge, *c.message != '\0');
        EXPECT_EQ(read.rows, c.rows);
    }
}

// Bytes inflated are counted as they come: a part whose announced size is a lie is cut off
// where the count reaches the bound.
TEST(WorkbookLimits, InflatedBytesAreCountedNotTakenFromTheArchive) {
    TempDir dir;
    const std::string path = dir.File("book.xlsx");
    const std::string sheetData = SharedStringRows(1, 1) + std::string(4u << 20, ' ');
    WriteZip(path, XlsxParts({"a"}, sheetData));
    // Announce 1,000 bytes for the sheet in its local header and its central directory entry.
    std::string bytes = ReadFileBytes(path);
    const std::string name = "xl/worksheets/sheet1.xml";
    const std::uint32_t realSize =
        static_cast<std::uint32_t>(XlsxParts({"a"}, sheetData).back().second.size());
    int patched = 0;
    for (std::size_t at = bytes.find(name); at != std::string::npos;
         at = bytes.find(name, at + 1)) {
        // The size lies 8 bytes before the name length in a local header (name at +30) and
        // 4 bytes before it in a central directory entry (name at +46).
        for (std::size_t sizeAt : {at - 30 + 22, at - 46 + 24}) {
            if (sizeAt + 4 <= bytes.size() && bytes.compare(sizeAt, 4, Le32(realSize)) == 0) {
                bytes.replace(sizeAt, 4, Le32(1000));
                ++patched;
            }
        }
    }
    ASSERT_EQ(patched, 2);
    WriteFileBytes(path, bytes);
    const Read read = ReadWith(path, TableFileKind::kXlsx, {.partBytes = 1u << 20});
    EXPECT_FALSE(read.result.ok);
    EXPECT_NE(read.result.message.find("超过"), std::string::npos) << read.result.message;
}

// --- the import, under a cap on memory -------------------------------------------------------

// Imports the file in a child process whose address space may grow by 1 GiB at most, into a
// table that already has a row. The child exits 0 when the import was refused with a message of
// a bound and the table kept its row and nothing else; it fails (or is killed) when the import
// takes more memory than that.
void ExpectRefusedWithinMemoryCap(const std::string& path) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space cap does not fit the sanitizer's shadow memory";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlim_t cap =
            pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (1ull << 30);
        const rlimit limit{cap, cap};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        try {
            parcel::OrderTable table;
            table.AppendRow({"1", "", "before"});
            const parcel::ImportResult result = parcel::ImportTableFile(table, path);
            const bool refused = result.status == parcel::ImportResult::Status::kUnreadable &&
                                 result.message.find("超过") != std::string::npos &&
                                 result.rows == 0 && table.RowCount() == 1 &&
                                 table.CellText(0, parcel::kColumnSender) == "before";
            ::_exit(refused ? 0 : 1);
        } catch (...) {
            ::_exit(2);  // out of memory
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: out of memory, 3: no cap";
}

TEST(WorkbookLimits, HostileWorkbooksAreRefusedWithinAMemoryCapAndAddNoRows) {
    TempDir dir;
    // 200,000 cells that refer to one string of 128 KiB: 26 GB of cell text from a file of
    // some 20 KB.
    WriteZip(dir.File("long.xlsx"),
             XlsxParts({std::string(128u << 10, 'x')}, SharedStringRows(50000, 4)));
    // 400,000 cells that refer to one string of 3,000 bytes, each within the bound of a cell:
    // 1.2 GB of cell text.
    WriteZip(dir.File("many.xlsx"),
             XlsxParts({std::string(3000, 'x')}, SharedStringRows(100000, 4)));
    // 262,144 cells of one string of 50,000 Latin-1 characters: 26 GB of cell text from 4 MB.
    WriteFileBytes(dir.File("long.xls"),
                   XlsSharedStringSheet(std::string(50000, '\xE9'), 65536, 4));
    // A sheet part that inflates to 3 GiB of text from 3 MB.
    WriteFileBytes(dir.File("bomb.xlsx"), XlsxWithLongSheetText(3072));
    for (const char* name : {"long.xlsx", "many.xlsx", "long.xls", "bomb.xlsx"}) {
        SCOPED_TRACE(name);
        ExpectRefusedWithinMemoryCap(dir.File(name));
    }
}

}  // namespace
}  // namespace kelvari::sheets
