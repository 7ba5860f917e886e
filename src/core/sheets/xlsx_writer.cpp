/*
 * Writes an .xlsx workbook as a stream into a hidden scratch file beside the target, and renames
 * that file over the target only when Finish succeeds. XlsxWriter forwards every call to Impl,
 * which builds worksheet markup in a buffer and hands it in pieces to ZipOut. ZipOut deflates each
 * zip part, buffers the compressed output, and patches each part's local header with its sizes
 * once the part ends. The calls must come in order: StartSheet, then StartRow, then Text or Number
 * with rising column indices, and finally Finish, which adds the structural parts and the central
 * directory. The first failure is kept as the error, and after it the writing calls do nothing.
 */
#include "core/sheets/xlsx_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core/sheets/sheet_layout.h"

namespace kelvari::sheets {
namespace {

// --- the zip ------------------------------------------------------------------------------

void PutLe16(std::string& out, unsigned value) {
    // Zip fields are little-endian, so 0x0814 goes out as the bytes 0x14 then 0x08. Only the low
    // 16 bits of value are kept.
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Splits the value into two 16-bit halves and writes the low half first, so 0x04034b50 becomes the
// bytes 50 4B 03 04.
void PutLe32(std::string& out, std::uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// A zip archive written front to back into a file descriptor: each part deflated as it comes,
// its sizes and checksum written into its local header once the part is complete.
class ZipOut {
public:
    // The time is read once, so every local header and every directory entry carries the same DOS
    // timestamp.
    explicit ZipOut(int fd) : fd_(fd) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // DOS dates count from 1980 (tm_year 80). A clock before that keeps the defaults of
        // midnight on the first day of 1980.
        if (local.tm_year >= 80) {
            // Hours go in bits 11–15, minutes in bits 5–10 and seconds halved in bits 0–4. For
            // example, 14:30:59 packs as 14<<11 | 30<<5 | 29.
            dosTime_ =
                static_cast<unsigned>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
            // The year since 1980 goes in bits 9–15, the month in bits 5–8 and the day in bits
            // 0–4. tm_mon counts from 0, hence the +1.
            dosDate_ = static_cast<unsigned>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                             local.tm_mday);
        }
        // Deflate grows out_ 64 KiB at a time and flushes once it reaches kBuffer, so this reserve
        // saves most reallocations.
        out_.reserve(kBuffer + 1024);
    }
    // A part still open owns zlib state that only deflateEnd releases. The file descriptor belongs
    // to the caller and is not closed here.
    ~ZipOut() {
        if (inPart_)
            deflateEnd(&z_);
    }

    bool ok() const { return ok_; }

    // Starts a new part. Its local header offset is the bytes already flushed plus those still
    // buffered; EndPart uses it to find the header and patch it, and Close uses it in the central
    // directory. The previous part must already be ended, which EndSheet and Part ensure.
    void BeginPart(std::string name) {
        if (!ok_)
            return;
        Entry entry;
        entry.name = std::move(name);
        entry.offset = offset_ + out_.size();
        // zlib needs zalloc, zfree and opaque zeroed so that it uses its default allocator.
        std::memset(&z_, 0, sizeof z_);
        // Raw deflate at the fastest level: the markup repeats itself so much that the stronger
        // levels gain little and cost several times the time.
        if (deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            // A failed init leaves inPart_ false, so neither Write nor EndPart touch z_.
            ok_ = false;
            return;
        }
        inPart_ = true;
        // Writes the local file header signature. The fixed header is 30 bytes long before the
        // name, a layout that EndPart relies on.
        PutLe32(out_, 0x04034b50);
        PutLe16(out_, 20);  // version needed: deflate
        PutLe16(out_, 0);   // flags
        PutLe16(out_, 8);   // deflated
        PutLe16(out_, dosTime_);
        PutLe16(out_, dosDate_);
        PutLe32(out_, 0);  // crc, compressed and uncompressed size: written at the end
        PutLe32(out_, 0);
        PutLe32(out_, 0);
        // Writes the name length. The extra field is empty, so the compressed data begins right
        // after the name.
        PutLe16(out_, static_cast<unsigned>(entry.name.size()));
        PutLe16(out_, 0);
        out_.append(entry.name);
        entries_.push_back(std::move(entry));
    }

    // Accumulates the CRC-32 and the uncompressed size over the raw bytes, while Deflate appends
    // the compressed bytes to out_.
    void Write(std::string_view data) {
        if (!ok_ || !inPart_ || data.empty())
            return;
        Entry& entry = entries_.back();
        entry.crc = crc32_z(entry.crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
        entry.size += data.size();
        // zlib declares next_in as non-const, but deflate only reads through it.
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        Deflate(Z_NO_FLUSH);
    }

    // Finishes the deflate stream and then computes the compressed size from the current file
    // position. When the stream failed, it still releases the zlib state but patches nothing.
    void EndPart() {
        if (!inPart_)
            return;
        z_.next_in = nullptr;
        z_.avail_in = 0;
        if (ok_)
            Deflate(Z_FINISH);
        deflateEnd(&z_);
        inPart_ = false;
        if (!ok_)
            return;
        Entry& entry = entries_.back();
        // The compressed size is everything after the 30-byte header and the name. For example, a
        // header at offset 1000 with a 14-byte name, ending at 1544, gives 1544 − 1000 − 30 − 14 =
        // 500 bytes.
        entry.compressed = offset_ + out_.size() - entry.offset - 30 - entry.name.size();
        // No Zip64 records are written, so sizes and offsets must fit the 32-bit fields; anything
        // larger is refused.
        if (entry.size > 0xFFFFFFFFull || offset_ + out_.size() > 0xFFFFFFFFull) {
            Fail("工作簿超过 4 GB");
            return;
        }
        std::string sizes;
        PutLe32(sizes, static_cast<std::uint32_t>(entry.crc));
        PutLe32(sizes, static_cast<std::uint32_t>(entry.compressed));
        PutLe32(sizes, static_cast<std::uint32_t>(entry.size));
        // Offset 14 in the local header holds the CRC, followed by the compressed size and then
        // the uncompressed size, 12 bytes in all.
        const std::uint64_t at = entry.offset + 14;
        // If the header is still in out_, it is patched in memory. If it was already flushed,
        // pwrite patches the file without moving the descriptor's write position, so the next
        // flush still appends at the end.
        if (at >= offset_) {
            std::memcpy(out_.data() + (at - offset_), sizes.data(), sizes.size());
        } else if (::pwrite(fd_, sizes.data(), sizes.size(), static_cast<off_t>(at)) !=
                   static_cast<ssize_t>(sizes.size())) {
            Fail("无法写入工作簿");
        }
    }

    // Writes a whole part from one buffer; the small structural parts are written this way.
    void Part(std::string name, std::string_view data) {
        BeginPart(std::move(name));
        Write(data);
        EndPart();
    }

    // The central directory, in the order of `order` (names), then every other part.
    bool Close(const std::vector<std::string>& order) {
        if (!ok_)
            return false;
        // The directory starts where the last part ends. This value becomes the directory offset
        // in the end record.
        const std::uint64_t start = offset_ + out_.size();
        std::vector<const Entry*> listed;
        // Parts named in `order` come first, in that order; every other part follows in write
        // order. The sheets are written first but therefore appear after the structural parts.
        for (const std::string& name : order)
            for (const Entry& e : entries_)
                if (e.name == name)
                    listed.push_back(&e);
        for (const Entry& e : entries_)
            if (std::find(order.begin(), order.end(), e.name) == order.end())
                listed.push_back(&e);
        for (const Entry* e : listed) {
            // Writes a central directory header: version made by, version needed, flags, method 8
            // (deflate), time and date, then the CRC and sizes as EndPart patched them.
            PutLe32(out_, 0x02014b50);
            PutLe16(out_, 20);  // made by: MS-DOS, 2.0
            PutLe16(out_, 20);
            PutLe16(out_, 0);
            PutLe16(out_, 8);
            PutLe16(out_, dosTime_);
            PutLe16(out_, dosDate_);
            PutLe32(out_, static_cast<std::uint32_t>(e->crc));
            PutLe32(out_, static_cast<std::uint32_t>(e->compressed));
            PutLe32(out_, static_cast<std::uint32_t>(e->size));
            PutLe16(out_, static_cast<unsigned>(e->name.size()));
            PutLe16(out_, 0);  // extra
            PutLe16(out_, 0);  // comment
            PutLe16(out_, 0);  // disk
            PutLe16(out_, 0);  // internal attributes
            PutLe32(out_, 0);  // external attributes
            // Points each entry at its local header, at the offset recorded by BeginPart.
            PutLe32(out_, static_cast<std::uint32_t>(e->offset));
            out_.append(e->name);
        }
        const std::uint64_t size = offset_ + out_.size() - start;
        // Writes the end of central directory record: disk numbers 0, the entry count for this
        // disk and in total, the directory size and offset, and an empty comment.
        PutLe32(out_, 0x06054b50);
        PutLe16(out_, 0);
        PutLe16(out_, 0);
        PutLe16(out_, static_cast<unsigned>(entries_.size()));
        PutLe16(out_, static_cast<unsigned>(entries_.size()));
        PutLe32(out_, static_cast<std::uint32_t>(size));
        PutLe32(out_, static_cast<std::uint32_t>(start));
        PutLe16(out_, 0);
        // Writes what remains in the buffer. ok_ then tells whether every byte reached the file.
        Flush();
        return ok_;
    }

    // Only the first message is kept, so the reported error is the first failure rather than a
    // later one it caused.
    void Fail(std::string message) {
        if (ok_)
            error_ = std::move(message);
        ok_ = false;
    }
    const std::string& error() const { return error_; }

private:
    // The amount of compressed output gathered before a write call.
    static constexpr std::size_t kBuffer = 256 * 1024;

    // One part: its name, local header offset, uncompressed and compressed sizes, and a running
    // CRC that starts from zlib's initial value.
    struct Entry {
        std::string name;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint64_t compressed = 0;
        uLong crc = crc32(0, nullptr, 0);
    };

    // Grows out_ by 64 KiB, lets deflate fill that space, then trims the unused tail. It flushes
    // to the file whenever out_ reaches kBuffer.
    void Deflate(int flush) {
        for (;;) {
            const std::size_t old = out_.size();
            out_.resize(old + 64 * 1024);
            z_.next_out = reinterpret_cast<Bytef*>(out_.data() + old);
            z_.avail_out = 64 * 1024;
            const int status = deflate(&z_, flush);
            out_.resize(out_.size() - z_.avail_out);
            if (status == Z_STREAM_ERROR) {
                Fail("无法压缩工作簿");
                return;
            }
            if (out_.size() >= kBuffer)
                Flush();
            // With Z_NO_FLUSH, unused output space means deflate has taken all the input, so the
            // loop returns. With Z_FINISH, the loop runs until the stream reports its end.
            if (flush == Z_FINISH ? status == Z_STREAM_END : z_.avail_out != 0)
                return;
        }
    }

    // Retries on EINTR and continues after short writes. A failed or zero-byte write marks the zip
    // as failed and ends the loop.
    void Flush() {
        std::size_t done = 0;
        while (ok_ && done < out_.size()) {
            const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Fail("无法写入工作簿");
            else
                done += static_cast<std::size_t>(n);
        }
        // offset_ counts the buffered bytes even after a failed write. By then ok_ is false, so
        // nothing else is written.
        offset_ += out_.size();
        out_.clear();
    }

    int fd_;
    bool ok_ = true;
    std::string error_;
    std::string out_;  // bytes not yet written, which start at offset_ in the file
    std::uint64_t offset_ = 0;
    z_stream z_{};
    bool inPart_ = false;
    std::vector<Entry> entries_;
    unsigned dosTime_ = 0;
    unsigned dosDate_ = 0x21;  // 1980-01-01
};

// --- the markup ---------------------------------------------------------------------------

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// SpreadsheetML's main namespace. kRelNs is the relationships namespace, which also serves as the
// prefix of relationship types.
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The cell formats of styles.xml, in its order.
constexpr int kStyleCell = 1;
constexpr int kStyleTitle = 2;
constexpr int kStyleNumber = 3;

// Byte classes for the text escaper: 0 plain, 1 needs a look.
constexpr auto kSpecial = [] {
    // Built at compile time. Control bytes except tab and line feed, the characters &, < and >,
    // the underscore, and every byte from 0x80 up take the slow path.
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = 1;
    // Tab and line feed pass through unchanged. Carriage return stays marked and is escaped.
    table['\t'] = table['\n'] = 0;
    table['&'] = table['<'] = table['>'] = table['_'] = 1;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = 1;
    return table;
}();

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes four upper-case hex digits, high nibble first. For example, 0x0D gives "_x000D_" and
// 0xFFFE gives "_xFFFE_".
void AppendEscape(std::string& out, unsigned value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.append("_x");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xF]);
    out.push_back('_');
}

// The length of a well-formed UTF-8 sequence at `i`, 0 when the bytes there are none.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    // s[i] is read without a bounds check, so i must be below s.size(). Continuation bytes are
    // checked through cont.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    const auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
    // The lead bytes C0 and C1 are left out because they could only encode ASCII in overlong form.
    if (b >= 0xC2 && b <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(i + 1) || !cont(i + 2))
            return 0;
        const unsigned char b1 = byte(i + 1);
        // After E0 the second byte must be at least A0, or the value would fit in two bytes. ED
        // followed by more than 9F would encode U+D800–DFFF.
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F))
            return 0;  // overlong, or a surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
            return 0;
        const unsigned char b1 = byte(i + 1);
        // F0 followed by less than 90 is overlong, and F4 followed by more than 8F would exceed
        // U+10FFFF. Lead bytes F5 and up fall through to 0.
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

// Cell text as XML character data. Characters XML cannot carry (controls other than tab and
// line feed, U+FFFE and U+FFFF) and the carriage return (which an XML reader would turn into a
// line feed) become "_xHHHH_" escapes, as Excel writes them; an "_" that would read as the start
// of such an escape is itself escaped. Bytes that are no UTF-8 become U+FFFD.
void AppendCellText(std::string& out, std::string_view text) {
    // Plain bytes are appended in runs: each special byte first copies text[run, i) and then
    // writes its replacement.
    std::size_t run = 0;  // start of the plain bytes not yet appended
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            // With length 3, EF BF BE and EF BF BF are U+FFFE and U+FFFF, and no other valid
            // sequence starts EF BF with a third byte of BE or above.
            const bool nonCharacter = length == 3 && c == 0xEF &&
                                      static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                                      static_cast<unsigned char>(text[i + 2]) >= 0xBE;
            if (length != 0 && !nonCharacter) {
                i += length;
                continue;
            }
            out.append(text.substr(run, i - run));
            if (nonCharacter)
                AppendEscape(out,
                             static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            else
                out.append("\xEF\xBF\xBD");
            // An invalid byte is replaced on its own and scanning resumes right after it. For
            // example, "\xC3(" becomes U+FFFD followed by "(".
            i += nonCharacter ? 3 : 1;
            run = i;
            continue;
        }
        // An underscore is copied as it stands unless it begins an exact _xHHHH_ pattern, which a
        // reader would decode. For example, "_x0041_" is written as "_x005F_x0041_".
        if (c == '_' && !(i + 6 < text.size() && text[i + 1] == 'x' && IsHex(text[i + 2]) &&
                          IsHex(text[i + 3]) && IsHex(text[i + 4]) && IsHex(text[i + 5]) &&
                          text[i + 6] == '_')) {
            ++i;
            continue;
        }
        out.append(text.substr(run, i - run));
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            default:
                AppendEscape(out, c);  // a control character, or the "_" of "_xHHHH_"
                break;
        }
        // run moves past the replaced byte so that it is not copied again.
        run = ++i;
    }
    // Copies the tail after the last special byte.
    out.append(text.substr(run));
}

// Attribute values written by the program itself (sheet names, the font): escaped fully.
void AppendAttribute(std::string& out, std::string_view text) {
    // Only &, < and the double quote that delimits the value are replaced; every other byte is
    // copied as it is.
    for (char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.push_back(c);
        }
    }
}

// Bijective base 26: 0 gives A, 25 gives Z, 26 gives AA and 16383 gives XFD. The letters come out
// last first and are reversed, and the buffer holds up to four.
void AppendColumnName(std::string& out, int column) {
    char letters[4];
    int n = 0;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0)
        out.push_back(letters[--n]);
}

// Base-10 digits; 24 bytes cover the 20 digits of the largest 64-bit value.
void AppendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// A column width as Excel stores it for a width in characters of the default font (Calibri 11,
// whose digits are 7 pixels wide, with 5 pixels of margin), as libxlsxwriter has written it.
std::string StoredWidth(double characters) {
    // For 8.43 characters: 8.43×7 = 59.01 rounds to 59 pixels, plus 5 gives 64. Then 64/7×256 =
    // 2340.57 floors to 2340, and 2340/256 = 9.140625.
    const double pixels = std::floor(characters * 7 + 0.5) + 5;
    const double stored = std::floor(pixels / 7 * 256) / 256;
    char text[32];
    // Shortest text that reads back as the same double, such as "9.140625".
    auto end = std::to_chars(text, text + sizeof text, stored).ptr;
    return std::string(text, end);
}

// Font 0 is the default Calibri, and fonts 1 and 2 use the sheet font in the cell and title
// colours. Fill 2 is the solid title fill. Cell formats 1 to 3 are the ones kStyleCell,
// kStyleTitle and kStyleNumber refer to.
std::string StylesPart() {
    std::string font;
    AppendAttribute(font, kSheetFontName);
    auto fontXml = [&](std::uint32_t colour) {
        char rgb[16];
        // Writes "FF" as the alpha, followed by the colour value as six upper-case hex digits.
        std::snprintf(rgb, sizeof rgb, "FF%06X", static_cast<unsigned>(colour));
        return "<font><sz val=\"" + std::to_string(static_cast<int>(kSheetFontPoints)) +
               "\"/><color rgb=\"" + rgb + "\"/><name val=\"" + font +
               "\"/><family val=\"2\"/><charset val=\"134\"/></font>";
    };
    char fill[16];
    std::snprintf(fill, sizeof fill, "FF%06X", static_cast<unsigned>(kTitleFill));
    const std::string centred = "<alignment horizontal=\"center\" vertical=\"center\"/></xf>";
    std::string xml(kXmlHead);
    xml += "<styleSheet xmlns=\"" + std::string(kMainNs) + "\">";
    xml +=
        "<fonts count=\"3\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
        "<family val=\"2\"/><scheme val=\"minor\"/></font>" +
        fontXml(kSheetFontColour) + fontXml(kTitleFontColour) + "</fonts>";
    // Fills 0 and 1 are the none and gray125 patterns, so the title fill is index 2.
    xml +=
        "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/></fill><fill><patternFill patternType=\"solid\"><fgColor "
        "rgb=\"" +
        std::string(fill) + "\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>";
    xml +=
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
        "</borders>";
    xml +=
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>";
    // Cell format 0 is the plain default. A cell's s attribute holds the index into this list.
    xml +=
        "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
        "xfId=\"0\"/>";
    // Cells hold text ("@"), so that typing a long number into one keeps its digits.
    xml +=
        "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
        "applyNumberFormat=\"1\" applyFont=\"1\" applyAlignment=\"1\">" +
        centred;
    xml +=
        "<xf numFmtId=\"49\" fontId=\"2\" fillId=\"2\" borderId=\"0\" xfId=\"0\" "
        "applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\" applyAlignment=\"1\">" +
        centred;
    // Format 3 is for numbers: the general number format in the cell font, centred.
    xml +=
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
        "applyFont=\"1\" applyAlignment=\"1\">" +
        centred;
    xml +=
        "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
        "builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\"/>"
        "</styleSheet>";
    return xml;
}

}  // namespace

// --- the writer ---------------------------------------------------------------------------

class XlsxWriter::Impl {
public:
    // Creates the scratch file in the target's folder, hidden and made unique by mkstemp (out.xlsx
    // gets something like .out.xlsx.AbC123). This keeps the final rename within one folder.
    explicit Impl(const std::string& target) : target_(target) {
        std::filesystem::path path(target);
        std::string pattern =
            (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
        // mkstemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the
        // pattern.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // An empty target gets fd -1 and the same error as a failed mkstemp.
        fd_ = target.empty() ? -1 : ::mkstemp(name.data());
        if (fd_ < 0) {
            error_ = "无法创建文件：" + target;
            return;
        }
        // The scratch name is kept so the destructor can delete the file if Finish never renames
        // it.
        scratch_ = name.data();
        zip_ = std::make_unique<ZipOut>(fd_);
        xml_.reserve(kXmlPiece + 4096);
    }

    // Resets the zip first, since it may still have to end its zlib stream. Then it closes the
    // descriptor if it is still open, and deletes the scratch file unless Finish renamed it.
    ~Impl() {
        zip_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        if (!scratch_.empty())
            ::unlink(scratch_.c_str());
    }

    // fd_ is negative after a failed constructor, which also covers zip_ being null. It is also
    // negative after Finish has given up the descriptor.
    bool ok() const { return fd_ >= 0 && zip_->ok() && error_.empty(); }
    // A writer error comes first. Otherwise the zip's error is returned, which stays empty while
    // the zip is ok.
    const std::string& error() const { return error_.empty() && zip_ ? zip_->error() : error_; }

    // Ends any sheet in progress and opens sheetN.xml as a new part. The part's head sets the
    // default row height and the column widths, and styles every column with kStyleCell.
    void StartSheet(int columns, bool titles) {
        if (!ok())
            return;
        EndSheet();
        ++sheets_;
        zip_->BeginPart("xl/worksheets/sheet" + std::to_string(sheets_) + ".xml");
        xml_ += kXmlHead;
        xml_ += "<worksheet xmlns=\"";
        xml_ += kMainNs;
        xml_ += "\" xmlns:r=\"";
        xml_ += kRelNs;
        xml_ += "\"><sheetViews><sheetView ";
        // Only the first sheet is marked as the selected tab.
        if (sheets_ == 1)
            xml_ += "tabSelected=\"1\" ";
        xml_ += "workbookViewId=\"0\"/></sheetViews>";
        xml_ += "<sheetFormatPr defaultRowHeight=\"" + RowPoints() + "\" customHeight=\"1\"/>";
        xml_ += "<cols>";
        const std::string style = std::to_string(kStyleCell);
        const std::string normal = StoredWidth(8.43);
        // When titles is set, the first `columns` columns get the title width, marked custom;
        // otherwise they get 8.43. The rest up to kMaxColumns get 8.43. With 0 columns only the
        // second range is written, and at the maximum only the first.
        columns = std::clamp(columns, 0, kMaxColumns);
        if (columns > 0)
            xml_ += "<col min=\"1\" max=\"" + std::to_string(columns) + "\" width=\"" +
                    (titles ? StoredWidth(kTitleColumnWidth) + "\" customWidth=\"1" : normal) +
                    "\" style=\"" + style + "\"/>";
        if (columns < kMaxColumns)
            xml_ += "<col min=\"" + std::to_string(columns + 1) + "\" max=\"" +
                    std::to_string(kMaxColumns) + "\" width=\"" + normal + "\" style=\"" + style +
                    "\"/>";
        xml_ += "</cols><sheetData>";
        rows_ = 0;
        inRow_ = false;
    }

    // Closes the open row and opens row rows_+1 with a fixed custom height. rowText_ keeps the row
    // number for this row's cell references.
    void StartRow(RowKind kind) {
        if (!ok())
            return;
        // Before any StartSheet there is no part to write into.
        if (sheets_ == 0) {
            error_ = "工作簿还没有工作表";
            return;
        }
        EndRow();
        // The check comes before the increment, so row kMaxRows is the last one accepted.
        if (rows_ >= kMaxRows) {
            error_ = "工作表超过 " + std::to_string(kMaxRows) + " 行";
            return;
        }
        ++rows_;
        rowText_.clear();
        AppendNumber(rowText_, rows_);
        xml_ += "<row r=\"";
        xml_ += rowText_;
        xml_ += "\" ht=\"";
        xml_ += rowPoints_;
        xml_ += "\" customHeight=\"1\">";
        inRow_ = true;
        // In title rows, text and numbers both take the title style. Elsewhere, text takes
        // kStyleCell and numbers take kStyleNumber.
        textStyle_ = kind == RowKind::kTitle ? kStyleTitle : kStyleCell;
        lastColumn_ = -1;
    }

    // For empty text, OpenCell writes a whole self-closed cell in the row's text style. Otherwise
    // OpenCell stops inside the s attribute and the style digit is appended here.
    void Text(int column, std::string_view text) {
        if (!OpenCell(column, text.empty() ? textStyle_ : -1))
            return;
        if (text.empty())
            return;
        text = CutToCellLimit(text);
        // xml:space="preserve" keeps leading or trailing blanks in the t element. For example, "
        // a" keeps its space.
        const bool keepBlanks = IsBlank(text.front()) || IsBlank(text.back());
        // The literals start with the style digit: 2 is kStyleTitle and 1 is kStyleCell.
        xml_ +=
            textStyle_ == kStyleTitle ? "2\" t=\"inlineStr\"><is><t" : "1\" t=\"inlineStr\"><is><t";
        if (keepBlanks)
            xml_ += " xml:space=\"preserve\"";
        xml_ += '>';
        AppendCellText(xml_, text);
        xml_ += "</t></is></c>";
    }

    // NaN and infinities become the #NUM! error value in style 3, even in title rows. Finite
    // values get the shortest round-trip digits, so 0.1 is written as "0.1" and 1e21 as "1e+21".
    void Number(int column, double value) {
        if (!std::isfinite(value)) {
            if (OpenCell(column, -1))
                xml_ += "3\" t=\"e\"><v>#NUM!</v></c>";
            return;
        }
        if (!OpenCell(column, -1))
            return;
        char digits[32];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        // Numbers take the title style in title rows and kStyleNumber elsewhere.
        xml_ += textStyle_ == kStyleTitle ? "2\"><v>" : "3\"><v>";
        xml_.append(digits, end);
        xml_ += "</v></c>";
    }

    std::uint32_t rowsInSheet() const { return rows_; }

    // A workbook without sheets still gets an empty sheet1, so the workbook part lists a sheet.
    bool Finish() {
        if (!ok())
            return false;
        if (sheets_ == 0)
            StartSheet(0, false);
        EndSheet();
        WriteStructure();
        // [Content_Types].xml is first in the directory, followed by the relationships, the
        // workbook and the styles; the sheets come after them.
        std::vector<std::string> order = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                          "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
        if (!zip_->Close(order))
            return false;
        // The mode is set explicitly because mkstemp creates the file readable by its owner only.
        // fsync makes the data durable before the rename makes it visible.
        if (::fchmod(fd_, 0644) != 0 || ::fsync(fd_) != 0) {
            error_ = "无法写入文件：" + target_;
            return false;
        }
        // fd_ is cleared before close, so the destructor never closes the descriptor a second
        // time, whether close succeeds or not.
        const int fd = fd_;
        fd_ = -1;
        // rename replaces an existing target in one step.
        if (::close(fd) != 0 || ::rename(scratch_.c_str(), target_.c_str()) != 0) {
            error_ = "无法写入文件：" + target_;
            return false;
        }
        // An empty scratch_ stops the destructor from unlinking the file that now has the target's
        // name.
        scratch_.clear();
        // Make the rename itself durable.
        std::filesystem::path folder = std::filesystem::path(target_).parent_path();
        // If the folder cannot be opened, that is ignored; the workbook is already in place.
        int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    // The markup gathered before it is handed to the deflater. EndRow checks the size only at the
    // end of a row.
    static constexpr std::size_t kXmlPiece = 128 * 1024;

    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static std::string RowPoints() {
        char text[16];
        auto end = std::to_chars(text, text + sizeof text, kSheetRowPoints).ptr;
        return std::string(text, end);
    }

    // Opens `<c r=".." s="` for the cell; with `blankStyle` >= 0 writes the blank cell whole.
    bool OpenCell(int column, int blankStyle) {
        // Columns must rise within a row. A repeated or lower index, an index at or past
        // kMaxColumns, or a cell outside a row is dropped without setting an error.
        if (!ok() || !inRow_ || column <= lastColumn_ || column >= kMaxColumns)
            return false;
        lastColumn_ = column;
        xml_ += "<c r=\"";
        AppendColumnName(xml_, column);
        xml_ += rowText_;
        xml_ += "\" s=\"";
        if (blankStyle >= 0) {
            AppendNumber(xml_, static_cast<std::uint64_t>(blankStyle));
            xml_ += "\"/>";
        }
        return true;
    }

    // Hands the markup to the zip once it reaches kXmlPiece, so xml_ stays bounded however many
    // rows a sheet has.
    void EndRow() {
        if (!inRow_)
            return;
        xml_ += "</row>";
        inRow_ = false;
        if (xml_.size() >= kXmlPiece) {
            zip_->Write(xml_);
            xml_.clear();
        }
    }

    // sheetEnded_ records the last sheet closed, so StartSheet and Finish can both call this and
    // each part still ends only once.
    void EndSheet() {
        if (sheets_ == 0 || sheetEnded_ == sheets_)
            return;
        EndRow();
        xml_ +=
            "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
            "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
        zip_->Write(xml_);
        xml_.clear();
        zip_->EndPart();
        sheetEnded_ = sheets_;
    }

    // Builds the content types, the workbook with sheets named Sheet1 to SheetN, the workbook's
    // relationships and the package root relationship. Each is then written as its own part after
    // the sheets.
    void WriteStructure() {
        std::string types(kXmlHead);
        types +=
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        std::string book(kXmlHead);
        book += "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                std::string(kRelNs) + "\"><bookViews><workbookView/></bookViews><sheets>";
        std::string relations(kXmlHead);
        relations +=
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (int i = 1; i <= sheets_; ++i) {
            const std::string n = std::to_string(i);
            types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                     ".xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
            book += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            relations += "<Relationship Id=\"rId" + n + "\" Type=\"" + std::string(kRelNs) +
                         "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        }
        types += "</Types>";
        book += "</sheets></workbook>";
        // Sheets take rId1 to rIdN and the styles take the next id; with two sheets, the styles
        // get rId3.
        relations += "<Relationship Id=\"rId" + std::to_string(sheets_ + 1) + "\" Type=\"" +
                     std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/></Relationships>";
        const std::string root =
            std::string(kXmlHead) +
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
            std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
        zip_->Part("xl/workbook.xml", book);
        zip_->Part("xl/_rels/workbook.xml.rels", relations);
        zip_->Part("xl/styles.xml", StylesPart());
        zip_->Part("_rels/.rels", root);
        zip_->Part("[Content_Types].xml", types);
    }

    std::string target_;
    std::string scratch_;
    int fd_ = -1;
    std::unique_ptr<ZipOut> zip_;
    std::string error_;
    std::string xml_;  // markup not yet deflated
    std::string rowText_;
    const std::string rowPoints_ = RowPoints();
    int sheets_ = 0;
    int sheetEnded_ = 0;
    std::uint32_t rows_ = 0;
    bool inRow_ = false;
    int textStyle_ = kStyleCell;
    int lastColumn_ = -1;
};

// Each XlsxWriter call forwards to Impl, which holds all the state. The constructor already
// creates the scratch file.
XlsxWriter::XlsxWriter(const std::string& target) : impl_(std::make_unique<Impl>(target)) {}
XlsxWriter::~XlsxWriter() = default;
bool XlsxWriter::ok() const {
    return impl_->ok();
}
const std::string& XlsxWriter::error() const {
    return impl_->error();
}
void XlsxWriter::StartSheet(int columns, bool titles) {
    impl_->StartSheet(columns, titles);
}
void XlsxWriter::StartRow(RowKind kind) {
    impl_->StartRow(kind);
}
void XlsxWriter::Text(int column, std::string_view text) {
    impl_->Text(column, text);
}
void XlsxWriter::Number(int column, double value) {
    impl_->Number(column, value);
}
std::uint32_t XlsxWriter::rowsInSheet() const {
    return impl_->rowsInSheet();
}
bool XlsxWriter::Finish() {
    return impl_->Finish();
}

}  // namespace kelvari::sheets
