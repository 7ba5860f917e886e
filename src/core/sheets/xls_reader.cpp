#include "core/sheets/xls_reader.h"
#include "core/text/encoding.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvari::sheets {
namespace {

constexpr char kUnreadable[] = "不是可以读取的 Excel 97-2003 工作簿";
constexpr char kEncrypted[] = "工作簿设有密码，无法读取";

// An .xls file beyond this size is not a table a person made; it is refused before it is read.
constexpr std::uint64_t kFileLimit = 1ull << 30;

// --- bounded reading ----------------------------------------------------------------------

// Little-endian values read from a span of bytes. A read past the end yields zeros and fails
// the cursor for good, so a run of reads is checked once, before its values are used.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    bool ok() const { return !failed_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    std::string_view Bytes(std::size_t n) {
        if (failed_ || n > remaining()) {
            failed_ = true;
            return {};
        }
        std::string_view out = bytes_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    void Skip(std::size_t n) { Bytes(n); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Value(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Value(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Value(4)); }
    std::uint64_t U64() { return Value(8); }
    double F64() { return std::bit_cast<double>(U64()); }

private:
    std::uint64_t Value(std::size_t n) {
        std::string_view b = Bytes(n);
        std::uint64_t v = 0;
        for (std::size_t i = b.size(); i-- > 0;)
            v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    }

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

std::optional<std::string> ReadXlsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kFileLimit)
        return std::nullopt;
    std::string data(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(data.data(), size))
        return std::nullopt;
    return data;
}

// --- the compound file --------------------------------------------------------------------

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

// The sectors of a chain through an allocation table: from `start` to the end mark, or only
// its first `wanted` sectors. nullopt when a link leaves the table, the chain ends early or it
// comes back to a sector it has passed.
std::optional<std::vector<std::uint32_t>> FollowChain(const std::vector<std::uint32_t>& table,
                                                      std::uint32_t start,
                                                      std::optional<std::size_t> wanted) {
    if (wanted && *wanted > table.size())
        return std::nullopt;
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(table.size());
    for (std::uint32_t at = start; !wanted || chain.size() < *wanted; at = table[at]) {
        if (!wanted && at == kEndOfChain)
            break;
        if (at >= table.size() || seen[at])
            return std::nullopt;
        seen[at] = true;
        chain.push_back(at);
    }
    return chain;
}

class CompoundFile {
public:
    explicit CompoundFile(std::string_view file) : file_(file) {}

    // False unless the header, the allocation table and the directory add up.
    bool Open();
    // The stream of the root storage with this name (ASCII letters in any case); nullopt when
    // there is none or its sectors do not add up.
    std::optional<std::string> RootStream(std::string_view name) const;

private:
    struct Entry {
        std::uint8_t type = 0;
        std::uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
        std::uint32_t start = kEndOfChain;
        std::uint64_t size = 0;
    };

    std::string_view Sector(std::uint32_t n) const;
    std::size_t EntryCount() const { return directory_.size() / kEntrySize; }
    Entry EntryAt(std::uint32_t id) const;
    bool EntryNamed(std::uint32_t id, std::string_view name) const;
    std::optional<std::string> ReadRegular(std::uint32_t start, std::uint64_t size) const;
    std::optional<std::string> ReadMini(std::uint32_t start, std::uint64_t size) const;

    std::string_view file_;
    std::size_t sectorSize_ = 512;
    std::uint32_t sectorCount_ = 0;
    bool narrowSizes_ = true;  // 512-byte sectors: only the low 32 bits of a stream size count
    std::uint32_t miniFatStart_ = kEndOfChain;
    std::vector<std::uint32_t> fat_;
    std::string directory_;
};

bool CompoundFile::Open() {
    static constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    Cursor header(file_);
    if (header.Bytes(kSignature.size()) != kSignature)
        return false;
    header.Skip(16 + 2 + 2);  // class id, minor and major version
    const std::uint16_t byteOrder = header.U16();
    const std::uint16_t sectorShift = header.U16();
    const std::uint16_t miniSectorShift = header.U16();
    header.Skip(6 + 4);  // reserved, directory sector count
    const std::uint32_t fatCount = header.U32();
    const std::uint32_t directoryStart = header.U32();
    header.Skip(4 + 4);  // transaction signature, mini stream cutoff (always 4096)
    miniFatStart_ = header.U32();
    header.Skip(4);  // mini FAT sector count: the chain tells
    std::uint32_t difatSector = header.U32();
    header.Skip(4);  // DIFAT sector count: the FAT sector count tells
    std::vector<std::uint32_t> headerSlots(kHeaderFatSlots);
    for (std::uint32_t& slot : headerSlots)
        slot = header.U32();
    if (!header.ok() || byteOrder != 0xFFFE || miniSectorShift != 6 ||
        (sectorShift != 9 && sectorShift != 12))
        return false;
    sectorSize_ = std::size_t{1} << sectorShift;
    narrowSizes_ = sectorShift == 9;
    // The header fills the first sector; the last sector of a file may be short.
    if (file_.size() <= sectorSize_)
        return false;
    sectorCount_ = static_cast<std::uint32_t>((file_.size() - 1) / sectorSize_);
    if (fatCount == 0 || fatCount > sectorCount_)
        return false;

    // The list of FAT sectors: up to 109 in the header, the rest in a chain of DIFAT sectors,
    // each ending with the number of the next.
    std::vector<std::uint32_t> fatSectors(
        headerSlots.begin(),
        headerSlots.begin() + std::min<std::size_t>(fatCount, kHeaderFatSlots));
    std::vector<bool> seen(sectorCount_);
    while (fatSectors.size() < fatCount) {
        if (difatSector >= sectorCount_ || seen[difatSector])
            return false;
        seen[difatSector] = true;
        Cursor list(Sector(difatSector));
        for (std::size_t i = 0; i + 1 < sectorSize_ / 4 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(list.U32());
        Cursor next(Sector(difatSector));
        next.Skip(sectorSize_ - 4);
        difatSector = next.U32();
        if (!list.ok() || !next.ok())
            return false;
    }
    fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
    for (std::uint32_t s : fatSectors) {
        if (s >= sectorCount_)
            return false;
        Cursor entries(Sector(s));
        while (entries.remaining() >= 4)
            fat_.push_back(entries.U32());
    }
    // Sectors past the end of the file cannot be read, whatever the table says of them.
    if (fat_.size() > sectorCount_)
        fat_.resize(sectorCount_);

    auto chain = FollowChain(fat_, directoryStart, std::nullopt);
    if (!chain || chain->empty())
        return false;
    for (std::uint32_t s : *chain)
        directory_.append(Sector(s));
    return EntryCount() > 0 && EntryAt(0).type == kRootEntry;
}

std::string_view CompoundFile::Sector(std::uint32_t n) const {
    const std::uint64_t at = (static_cast<std::uint64_t>(n) + 1) * sectorSize_;
    if (at >= file_.size())
        return {};
    return file_.substr(at, sectorSize_);
}

CompoundFile::Entry CompoundFile::EntryAt(std::uint32_t id) const {
    if (id >= EntryCount())
        return {};
    Cursor c(std::string_view(directory_).substr(std::size_t{id} * kEntrySize, kEntrySize));
    c.Skip(64 + 2);  // name, name length
    Entry entry;
    entry.type = c.U8();
    c.Skip(1);  // colour in the red-black tree
    entry.left = c.U32();
    entry.right = c.U32();
    entry.child = c.U32();
    c.Skip(16 + 4 + 8 + 8);  // class id, state, creation and modification times
    entry.start = c.U32();
    entry.size = c.U64();
    if (narrowSizes_)
        entry.size &= 0xFFFFFFFF;
    return c.ok() ? entry : Entry{};
}

bool CompoundFile::EntryNamed(std::uint32_t id, std::string_view name) const {
    if (id >= EntryCount())
        return false;
    Cursor c(std::string_view(directory_).substr(std::size_t{id} * kEntrySize, kEntrySize));
    std::string_view units = c.Bytes(64);
    const std::uint16_t length = c.U16();  // in bytes, with the closing NUL
    if (!c.ok() || length != (name.size() + 1) * 2)
        return false;
    auto upper = [](unsigned u) { return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u; };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned u = static_cast<unsigned char>(units[2 * i]) |
                           (static_cast<unsigned char>(units[2 * i + 1]) << 8);
        if (upper(u) != upper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

std::optional<std::string> CompoundFile::RootStream(std::string_view name) const {
    // The root's children form a binary tree through their left and right links.
    std::vector<bool> seen(EntryCount());
    std::vector<std::uint32_t> pending{EntryAt(0).child};
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id == kNoEntry)
            continue;
        if (id >= EntryCount() || seen[id])
            return std::nullopt;
        seen[id] = true;
        const Entry entry = EntryAt(id);
        if (entry.type == kStreamEntry && EntryNamed(id, name))
            return entry.size < kMiniStreamCutoff ? ReadMini(entry.start, entry.size)
                                                  : ReadRegular(entry.start, entry.size);
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return std::nullopt;
}

std::optional<std::string> CompoundFile::ReadRegular(std::uint32_t start,
                                                     std::uint64_t size) const {
    if (size > file_.size())
        return std::nullopt;
    auto chain = FollowChain(fat_, start, (size + sectorSize_ - 1) / sectorSize_);
    if (!chain)
        return std::nullopt;
    std::string out;
    out.reserve(size);
    for (std::uint32_t s : *chain) {
        const std::size_t take = std::min<std::uint64_t>(sectorSize_, size - out.size());
        std::string_view piece = Sector(s);
        if (piece.size() < take)
            return std::nullopt;
        out.append(piece.substr(0, take));
    }
    return out;
}

std::optional<std::string> CompoundFile::ReadMini(std::uint32_t start, std::uint64_t size) const {
    // Small streams live in 64-byte sectors of the mini stream, the root entry's own stream,
    // chained through the mini FAT.
    const Entry root = EntryAt(0);
    auto miniStream = ReadRegular(root.start, root.size);
    auto miniFatChain = FollowChain(fat_, miniFatStart_, std::nullopt);
    if (!miniStream || !miniFatChain)
        return std::nullopt;
    std::vector<std::uint32_t> miniFat;
    for (std::uint32_t s : *miniFatChain) {
        Cursor entries(Sector(s));
        while (entries.remaining() >= 4)
            miniFat.push_back(entries.U32());
    }
    const std::size_t miniSectors = (miniStream->size() + kMiniSectorSize - 1) / kMiniSectorSize;
    if (miniFat.size() > miniSectors)
        miniFat.resize(miniSectors);
    auto chain = FollowChain(miniFat, start, (size + kMiniSectorSize - 1) / kMiniSectorSize);
    if (!chain)
        return std::nullopt;
    std::string out;
    out.reserve(size);
    for (std::uint32_t s : *chain) {
        const std::size_t take = std::min<std::uint64_t>(kMiniSectorSize, size - out.size());
        std::string_view piece =
            std::string_view(*miniStream).substr(std::size_t{s} * kMiniSectorSize, take);
        if (piece.size() < take)
            return std::nullopt;
        out.append(piece);
    }
    return out;
}

// --- BIFF8 records ------------------------------------------------------------------------

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kDate1904 = 0x0022;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kMulBlank = 0x00BE;

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsSubstream = 0x0005;

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
};

// The records of the workbook stream from a position on.
class RecordReader {
public:
    RecordReader(std::string_view stream, std::size_t at) : stream_(stream), pos_(at) {}

    // The next record; false at the end of the stream, and (damaged()) at a record that runs
    // past it.
    bool Next(Record& record) {
        if (pos_ > stream_.size() || stream_.size() - pos_ < 4)
            return false;
        Cursor c(stream_.substr(pos_));
        record.type = c.U16();
        const std::uint16_t size = c.U16();
        record.data = c.Bytes(size);
        if (!c.ok()) {
            damaged_ = true;
            return false;
        }
        pos_ += 4 + std::size_t{size};
        return true;
    }

    // The data of the CONTINUE records that follow, which are read along with it.
    void TakeContinuations(std::vector<std::string_view>& parts) {
        for (;;) {
            RecordReader ahead = *this;
            Record record;
            if (!ahead.Next(record) || record.type != kContinue)
                return;
            parts.push_back(record.data);
            *this = ahead;
        }
    }

private:
    std::string_view stream_;
    std::size_t pos_;
    bool damaged_ = false;
};

// The substream type of a BIFF8 BOF record; nullopt for any other record, and for the BOF
// records of older versions, which this reader does not read.
std::optional<std::uint16_t> Biff8Substream(const Record& record) {
    if (record.type != kBof)
        return std::nullopt;
    Cursor c(record.data);
    const std::uint16_t version = c.U16();
    const std::uint16_t type = c.U16();
    if (!c.ok() || version != kBiff8)
        return std::nullopt;
    return type;
}

// UTF-16 code units to UTF-8; a surrogate without its partner becomes U+FFFD.
class Utf16Decoder {
public:
    explicit Utf16Decoder(std::string& out) : out_(out) {}
    ~Utf16Decoder() {
        if (high_)
            text::AppendUtf8(out_, 0xFFFD);
    }
    void Put(char16_t unit) {
        if (unit >= 0xDC00 && unit <= 0xDFFF && high_) {
            text::AppendUtf8(out_, 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        if (high_)
            text::AppendUtf8(out_, 0xFFFD);
        high_ = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF)
            high_ = unit;
        else
            text::AppendUtf8(out_, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    }

private:
    std::string& out_;
    char16_t high_ = 0;
};

// The data of a record and of the CONTINUE records after it, read as one run of bytes, except
// that the characters of a string that goes on in the next record start there with a flags
// byte of their own (their width may change from one record to the next).
class ContinuedData {
public:
    explicit ContinuedData(std::vector<std::string_view> parts) : parts_(std::move(parts)) {
        for (std::string_view p : parts_)
            remaining_ += p.size();
    }

    bool ok() const { return !failed_; }
    bool AtEnd() const { return remaining_ == 0; }
    std::uint64_t remaining() const { return remaining_; }

    std::uint8_t U8() { return static_cast<std::uint8_t>(Value(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Value(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Value(4)); }

    void Skip(std::uint64_t n) {
        if (failed_ || n > remaining_)
            return Fail();
        while (n > 0) {
            const std::size_t step = std::min<std::uint64_t>(n, Here().size());
            if (step == 0) {
                ++part_;
                pos_ = 0;
                continue;
            }
            Consume(step);
            n -= step;
        }
    }

    // `count` characters appended to `out` as UTF-8: 16-bit units when `wide`, else Latin-1
    // bytes (the 8-bit form of BIFF8 strings holds the first 256 code points, whatever the
    // workbook's code page says).
    void Characters(std::size_t count, bool wide, std::string& out) {
        Utf16Decoder decoder(out);
        while (count > 0 && !failed_) {
            std::string_view here = Here();
            if (here.empty()) {
                if (part_ + 1 >= parts_.size() || parts_[part_ + 1].empty())
                    return Fail();
                ++part_;
                pos_ = 0;
                wide = (parts_[part_][0] & 0x01) != 0;
                Consume(1);
                continue;
            }
            const std::size_t width = wide ? 2 : 1;
            const std::size_t n = std::min(count, here.size() / width);
            if (n == 0)
                return Fail();  // half a character at the end of a record
            for (std::size_t i = 0; i < n; ++i) {
                if (wide)
                    decoder.Put(
                        static_cast<char16_t>(static_cast<unsigned char>(here[2 * i]) |
                                              (static_cast<unsigned char>(here[2 * i + 1]) << 8)));
                else
                    decoder.Put(static_cast<unsigned char>(here[i]));
            }
            Consume(n * width);
            count -= n;
        }
    }

private:
    std::string_view Here() const {
        return part_ < parts_.size() ? parts_[part_].substr(pos_) : std::string_view();
    }
    void Consume(std::size_t n) {
        pos_ += n;
        remaining_ -= n;
    }
    void Fail() {
        failed_ = true;
        remaining_ = 0;
        part_ = parts_.size();
    }
    std::uint64_t Value(std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n && !failed_; ++i) {
            while (Here().empty() && part_ < parts_.size()) {
                ++part_;
                pos_ = 0;
            }
            if (Here().empty())
                Fail();
            else {
                v |= std::uint64_t{static_cast<unsigned char>(Here()[0])} << (8 * i);
                Consume(1);
            }
        }
        return failed_ ? 0 : v;
    }

    std::vector<std::string_view> parts_;
    std::size_t part_ = 0;
    std::size_t pos_ = 0;
    std::uint64_t remaining_ = 0;
    bool failed_ = false;
};

// A string of a LABEL, RSTRING, STRING or FORMAT record: 16-bit count, flags, characters.
bool ReadString(ContinuedData& data, std::string& out) {
    const std::uint16_t count = data.U16();
    const std::uint8_t flags = data.U8();
    if (!data.ok())
        return false;
    data.Characters(count, (flags & 0x01) != 0, out);
    return data.ok();
}

// A string of the shared string table, which may carry formatting runs and phonetic data
// after its characters.
bool ReadSharedString(ContinuedData& data, std::string& out) {
    const std::uint16_t count = data.U16();
    const std::uint8_t flags = data.U8();
    const std::uint16_t runs = (flags & 0x08) ? data.U16() : 0;
    const std::uint32_t extension = (flags & 0x04) ? data.U32() : 0;
    if (!data.ok())
        return false;
    data.Characters(count, (flags & 0x01) != 0, out);
    data.Skip(std::uint64_t{runs} * 4);
    data.Skip(extension);
    return data.ok();
}

// The shared strings, kept end to end in one buffer.
class SharedStrings {
public:
    // False when a string is cut off; a table that holds fewer strings than it claims keeps
    // those it has.
    bool Read(ContinuedData& data) {
        data.U32();  // how often the workbook uses them
        const std::uint32_t unique = data.U32();
        if (!data.ok())
            return false;
        // A string takes three bytes at least, so the data bounds the count whatever the
        // record claims.
        ends_.reserve(std::min<std::uint64_t>(unique, data.remaining() / 3));
        text_.reserve(data.remaining());
        while (ends_.size() < unique && !data.AtEnd()) {
            if (!ReadSharedString(data, text_))
                return false;
            ends_.push_back(text_.size());
        }
        return true;
    }

    std::string_view At(std::uint32_t index) const {
        if (index >= ends_.size())
            return {};
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(text_).substr(begin, ends_[index] - begin);
    }
    std::uint64_t HeldBytes() const { return text_.size() + ends_.size() * sizeof(std::size_t); }

private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// What the workbook globals say about the cells of its sheets.
struct Workbook {
    bool date1904 = false;
    std::vector<std::optional<SerialKind>> xfKinds;  // by XF index: how its numbers read
    SharedStrings strings;
    std::optional<std::uint32_t> firstSheet;  // stream position of the first sheet's BOF
};

enum class GlobalsOutcome { kRead, kUnreadable, kEncrypted };

// The built-in number formats that show dates and times.
std::optional<SerialKind> KindOfBuiltInFormat(std::uint16_t id) {
    if (id >= 14 && id <= 17)
        return SerialKind::kDate;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return SerialKind::kTime;
    if (id == 22)
        return SerialKind::kDateTime;
    return std::nullopt;
}

GlobalsOutcome ReadGlobals(std::string_view stream, Workbook& book) {
    RecordReader records(stream, 0);
    Record record;
    if (!records.Next(record) || Biff8Substream(record) != kGlobalsSubstream)
        return GlobalsOutcome::kUnreadable;
    std::unordered_map<std::uint16_t, std::optional<SerialKind>> formats;
    std::vector<std::uint16_t> xfFormats;
    bool haveStrings = false;
    while (records.Next(record)) {
        switch (record.type) {
            case kFilePass:
                return GlobalsOutcome::kEncrypted;
            case kDate1904:
                book.date1904 = Cursor(record.data).U16() == 1;
                break;
            case kFormat: {
                ContinuedData data({record.data});
                const std::uint16_t id = data.U16();
                std::string code;
                if (ReadString(data, code))
                    formats[id] = SerialKindOfFormatCode(code);
                break;
            }
            case kXf: {
                Cursor c(record.data);
                c.Skip(2);  // font
                xfFormats.push_back(c.U16());
                break;
            }
            case kBoundSheet:
                if (!book.firstSheet) {
                    Cursor c(record.data);
                    const std::uint32_t at = c.U32();
                    if (c.ok())
                        book.firstSheet = at;
                }
                break;
            case kSst: {
                std::vector<std::string_view> parts{record.data};
                records.TakeContinuations(parts);
                ContinuedData data(std::move(parts));
                if (!haveStrings && !book.strings.Read(data))
                    return GlobalsOutcome::kUnreadable;
                haveStrings = true;
                break;
            }
            case kEof:
                for (std::uint16_t id : xfFormats) {
                    auto custom = formats.find(id);
                    book.xfKinds.push_back(custom != formats.end() ? custom->second
                                                                   : KindOfBuiltInFormat(id));
                }
                return GlobalsOutcome::kRead;
            default:
                break;
        }
    }
    return GlobalsOutcome::kUnreadable;
}

// --- the first sheet ----------------------------------------------------------------------

// A cell as read; it becomes text only when its row is handed out, so that a small file with
// many references to one long shared string takes no more memory than its records.
struct SheetCell {
    enum class Kind : std::uint8_t { kEmpty, kShared, kOwnText, kNumber, kTrue, kFalse };
    std::uint16_t row = 0;
    std::uint16_t column = 0;
    Kind kind = Kind::kEmpty;
    std::uint16_t xf = 0;
    std::uint32_t index = 0;  // of the shared string or the own text
    double number = 0;
};

class Sheet {
public:
    explicit Sheet(int columns) : columns_(std::max(columns, 0)) {}

    // A row with cells that show nothing (blank cells with a format) still counts.
    void Touch(std::uint16_t row) {
        rows_ = std::max<std::uint32_t>(rows_, std::uint32_t{row} + 1);
    }

    // Counts the row in; a cell beyond the columns asked for is not kept (nullopt).
    std::optional<std::size_t> Put(std::uint16_t row, std::uint32_t column, SheetCell cell) {
        Touch(row);
        if (column >= static_cast<std::uint32_t>(columns_))
            return std::nullopt;
        cell.row = row;
        cell.column = static_cast<std::uint16_t>(column);
        cells_.push_back(cell);
        return cells_.size() - 1;
    }
    void PutText(std::uint16_t row, std::uint32_t column, std::string text) {
        if (auto at = Put(row, column, {}))
            SetText(*at, std::move(text));
    }
    void SetText(std::size_t at, std::string text) {
        cells_[at].kind = SheetCell::Kind::kOwnText;
        cells_[at].index = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(std::move(text));
    }

    // Hands the rows out in order: every row from 0 to the last, the cells of each filled in
    // the order the file gave them (a later record for the same cell wins).
    WorkbookReadResult Emit(const Workbook& book, const SheetRowCallback& onRow,
                            const ProgressCallback& progress, SheetBudget& budget);

private:
    std::string Text(const Workbook& book, SheetCell& cell);

    int columns_;
    std::uint32_t rows_ = 0;
    std::vector<SheetCell> cells_;
    std::vector<std::string> texts_;
};

std::string Sheet::Text(const Workbook& book, SheetCell& cell) {
    switch (cell.kind) {
        case SheetCell::Kind::kShared:
            return std::string(book.strings.At(cell.index));
        case SheetCell::Kind::kOwnText:
            return std::move(texts_[cell.index]);
        case SheetCell::Kind::kNumber:
            if (cell.xf < book.xfKinds.size() && book.xfKinds[cell.xf])
                return SerialDateText(cell.number, book.date1904, *book.xfKinds[cell.xf]);
            return SheetNumberText(cell.number);
        case SheetCell::Kind::kTrue:
            return "TRUE";
        case SheetCell::Kind::kFalse:
            return "FALSE";
        case SheetCell::Kind::kEmpty:
            break;
    }
    return {};
}

WorkbookReadResult Sheet::Emit(const Workbook& book, const SheetRowCallback& onRow,
                               const ProgressCallback& progress, SheetBudget& budget) {
    auto before = [](const SheetCell& a, const SheetCell& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells_.begin(), cells_.end(), before))
        std::stable_sort(cells_.begin(), cells_.end(), before);
    WorkbookReadResult result;
    result.ok = true;
    std::vector<std::string> cells;
    std::size_t next = 0;
    for (std::uint32_t row = 0; row < rows_; ++row) {
        if (!ReportProgress(progress, row, rows_)) {
            result.stopped = true;
            return result;
        }
        cells.assign(columns_, std::string());
        for (; next < cells_.size() && cells_[next].row == row; ++next) {
            // A shared string is copied into every cell that refers to it: a long one is
            // refused before it is copied.
            const SheetCell& cell = cells_[next];
            if ((cell.kind == SheetCell::Kind::kShared &&
                 !budget.CellFits(book.strings.At(cell.index).size())) ||
                (cell.kind == SheetCell::Kind::kOwnText &&
                 !budget.CellFits(texts_[cell.index].size())))
                return budget.CellTooLong(row);
            cells[cell.column] = Text(book, cells_[next]);
        }
        if (auto refused = budget.TakeRow(row, cells))
            return *refused;
        if (!onRow(row, cells)) {
            result.stopped = true;
            return result;
        }
    }
    ReportProgress(progress, rows_, rows_);
    return result;
}

double RkValue(std::uint32_t rk) {
    const double value = (rk & 0x02) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                     : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFC} << 32);
    return (rk & 0x01) ? value / 100 : value;
}

SheetCell NumberCell(std::uint16_t xf, double value) {
    SheetCell cell;
    cell.kind = SheetCell::Kind::kNumber;
    cell.xf = xf;
    cell.number = value;
    return cell;
}

SheetCell PlainCell(SheetCell::Kind kind) {
    SheetCell cell;
    cell.kind = kind;
    return cell;
}

// Reads one record of the sheet into it; false when a cell record is too short for its fields
// or a string in it is cut off. `formulaText` is the cell whose formula left its text to the
// STRING record that follows.
bool ReadCellRecord(const Record& record, RecordReader& records, Sheet& sheet,
                    std::optional<std::size_t>& formulaText) {
    if (record.type == kString) {
        if (!formulaText)
            return true;
        std::vector<std::string_view> parts{record.data};
        records.TakeContinuations(parts);
        ContinuedData data(std::move(parts));
        std::string text;
        if (!ReadString(data, text))
            return false;
        sheet.SetText(*formulaText, std::move(text));
        formulaText.reset();
        return true;
    }
    Cursor c(record.data);
    const std::uint16_t row = c.U16();
    const std::uint16_t column = c.U16();
    switch (record.type) {
        case kLabelSst: {
            formulaText.reset();
            SheetCell cell;
            cell.xf = c.U16();
            cell.index = c.U32();
            cell.kind = SheetCell::Kind::kShared;
            if (!c.ok())
                return false;
            sheet.Put(row, column, cell);
            return true;
        }
        case kLabel:
        case kRString: {
            formulaText.reset();
            c.Skip(2);  // XF
            if (!c.ok())
                return false;
            // The characters; the formatting runs of an RSTRING after them do not matter.
            ContinuedData data({record.data.substr(6)});
            std::string text;
            if (!ReadString(data, text))
                return false;
            sheet.PutText(row, column, std::move(text));
            return true;
        }
        case kNumber:
        case kRk: {
            formulaText.reset();
            const std::uint16_t xf = c.U16();
            const double value = record.type == kNumber ? c.F64() : RkValue(c.U32());
            if (!c.ok())
                return false;
            sheet.Put(row, column, NumberCell(xf, value));
            return true;
        }
        case kMulRk: {
            formulaText.reset();
            // Row, first column, then XF and RK value for each column, then the last column.
            if (record.data.size() < 6 || (record.data.size() - 6) % 6 != 0)
                return false;
            const std::size_t count = (record.data.size() - 6) / 6;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint16_t xf = c.U16();
                const double value = RkValue(c.U32());
                if (!c.ok())
                    return false;
                sheet.Put(row, std::uint32_t{column} + static_cast<std::uint32_t>(i),
                          NumberCell(xf, value));
            }
            return true;
        }
        case kBoolErr: {
            formulaText.reset();
            c.Skip(2);  // XF
            const std::uint8_t value = c.U8();
            const std::uint8_t isError = c.U8();
            if (!c.ok())
                return false;
            sheet.Put(row, column,
                      PlainCell(isError      ? SheetCell::Kind::kEmpty
                                : value != 0 ? SheetCell::Kind::kTrue
                                             : SheetCell::Kind::kFalse));
            return true;
        }
        case kFormula: {
            formulaText.reset();
            const std::uint16_t xf = c.U16();
            std::string_view result = c.Bytes(8);
            if (!c.ok())
                return false;
            Cursor value(result);
            if (result[6] != '\xFF' || result[7] != '\xFF') {
                sheet.Put(row, column, NumberCell(xf, value.F64()));
                return true;
            }
            // Not a number: the first byte says what the formula gave.
            switch (result[0]) {
                case 0:  // text, in the STRING record that follows
                    formulaText = sheet.Put(row, column, PlainCell(SheetCell::Kind::kEmpty));
                    break;
                case 1:
                    sheet.Put(row, column,
                              PlainCell(result[2] != 0 ? SheetCell::Kind::kTrue
                                                       : SheetCell::Kind::kFalse));
                    break;
                default:  // an error or empty text
                    sheet.Put(row, column, PlainCell(SheetCell::Kind::kEmpty));
                    break;
            }
            return true;
        }
        case kBlank:
        case kMulBlank:
            formulaText.reset();
            if (!c.ok())
                return false;
            sheet.Touch(row);
            return true;
        default:
            return true;
    }
}

// The records of the sheet whose BOF is at `at`, up to its EOF; records of embedded
// substreams (charts have their own BOF and EOF) are passed over.
bool ReadSheet(std::string_view stream, std::uint32_t at, Sheet& sheet) {
    RecordReader records(stream, at);
    Record record;
    if (!records.Next(record) || !Biff8Substream(record))
        return false;
    int depth = 1;
    std::optional<std::size_t> formulaText;
    while (records.Next(record)) {
        if (record.type == kBof) {
            ++depth;
        } else if (record.type == kEof) {
            if (--depth == 0)
                return true;
        } else if (depth == 1 && !ReadCellRecord(record, records, sheet, formulaText)) {
            return false;
        }
    }
    return false;
}

}  // namespace

WorkbookReadResult ReadXlsFirstSheet(const std::string& path, int columns,
                                     const SheetRowCallback& onRow,
                                     const ProgressCallback& progress, const SheetLimits& limits) {
    WorkbookReadResult refused;
    refused.message = kUnreadable;
    std::optional<std::string> stream;
    {
        std::optional<std::string> file = ReadXlsFile(path);
        if (!file)
            return refused;
        CompoundFile compound(*file);
        if (!compound.Open())
            return refused;
        stream = compound.RootStream("Workbook");
        if (!stream)
            stream = compound.RootStream("Book");
        if (!stream)
            return refused;
    }
    Workbook book;
    switch (ReadGlobals(*stream, book)) {
        case GlobalsOutcome::kRead:
            break;
        case GlobalsOutcome::kEncrypted:
            refused.message = kEncrypted;
            return refused;
        case GlobalsOutcome::kUnreadable:
            return refused;
    }
    SheetBudget budget(limits);
    if (!budget.Hold(book.strings.HeldBytes()))
        return budget.TooMuchText();
    if (!book.firstSheet) {
        WorkbookReadResult empty;
        empty.ok = true;  // a workbook without sheets has no rows
        return empty;
    }
    Sheet sheet(columns);
    if (!ReadSheet(*stream, *book.firstSheet, sheet))
        return refused;
    return sheet.Emit(book, onRow, progress, budget);
}

}  // namespace kelvari::sheets
