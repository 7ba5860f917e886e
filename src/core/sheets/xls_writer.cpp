/*
 * Builds an Excel 97-2003 (BIFF8) workbook in memory and serialises it into a compound file that
 * holds one "Workbook" stream. Callers add fonts, styles and sheets by index, then set cells,
 * rows, columns and merges; text cells are interned into a shared string table, numbers go to a
 * side vector, and each cell keeps only a 32-bit value that tells which. Save writes the globals
 * with each BOUNDSHEET offset left at zero, then each sheet, patching that offset just before the
 * sheet's BOF. Style and font indexes become XF and FONT record indexes by fixed offsets (16 and
 * +4), which WriteGlobals must emit in the same order.
 */
#include "core/sheets/xls_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvari::sheets {
namespace {

// Record types.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodepage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDefaultRowHeight = 0x0225;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kBlankCell = 0x0201;
constexpr std::uint16_t kNumberCell = 0x0203;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kMergedCells = 0x00E5;

// Largest data part of one record; the SST and its strings spill into CONTINUE records at this
// size, and merge records are sized to stay under it.
constexpr std::size_t kMaxRecordData = 8224;
constexpr int kBuiltInStyleXfs = 15;  // XF 0..14 are style XFs, 15 the default cell XF
// Caller style i is written as XF 16 + i, right after the 15 style XFs and the one default cell
// XF; XfOf and WriteGlobals must keep this order in step.
constexpr int kFirstOwnXf = 16;
constexpr std::uint16_t kTextFormat = 49;  // built-in "@"

// Little-endian writers: Put8 keeps the low byte, so Put16(0x1234) appends 0x34 and then 0x12.
void Put8(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
}
void Put16(std::string& out, unsigned v) {
    Put8(out, v);
    Put8(out, v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Writes the IEEE 754 bit pattern with the low 32 bits first, which gives a little-endian double.
void PutDouble(std::string& out, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    Put32(out, static_cast<std::uint32_t>(bits & 0xFFFFFFFF));
    Put32(out, static_cast<std::uint32_t>(bits >> 32));
}
// Overwrites four bytes in place, low byte first; `at + 4` must lie within `out`, so the patched
// field must already have been written.
void Patch32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The length field holds only 16 bits, so callers must keep the data under 65536 bytes.
void PutRecord(std::string& out, std::uint16_t type, std::string_view data) {
    Put16(out, type);
    Put16(out, static_cast<unsigned>(data.size()));
    out.append(data);
}

// UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::u16string ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            // The lead byte gives the sequence length: F0 and up four, E0 and up three, C2 and up
            // two; continuation bytes and the overlong leads C0 and C1 get 0 and become U+FFFD.
            std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // A sequence cut short by the end of the input falls through to one U+FFFD for its
            // lead byte, and decoding resumes at the next byte.
            if (need && i + need <= s.size()) {
                // `0x7F >> need` keeps the payload bits of the lead byte: for E4 B8 AD, need is 3,
                // the mask 0x0F, and the result 0x4E2D.
                char32_t v = c & (0x7F >> need);
                bool ok = true;
                for (std::size_t k = 1; k < need; ++k) {
                    unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    ok = ok && (cc & 0xC0) == 0x80;
                    v = (v << 6) | (cc & 0x3F);
                }
                // kMin rejects overlong forms, e.g. E0 80 80 decodes to 0, below 0x800; any
                // rejected sequence yields one U+FFFD and advances one byte only.
                static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600 after the
        // subtraction, hence D83D then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// A "short" string of the font and sheet records: 8-bit count, flags, UTF-16LE characters.
void PutShortString(std::string& out, std::u16string_view s) {
    // The count is capped at 255 units and the loop stops at the same place, so the count and the
    // characters written always agree; flag 1 marks uncompressed UTF-16.
    Put8(out, static_cast<unsigned>(std::min<std::size_t>(s.size(), 255)));
    Put8(out, 1);
    for (std::size_t i = 0; i < s.size() && i < 255; ++i)
        Put16(out, s[i]);
}

// The 56 colours that PaletteIndex maps to colour indexes 8..63.
constexpr std::uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// The index (8..63) of the standard palette colour nearest to the RGB value.
unsigned PaletteIndex(std::uint32_t rgb) {
    // Squared RGB distance over all 56 entries; only a strictly smaller distance replaces the
    // best, so ties keep the lower entry, and an exact match at entry i returns i + 8.
    unsigned best = 0;
    long bestDistance = -1;
    for (unsigned i = 0; i < 56; ++i) {
        long d = 0;
        for (int shift : {16, 8, 0}) {
            long a = (rgb >> shift) & 0xFF, b = (kPalette[i] >> shift) & 0xFF;
            d += (a - b) * (a - b);
        }
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best + 8;
}

// Twenty twips per point, rounded to nearest: 10.5 points gives 210.
unsigned Twips(double points) {
    return static_cast<unsigned>(std::lround(points * 20));
}

}  // namespace

// fonts_ starts with one default Font, so AddFont's first index is 1, and fonts_[0] stays the
// default that WriteGlobals writes as the first four FONT records.
XlsWorkbook::XlsWorkbook() : fonts_{Font{}} {}

int XlsWorkbook::AddFont(const Font& font) {
    fonts_.push_back(font);
    return static_cast<int>(fonts_.size()) - 1;
}

// The returned index is the one SetText and the other setters take; it is written as XF 16 +
// index.
int XlsWorkbook::AddStyle(const Style& style) {
    styles_.push_back(style);
    return static_cast<int>(styles_.size()) - 1;
}

// Sheets are written in the order added, and the first is the selected one.
int XlsWorkbook::AddSheet(std::string name) {
    sheets_.push_back(Sheet{std::move(name)});
    return static_cast<int>(sheets_.size()) - 1;
}

// `at` throws std::out_of_range for an unknown sheet; a height of zero or less keeps the default,
// as WriteSheet tests for a positive value.
void XlsWorkbook::SetDefaultRowHeight(int sheet, double points) {
    sheets_.at(sheet).defaultRowPoints = points;
}

// The range is clamped to the valid columns and dropped if nothing is left; ranges are not merged,
// so each call becomes its own COLINFO record.
void XlsWorkbook::SetColumns(int sheet, int first, int last, double width, int style) {
    first = std::max(first, 0);
    last = std::min(last, kMaxColumns - 1);
    if (first <= last)
        sheets_.at(sheet).columns.push_back(Columns{first, last, width, style});
}

// Grows the row vector so the vector index is the row number: touching row 999 creates 1000 Row
// entries, and WriteSheet skips those without cells, height or style.
XlsWorkbook::Row* XlsWorkbook::RowFor(int sheet, int row, int column) {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        return nullptr;
    // The returned pointer is used at once, as a later resize may move the rows.
    std::vector<Row>& rows = sheets_.at(sheet).rows;
    if (static_cast<std::size_t>(row) >= rows.size())
        rows.resize(row + 1);
    return &rows[row];
}

// Column 0 only satisfies RowFor's column check; the row settings apply to the whole row.
void XlsWorkbook::SetRow(int sheet, int row, double points, int style) {
    if (Row* r = RowFor(sheet, row, 0)) {
        r->points = points;
        r->style = style;
    }
}

void XlsWorkbook::PutCell(Row& row, Cell cell) {
    // Cells usually come left to right; keep them sorted and unique by column.
    if (row.cells.empty() || row.cells.back().column < cell.column) {
        row.cells.push_back(cell);
        return;
    }
    // lower_bound finds the first cell not left of the new one; the same column is replaced (the
    // last write wins), otherwise the insert keeps the order, which WriteSheet relies on to take
    // the first and last columns from front and back.
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), cell.column,
                               [](const Cell& c, std::uint16_t col) { return c.column < col; });
    if (it != row.cells.end() && it->column == cell.column)
        *it = cell;
    else
        row.cells.insert(it, cell);
}

// A negative or unknown style, such as -1, maps to XF 15, the default cell XF.
std::uint16_t XlsWorkbook::XfOf(int style) const {
    if (style < 0 || style >= static_cast<int>(styles_.size()))
        return kBuiltInStyleXfs;
    return static_cast<std::uint16_t>(kFirstOwnXf + style);
}

// Every call counts one use toward the SST total, duplicates included, while equal UTF-8 text
// shares one table entry.
std::uint32_t XlsWorkbook::StringIndex(std::string_view utf8) {
    ++stringUses_;
    auto found = stringIndex_.find(std::string(utf8));
    if (found != stringIndex_.end())
        return found->second;
    std::u16string units = ToUtf16(utf8);
    // Strings are stored as UTF-16LE bytes cut to kMaxTextUnits units; if the last kept unit is a
    // high surrogate it goes too, leaving one unit fewer.
    if (units.size() > kMaxTextUnits) {
        std::size_t cut = kMaxTextUnits;
        if (units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF)
            --cut;  // keep surrogate pairs whole
        units.resize(cut);
    }
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units)
        Put16(bytes, u);
    const auto index = static_cast<std::uint32_t>(strings_.size());
    strings_.push_back(std::move(bytes));
    // Keyed by the UTF-8 as given, so a later call with the same text finds this index even if it
    // was cut.
    stringIndex_.emplace(std::string(utf8), index);
    return index;
}

// When the row or column is out of range, StringIndex is never called, so no string is added and
// no use is counted.
void XlsWorkbook::SetText(int sheet, int row, int column, std::string_view utf8, int style) {
    if (Row* r = RowFor(sheet, row, column))
        PutCell(*r, Cell{static_cast<std::uint16_t>(column), XfOf(style), StringIndex(utf8)});
}

void XlsWorkbook::SetNumber(int sheet, int row, int column, double value, int style) {
    Row* r = RowFor(sheet, row, column);
    // Once the table is full, further numbers are dropped, which keeps an index clear of the tag
    // bit.
    if (!r || numbers_.size() >= kNumberBit - 1)
        return;
    numbers_.push_back(value);
    const auto index = static_cast<std::uint32_t>(numbers_.size() - 1) | kNumberBit;
    PutCell(*r, Cell{static_cast<std::uint16_t>(column), XfOf(style), index});
}

// A blank cell carries only its format.
void XlsWorkbook::SetBlank(int sheet, int row, int column, int style) {
    if (Row* r = RowFor(sheet, row, column))
        PutCell(*r, Cell{static_cast<std::uint16_t>(column), XfOf(style), kBlank});
}

// Ranges are stored as given; WriteSheet writes each bound as a 16-bit value.
void XlsWorkbook::Merge(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn) {
    sheets_.at(sheet).merges.push_back(Range{firstRow, firstColumn, lastRow, lastColumn});
}

namespace {

// Height in twips, the nearest palette colour, fixed weight and no effects, then the name as a
// short string.
std::string FontRecord(const XlsWorkbook::Font& font) {
    std::string d;
    Put16(d, Twips(font.points));
    Put16(d, 0);  // no italic, strike-out, outline or shadow
    Put16(d, PaletteIndex(font.rgb));
    Put16(d, 400);  // normal weight
    Put16(d, 0);    // no super- or subscript
    Put8(d, 0);     // no underline
    Put8(d, 0);     // family
    Put8(d, 134);   // character set GB2312, so the Chinese name is matched
    Put8(d, 0);
    PutShortString(d, ToUtf16(font.name));
    return d;
}

// An XF record. `font` is the font index as records count it (4 is never used).
std::string XfRecord(unsigned font, unsigned format, bool styleXf, unsigned alignment,
                     unsigned usedAttributes, unsigned fillPattern, unsigned fore, unsigned back) {
    // usedAttributes goes to bits 10 and up, the fill pattern to bits 26 and up, fore to the low 7
    // bits and back from bit 7; fore 64 and back 65 give 0x20C0.
    std::string d;
    Put16(d, font);
    Put16(d, format);
    Put16(d, styleXf ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
    Put8(d, alignment);
    Put8(d, 0);  // no rotation
    Put16(d, usedAttributes << 10);
    Put32(d, 0);  // no borders
    Put32(d, fillPattern << 26);
    Put16(d, fore | (back << 7));
    return d;
}

}  // namespace

// The record order is fixed: BOF, codepage, window, date mode, fonts, XFs, style, one BOUNDSHEET
// per sheet, then the SST and EOF.
void XlsWorkbook::WriteGlobals(std::string& out,
                               std::vector<std::size_t>& sheetOffsetPatches) const {
    std::string d;
    // BIFF8 workbook globals, written by "Excel 97" build 3515.
    Put16(d, 0x0600), Put16(d, 0x0005), Put16(d, 0x0DBB), Put16(d, 0x07CC);
    Put32(d, 0), Put32(d, 0x06);
    PutRecord(out, kBof, d);
    d.clear(), Put16(d, 1200);  // strings are UTF-16
    PutRecord(out, kCodepage, d);
    d.clear();
    Put16(d, 0), Put16(d, 0), Put16(d, 0x4000), Put16(d, 0x2000), Put16(d, 0x0038);
    Put16(d, 0), Put16(d, 0), Put16(d, 1), Put16(d, 0x0258);
    PutRecord(out, kWindow1, d);
    d.clear(), Put16(d, 0);  // dates count from 1900
    PutRecord(out, kDateMode, d);

    // Fonts 0 to 3 are the default font; record indexes skip 4.
    for (int i = 0; i < 4; ++i)
        PutRecord(out, kFont, FontRecord(fonts_[0]));
    // fonts_[i] for i from 1 is referenced as FONT index i + 4, since index 4 is skipped: font 1
    // is index 5.
    for (std::size_t i = 1; i < fonts_.size(); ++i)
        PutRecord(out, kFont, FontRecord(fonts_[i]));

    // The alignment byte keeps the horizontal value in its low three bits and the vertical from
    // bit 4; kBottom sets the vertical field to 2.
    constexpr unsigned kBottom = 2 << 4;
    for (int i = 0; i < kBuiltInStyleXfs; ++i)
        PutRecord(out, kXf, XfRecord(0, 0, true, kBottom, 0, 0, 64, 65));
    // This is XF 15, the one XfOf returns for no style, so the caller styles that follow start at
    // 16.
    PutRecord(out, kXf, XfRecord(0, 0, false, kBottom, 0, 0, 64, 65));
    for (const Style& style : styles_) {
        // Font 0 or an unknown font uses FONT index 0; any other font is shifted by 4 to step over
        // the skipped index.
        const unsigned font = style.font <= 0 || style.font >= static_cast<int>(fonts_.size())
                                  ? 0
                                  : static_cast<unsigned>(style.font) + 4;
        // Centring sets horizontal 2 and vertical 1 in the same fields; wrap adds bit 0x08.
        unsigned alignment = style.centred ? (2 | (1 << 4)) : kBottom;
        if (style.wrap)
            alignment |= 0x08;
        // Attributes that differ from the parent: number format, font, alignment, fill.
        const unsigned used = 0x1 | 0x2 | 0x4 | (style.fill ? 0x10 : 0);
        // A text style gets built-in format 49 (the "@" format); a fill gets pattern 1 and the
        // nearest palette colour, otherwise pattern 0 and colour 64.
        PutRecord(out, kXf,
                  XfRecord(font, style.text ? kTextFormat : 0, false, alignment, used,
                           style.fill ? 1 : 0, style.fill ? PaletteIndex(*style.fill) : 64, 65));
    }
    d.clear(), Put16(d, 0x8000), Put8(d, 0), Put8(d, 0xFF);  // the built-in "Normal" style
    PutRecord(out, kStyle, d);

    for (const Sheet& sheet : sheets_) {
        d.clear();
        Put32(d, 0);  // position of the sheet's BOF, patched once known
        Put16(d, 0);  // visible worksheet
        PutShortString(d, ToUtf16(sheet.name));
        // Adding 4 skips the record's type and length, so the patch lands on the offset field.
        sheetOffsetPatches.push_back(out.size() + 4);
        PutRecord(out, kBoundSheet, d);
    }
    // The SST is written into the same `out` because the EXTSST offsets are positions within it.
    WriteSharedStrings(out);
    PutRecord(out, kEof, {});
}

void XlsWorkbook::WriteSharedStrings(std::string& out) const {
    // The strings fill an SST record and as many CONTINUE records as needed. A string that
    // does not fit in the rest of a record starts the next one, so only a string longer than a
    // whole record is split (its continuations led by the flags byte). Starting it afresh also
    // keeps strings of up to two records readable by FreeXL, which cannot follow a string
    // through a third record.
    struct Bucket {
        std::size_t record, offset;
    };
    // At least 8 strings per EXTSST bucket, more for large tables: 10000 strings give (10000 +
    // 1023) / 1024 = 10 per bucket and 1000 buckets.
    const std::size_t perBucket = std::max<std::size_t>(8, (strings_.size() + 1023) / 1024);
    std::vector<std::string> records(1);
    std::vector<Bucket> buckets;
    // The SST opens with the total uses and then the number of unique strings.
    Put32(records[0], stringUses_);
    Put32(records[0], static_cast<std::uint32_t>(strings_.size()));
    for (std::size_t i = 0; i < strings_.size(); ++i) {
        const std::string& s = strings_[i];
        // A string whose every high byte is zero is written one byte per unit with flag 0: "abc"
        // takes 3 + 3 bytes instead of 3 + 6.
        const std::size_t units = s.size() / 2;
        bool compressed = true;
        for (std::size_t k = 1; k < s.size() && compressed; k += 2)
            compressed = s[k] == 0;
        const std::size_t unitSize = compressed ? 1 : 2;
        const std::size_t whole = 3 + units * unitSize;
        const std::size_t empty = records.size() == 1 ? 8 : 0;  // the SST record's counts
        // A new record starts only if the current one already holds a string, so no record is left
        // empty; the first record's 8 count bytes are not counted as content.
        if (records.back().size() + whole > kMaxRecordData && records.back().size() > empty)
            records.emplace_back();
        // Taken after any record switch, so each bucket points at the record that holds its
        // string's header.
        if (i % perBucket == 0)
            buckets.push_back({records.size() - 1, records.back().size()});
        std::string* r = &records.back();
        Put16(*r, static_cast<unsigned>(units));
        Put8(*r, compressed ? 0 : 1);
        for (std::size_t k = 0; k < units; ++k) {
            // A unit that would pass kMaxRecordData opens a CONTINUE whose first byte repeats the
            // flags; a two-byte unit is moved whole, never split.
            if (r->size() + unitSize > kMaxRecordData) {
                records.emplace_back();
                r = &records.back();
                Put8(*r, compressed ? 0 : 1);
            }
            if (compressed) {
                r->push_back(s[2 * k]);
            } else {
                r->push_back(s[2 * k]);
                r->push_back(s[2 * k + 1]);
            }
        }
    }
    // The position of each record's 4-byte header within the stream, used for the EXTSST offsets.
    std::vector<std::size_t> recordStart;
    for (std::size_t i = 0; i < records.size(); ++i) {
        recordStart.push_back(out.size());
        PutRecord(out, i == 0 ? kSst : kContinue, records[i]);
    }
    std::string d;
    // For each bucket, the position of its string within the stream, its offset inside its record
    // counting the header, and a zero; the first string gives recordStart[0] + 12 and 12.
    Put16(d, static_cast<unsigned>(perBucket));
    for (const Bucket& b : buckets) {
        Put32(d, static_cast<std::uint32_t>(recordStart[b.record] + 4 + b.offset));
        Put16(d, static_cast<unsigned>(4 + b.offset));
        Put16(d, 0);
    }
    PutRecord(out, kExtSst, d);
}

void XlsWorkbook::WriteSheet(std::string& out, const Sheet& sheet, bool first) const {
    std::string d;
    Put16(d, 0x0600), Put16(d, 0x0010), Put16(d, 0x0DBB), Put16(d, 0x07CC);
    Put32(d, 0), Put32(d, 0x06);
    PutRecord(out, kBof, d);

    // A set height is written in twips with flag 1; otherwise 255 twips with flag 0.
    const unsigned defaultTwips = sheet.defaultRowPoints > 0 ? Twips(sheet.defaultRowPoints) : 255;
    d.clear(), Put16(d, sheet.defaultRowPoints > 0 ? 1 : 0), Put16(d, defaultTwips);
    PutRecord(out, kDefaultRowHeight, d);
    d.clear(), Put16(d, 8);
    PutRecord(out, kDefColWidth, d);
    for (const Columns& c : sheet.columns) {
        d.clear();
        Put16(d, c.first), Put16(d, c.last);
        // Width in 1/256 of a character: 12.5 gives 3200; no width gives 2340.
        Put16(d, c.width > 0 ? static_cast<unsigned>(std::lround(c.width * 256)) : 2340);
        Put16(d, XfOf(c.style));
        Put16(d, 0), Put16(d, 0);
        PutRecord(out, kColInfo, d);
    }

    // Only rows with cells set the bounds; the sorted cells make front and back the row's lowest
    // and highest columns.
    int firstRow = -1, lastRow = -1, firstColumn = kMaxColumns, lastColumn = -1;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const Row& row = sheet.rows[r];
        if (row.cells.empty())
            continue;
        if (firstRow < 0)
            firstRow = static_cast<int>(r);
        lastRow = static_cast<int>(r);
        firstColumn = std::min<int>(firstColumn, row.cells.front().column);
        lastColumn = std::max<int>(lastColumn, row.cells.back().column);
    }
    d.clear();
    if (firstRow < 0) {
        Put32(d, 0), Put32(d, 0), Put16(d, 0), Put16(d, 0);
    } else {
        // The last row and column are written one past the last used; a sheet without cells writes
        // all zeros.
        Put32(d, firstRow), Put32(d, lastRow + 1), Put16(d, firstColumn), Put16(d, lastColumn + 1);
    }
    Put16(d, 0);
    PutRecord(out, kDimensions, d);

    // Rows in blocks of 32: the row records, then the cells of those rows.
    for (std::size_t block = 0; block < sheet.rows.size(); block += 32) {
        const std::size_t end = std::min(block + 32, sheet.rows.size());
        for (std::size_t r = block; r < end; ++r) {
            const Row& row = sheet.rows[r];
            // Rows with no cells, no height and no style get no ROW record.
            if (row.cells.empty() && row.points <= 0 && row.style < 0)
                continue;
            d.clear();
            Put16(d, static_cast<unsigned>(r));
            Put16(d, row.cells.empty() ? 0 : row.cells.front().column);
            Put16(d, row.cells.empty() ? 0 : row.cells.back().column + 1);
            const bool custom = row.points > 0;
            // Without a height of its own, a row takes the default in twips with bit 0x8000 set.
            Put16(d, custom ? Twips(row.points) : (defaultTwips | 0x8000));
            Put16(d, 0), Put16(d, 0);
            unsigned flags = 0x0100;
            if (custom || sheet.defaultRowPoints > 0)
                flags |= 0x0040;  // the height is set, not taken from the font
            if (row.style >= 0)
                flags |= 0x0080;  // the row has a format of its own
            Put16(d, flags);
            Put16(d, row.style >= 0 ? XfOf(row.style) : kBuiltInStyleXfs);
            PutRecord(out, kRow, d);
        }
        for (std::size_t r = block; r < end; ++r) {
            for (const Cell& cell : sheet.rows[r].cells) {
                d.clear();
                Put16(d, static_cast<unsigned>(r)), Put16(d, cell.column), Put16(d, cell.xf);
                // The cell value picks the record: kBlank gives BLANK, the tag bit gives NUMBER
                // with the double from numbers_, any other value gives LABELSST with the SST
                // index.
                if (cell.value == kBlank) {
                    PutRecord(out, kBlankCell, d);
                } else if (cell.value & kNumberBit) {
                    PutDouble(d, numbers_[cell.value & ~kNumberBit]);
                    PutRecord(out, kNumberCell, d);
                } else {
                    Put32(d, cell.value);
                    PutRecord(out, kLabelSst, d);
                }
            }
        }
    }

    d.clear();
    Put16(d, first ? 0x06B6 : 0x04B6);  // grid, headers, zeros, outline; the first selected
    Put16(d, 0), Put16(d, 0), Put16(d, 64), Put16(d, 0), Put16(d, 0), Put16(d, 0), Put32(d, 0);
    PutRecord(out, kWindow2, d);

    // Each MERGEDCELLS holds at most 1027 ranges, 2 + 1027 * 8 = 8218 bytes, within
    // kMaxRecordData; 2000 merges give records of 1027 and 973.
    for (std::size_t i = 0; i < sheet.merges.size(); i += 1027) {
        const std::size_t n = std::min<std::size_t>(1027, sheet.merges.size() - i);
        d.clear();
        Put16(d, static_cast<unsigned>(n));
        for (std::size_t k = i; k < i + n; ++k) {
            const Range& m = sheet.merges[k];
            Put16(d, m.firstRow), Put16(d, m.lastRow), Put16(d, m.firstColumn),
                Put16(d, m.lastColumn);
        }
        PutRecord(out, kMergedCells, d);
    }
    PutRecord(out, kEof, {});
}

// Each patch gets the stream size just before its sheet is written, which is the position of that
// sheet's BOF; this needs the globals written first.
std::string XlsWorkbook::Save() const {
    std::string stream;
    std::vector<std::size_t> patches;
    WriteGlobals(stream, patches);
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        Patch32(stream, patches[i], static_cast<std::uint32_t>(stream.size()));
        WriteSheet(stream, sheets_[i], i == 0);
    }
    return CompoundFileWithStream(u"Workbook", std::move(stream));
}

// Lays out the header, then the stream sectors, one directory sector, the FAT sectors and any
// DIFAT sectors, in that order.
std::string CompoundFileWithStream(std::u16string_view streamName, std::string stream) {
    constexpr std::size_t kSector = 512;
    constexpr std::uint32_t kFree = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD,
                            kDifatSector = 0xFFFFFFFC, kNoStream = 0xFFFFFFFF;
    constexpr std::size_t kMiniCutoff = 4096;
    // Padding to 4096 keeps the stream at or above the mini stream cutoff; the size recorded in
    // the directory includes this padding.
    if (stream.size() < kMiniCutoff)
        stream.resize(kMiniCutoff, '\0');  // keeps the stream out of the mini stream
    const std::size_t streamSize = stream.size();
    // Rounded up to whole 512-byte sectors: 5000 bytes become 5120, ten sectors.
    stream.resize((streamSize + kSector - 1) / kSector * kSector, '\0');
    const std::size_t streamSectors = stream.size() / kSector;
    const std::size_t dirSectors = 1;

    std::size_t fatSectors = 1, difatSectors = 0;
    // The FAT must cover every sector, its own included, at 128 entries each; the header lists 109
    // FAT sectors and each DIFAT sector 127 more. With 10 stream sectors, 12 in all need one FAT
    // sector, and the loop stops at once.
    for (;;) {
        const std::size_t total = streamSectors + dirSectors + fatSectors + difatSectors;
        const std::size_t needFat = (total + 127) / 128;
        const std::size_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const std::uint32_t dirStart = static_cast<std::uint32_t>(streamSectors);
    const std::uint32_t fatStart = dirStart + dirSectors;
    const std::uint32_t difatStart = fatStart + static_cast<std::uint32_t>(fatSectors);

    std::vector<std::uint32_t> fat(fatSectors * 128, kFree);
    // The stream chains through consecutive sectors to an end mark; the directory is one sector
    // with its own end mark.
    for (std::size_t i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain;
    fat[dirStart] = kEndOfChain;
    for (std::size_t i = 0; i < fatSectors; ++i)
        fat[fatStart + i] = kFatSector;
    for (std::size_t i = 0; i < difatSectors; ++i)
        fat[difatStart + i] = kDifatSector;

    std::string out;
    out.reserve(kSector * (1 + streamSectors + dirSectors + fatSectors + difatSectors));
    // Header.
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.append(16, '\0');
    Put16(out, 0x003E), Put16(out, 0x0003), Put16(out, 0xFFFE), Put16(out, 9), Put16(out, 6);
    out.append(6, '\0');
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(fatSectors));
    Put32(out, dirStart);
    Put32(out, 0);
    // No mini stream is used, so its first sector is an end mark and its size 0.
    Put32(out, kMiniCutoff);
    Put32(out, kEndOfChain), Put32(out, 0);
    Put32(out, difatSectors ? difatStart : kEndOfChain);
    Put32(out, static_cast<std::uint32_t>(difatSectors));
    // The header's 109 slots name the first FAT sectors; unused slots are free.
    for (std::size_t i = 0; i < 109; ++i)
        Put32(out, i < fatSectors ? fatStart + static_cast<std::uint32_t>(i) : kFree);

    out.append(stream);

    // Directory: the root, the stream, two unused entries.
    auto entry = [&](std::u16string_view name, unsigned type, std::uint32_t child,
                     std::uint32_t start, std::uint32_t size) {
        std::string e;
        for (std::size_t i = 0; i < 31; ++i)
            Put16(e, i < name.size() ? name[i] : 0);
        Put16(e, 0);
        Put16(e, name.empty()
                     ? 0
                     : static_cast<unsigned>((std::min<std::size_t>(name.size(), 31) + 1) * 2));
        Put8(e, type);
        Put8(e, type == 0 ? 0 : 1);  // black
        Put32(e, kNoStream), Put32(e, kNoStream), Put32(e, child);
        e.append(16 + 4 + 8 + 8, '\0');
        Put32(e, start);
        Put32(e, size), Put32(e, 0);
        out.append(e);
    };
    // The root's child 1 is the stream entry; the four entries fill the 512-byte directory sector
    // exactly.
    entry(u"Root Entry", 5, 1, kEndOfChain, 0);
    entry(streamName, 2, kNoStream, 0, static_cast<std::uint32_t>(streamSize));
    entry(u"", 0, kNoStream, 0, 0);
    entry(u"", 0, kNoStream, 0, 0);

    // The FAT follows the directory sector, matching fatStart = dirStart + 1.
    for (std::uint32_t v : fat)
        Put32(out, v);
    // Each DIFAT sector lists the next 127 FAT sectors after the first 109 and ends with the next
    // DIFAT sector or an end mark.
    for (std::size_t i = 0; i < difatSectors; ++i) {
        for (std::size_t k = 0; k < 127; ++k) {
            const std::size_t n = 109 + i * 127 + k;
            Put32(out, n < fatSectors ? fatStart + static_cast<std::uint32_t>(n) : kFree);
        }
        Put32(out,
              i + 1 < difatSectors ? difatStart + static_cast<std::uint32_t>(i + 1) : kEndOfChain);
    }
    return out;
}

}  // namespace kelvari::sheets
