/*
 * Reads the first worksheet of an .xlsx workbook (a zip of XML parts) and hands each row's cell
 * texts to a callback. ZipArchive opens the archive and counts the bytes inflated from all its
 * parts; PartStream reads one part in chunks and stops at the part or archive bound; XmlScanner
 * turns such a stream into start, end and text tokens without building a tree. The small parts
 * (root relations, workbook, its relations, styles) are parsed whole with pugixml, while the
 * shared strings and the sheet are streamed. ReadXlsxFirstSheet finds the workbook and its first
 * sheet, then reads shared strings, style kinds and rows in that order, with one SheetBudget for
 * strings and rows.
 */
#include "core/sheets/xlsx_sheet_reader.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvari::sheets {
namespace {

// Parts read whole (workbook, relations, styles) must stay small; the shared strings are kept
// in memory anyway, but a part that claims more than this is not a table a person made.
constexpr zip_uint64_t kSmallPartLimit = 64u << 20;
// The most the archive may announce for the shared strings part (1 GiB); a larger announced size
// is taken as damage, not as a bound.
constexpr zip_uint64_t kSharedStringsLimit = 1ull << 30;
// Bytes asked of zip_fread at a time (256 KiB); also how much the scanner's buffer may grow past
// its markup limit in one read.
constexpr std::size_t kChunk = 256 * 1024;

// --- zip access ---------------------------------------------------------------------------

class ZipArchive {
public:
    // The libzip error code is dropped: a failed open only leaves zip_ null, which IsOpen reports
    // and which callers check before anything else.
    ZipArchive(const std::string& path, const SheetLimits& limits) : limits_(limits) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    }
    // The archive is opened read-only, so it is discarded rather than closed.
    ~ZipArchive() {
        if (zip_)
            zip_discard(zip_);
    }
    // The object owns the zip handle, so a copy would discard it twice.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool IsOpen() const { return zip_ != nullptr; }
    zip_t* get() const { return zip_; }

    // The index of the part, found without regard to case (some writers differ from the
    // names their relations give); -1 when missing.
    zip_int64_t Locate(const std::string& name) const {
        // The exact name is tried first so that a part whose name differs only in case from
        // another still resolves to the right one.
        zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
        if (index < 0)
            index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
        return index;
    }

    std::optional<std::string> ReadPart(const std::string& name, zip_uint64_t limit) const;

    const SheetLimits& limits() const { return limits_; }
    // Counts bytes inflated from any part; false once they go beyond the bound of the archive.
    bool CountInflated(std::uint64_t bytes) const {
        // The count is shared by every PartStream of this archive (hence mutable through the const
        // reference), so the archive bound covers the shared strings and the sheet together.
        inflated_ += bytes;
        return inflated_ <= limits_.archiveBytes;
    }

private:
    zip_t* zip_ = nullptr;
    SheetLimits limits_;
    mutable std::uint64_t inflated_ = 0;
};

// A part opened for reading in chunks. The bytes inflated are counted as they come, so a part
// that inflates beyond the bounds is cut off there (overBound() names the bound), whatever size
// the archive announces for it.
class PartStream {
public:
    // An index of -1 (a missing part) leaves file_ null and size 0. size_ is the size the archive
    // announces, or 0 when it gives none; ReadMore checks bounds on the bytes actually inflated.
    PartStream(const ZipArchive& archive, zip_int64_t index) : archive_(archive) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (index >= 0 && zip_stat_index(archive.get(), index, 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE))
            size_ = st.size;
        if (index >= 0)
            file_ = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0);
    }
    // The file handle belongs to this stream and must be closed before the archive is discarded.
    ~PartStream() {
        if (file_)
            zip_fclose(file_);
    }
    // Copying would close the same libzip file twice.
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    zip_uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    // The bound of the part or of the archive that the part went beyond; 0 while within them.
    std::uint64_t overBound() const { return overBound_; }

    // Appends up to `count` bytes; 0 at the end, on an error or beyond a bound.
    std::size_t ReadMore(std::string& into, std::size_t count) {
        // Once a bound is reached the stream stays stopped, so later calls read nothing more.
        if (!file_ || overBound_)
            return 0;
        const std::size_t old = into.size();
        // The string is grown to receive the read and then shrunk to the count zip_fread really
        // delivered.
        into.resize(old + count);
        zip_int64_t n = zip_fread(file_, into.data() + old, count);
        // A read error is kept in failed_ and otherwise treated like the end of the part.
        if (n < 0) {
            failed_ = true;
            n = 0;
        }
        into.resize(old + static_cast<std::size_t>(n));
        read_ += static_cast<std::uint64_t>(n);
        // The chunk is counted against the archive before the check, so the archive total includes
        // it even when it is refused.
        const bool archiveFits = archive_.CountInflated(static_cast<std::uint64_t>(n));
        // When both bounds are passed the part bound is the one named; the refused chunk is
        // removed from `into`, but chunks appended by earlier calls stay.
        if (read_ > archive_.limits().partBytes || !archiveFits) {
            overBound_ = read_ > archive_.limits().partBytes ? archive_.limits().partBytes
                                                             : archive_.limits().archiveBytes;
            into.resize(old);
            return 0;
        }
        return static_cast<std::size_t>(n);
    }

private:
    const ZipArchive& archive_;
    zip_file_t* file_ = nullptr;
    std::uint64_t read_ = 0;
    std::uint64_t overBound_ = 0;
    zip_uint64_t size_ = 0;
    bool failed_ = false;
};

// Refuses a missing part, an announced size over `limit`, inflated data that grows past `limit`
// whatever the announced size, a read error and a passed bound. The reserve is safe to size by the
// announced size because it was checked against `limit` first.
std::optional<std::string> ZipArchive::ReadPart(const std::string& name, zip_uint64_t limit) const {
    PartStream stream(*this, Locate(name));
    if (!stream.IsOpen() || stream.size() > limit)
        return std::nullopt;
    std::string data;
    data.reserve(stream.size());
    while (stream.ReadMore(data, kChunk) > 0) {
        if (data.size() > limit)
            return std::nullopt;
    }
    if (stream.failed() || stream.overBound())
        return std::nullopt;
    return data;
}

// Declared ahead because its definition follows DecodeOoxmlEscapes further down.
void AppendOoxmlDecoded(std::string& out, std::string_view text);

// --- a streaming tag scanner --------------------------------------------------------------

std::string_view LocalName(std::string_view name) {
    // Drops a namespace prefix up to the first colon: "x:row" gives "row"; a name without a colon
    // is returned as it is.
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == ':')
            return name.substr(i + 1);
    return name;
}

// The four whitespace characters XML allows between tokens.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Resolves the five named XML entities and decimal or hexadecimal character references, appending
// the result to `out`.
void AppendUnescaped(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            return;
        }
        out.append(text.substr(pos, amp - pos));
        std::size_t semi = text.find(';', amp);
        // An '&' with no ';' or with its ';' more than 12 bytes away is kept as a literal '&' and
        // the scan resumes just after it, so "a & b" passes through unchanged.
        if (semi == std::string_view::npos || semi - amp > 12) {
            out.push_back('&');
            pos = amp + 1;
            continue;
        }
        std::string_view entity = text.substr(amp + 1, semi - amp - 1);
        char32_t cp = 0;
        bool known = true;
        if (entity == "lt")
            cp = '<';
        else if (entity == "gt")
            cp = '>';
        else if (entity == "amp")
            cp = '&';
        else if (entity == "quot")
            cp = '"';
        else if (entity == "apos")
            cp = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            // "&#x41;" and "&#65;" both give 65; the reference counts only when every digit is
            // parsed and the value is a code point outside the surrogate range.
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            auto r =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            known = r.ec == std::errc() && r.ptr == digits.data() + digits.size() &&
                    value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
            cp = value;
        } else {
            known = false;
        }
        // An unknown entity such as "&nbsp;" is copied with its '&' and ';' intact.
        if (!known) {
            out.append(text.substr(amp, semi - amp + 1));
            pos = semi + 1;
            continue;
        }
        text::AppendUtf8(out, cp);
        pos = semi + 1;
    }
}

// Keeps a buffer whose bytes before pos_ are consumed; each Fill drops them, so the views in a
// token stay valid only until the next call to Next.
class XmlScanner {
public:
    enum class Kind { kStart, kEnd, kText, kEndOfInput };
    struct Token {
        Kind kind = Kind::kEndOfInput;
        std::string_view name;   // local name of a tag
        std::string_view attrs;  // the attribute text of a start tag
        bool selfClosing = false;
        std::string_view text;  // raw text (entities unresolved unless cdata)
        bool cdata = false;
    };

    // `markupLimit`: the most bytes of one tag or text held at once.
    XmlScanner(PartStream& in, std::size_t markupLimit) : in_(in), markupLimit_(markupLimit) {}

    // The views of the token stay valid until the next call.
    Token Next();
    // The bytes of the part passed so far (dropped plus consumed in the buffer), used as the
    // progress position.
    std::uint64_t consumed() const { return dropped_ + pos_; }
    // A tag or a text went beyond the bound; the input ended there.
    bool markupTooLong() const { return markupTooLong_; }

private:
    // Makes more input available; false when there is none.
    bool Fill() {
        // The consumed prefix is dropped first, so what remains is only the unfinished tag or
        // text; if that alone is already over the limit the input is ended with markupTooLong set.
        if (eof_)
            return false;
        if (pos_ > 0) {
            buf_.erase(0, pos_);
            dropped_ += pos_;
            pos_ = 0;
        }
        // The check comes before reading, so one piece of markup can hold up to markupLimit_ plus
        // one chunk.
        if (buf_.size() > markupLimit_) {
            markupTooLong_ = eof_ = true;
            return false;
        }
        if (in_.ReadMore(buf_, kChunk) == 0)
            eof_ = true;
        return !eof_;
    }
    // Finds the next '<', reading more input as needed.
    std::size_t FindLessThan() {
        // Offsets are relative to pos_, so they stay right when Fill moves the unread bytes to the
        // start of the buffer; `from` keeps bytes already searched from being searched again.
        std::size_t from = 0;
        for (;;) {
            const void* at = std::memchr(buf_.data() + pos_ + from, '<', buf_.size() - pos_ - from);
            if (at)
                return static_cast<const char*>(at) - (buf_.data() + pos_);
            from = buf_.size() - pos_;
            if (!Fill())
                return std::string::npos;
        }
    }
    // Finds `what` at or after `from`, reading more input as needed.
    std::size_t FindAhead(std::string_view what, std::size_t from) {
        // Returns an offset relative to pos_, like FindLessThan; the whole unread part from `from`
        // is searched again after each Fill.
        for (;;) {
            std::size_t at = buf_.find(what, pos_ + from);
            if (at != std::string::npos)
                return at - pos_;
            if (!Fill())
                return std::string::npos;
        }
    }
    // The end of a start or end tag ('>' outside quoted attribute values).
    std::size_t FindTagEnd() {
        // Starts after the '<' and keeps `i` and the quote state across Fills, so in <c r="A1"
        // t='s'> no '>' inside quotes ends the tag; the table lets the loop pass over ordinary
        // bytes with one lookup each.
        std::size_t i = 1;
        char quote = 0;
        for (;;) {
            const char* data = buf_.data() + pos_;
            const std::size_t size = buf_.size() - pos_;
            for (; i < size; ++i) {
                const char c = data[i];
                if (!kTagByte[static_cast<unsigned char>(c)])
                    continue;
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    return i;
                }
            }
            if (!Fill())
                return std::string::npos;
        }
    }

    // True only for the three bytes FindTagEnd acts on.
    static constexpr auto kTagByte = [] {
        std::array<bool, 256> table{};
        table['"'] = table['\''] = table['>'] = true;
        return table;
    }();

    PartStream& in_;
    std::size_t markupLimit_;
    bool markupTooLong_ = false;
    std::string buf_;
    std::size_t pos_ = 0;
    std::uint64_t dropped_ = 0;
    bool eof_ = false;
};

// Loops because comments, declarations and processing instructions are passed over without a
// token; an end of input or unfinished markup returns the default token, kEndOfInput.
XmlScanner::Token XmlScanner::Next() {
    Token token;
    for (;;) {
        if (pos_ >= buf_.size() && !Fill())
            return token;
        // Text runs up to the next '<', or to the end of the input when none follows.
        if (buf_[pos_] != '<') {
            std::size_t lt = FindLessThan();
            if (markupTooLong_)
                return token;  // a text cut off at the bound is no text of the part
            std::size_t length = lt == std::string::npos ? buf_.size() - pos_ : lt;
            token.kind = Kind::kText;
            token.text = std::string_view(buf_).substr(pos_, length);
            pos_ += length;
            return token;
        }
        // Make sure a few characters after '<' are there to tell the kind of markup.
        while (buf_.size() - pos_ < 9 && Fill()) {
        }
        std::string_view head = std::string_view(buf_).substr(pos_);
        // '<!' and '<?' start markup that is not an element: comments, CDATA, declarations and
        // processing instructions.
        const bool special = head.size() > 1 && (head[1] == '!' || head[1] == '?');
        // Searching from offset 4 keeps the dashes of "<!--" from closing the comment, so "<!-->"
        // is not taken as a whole comment.
        if (special && head.starts_with("<!--")) {
            std::size_t end = FindAhead("-->", 4);
            if (end == std::string::npos)
                return token;
            pos_ += end + 3;
            continue;
        }
        // The content starts 9 bytes in, after "<![CDATA["; it is returned raw with cdata set so
        // that callers resolve no entities in it.
        if (special && head.starts_with("<![CDATA[")) {
            std::size_t end = FindAhead("]]>", 9);
            if (end == std::string::npos)
                return token;
            token.kind = Kind::kText;
            token.cdata = true;
            token.text = std::string_view(buf_).substr(pos_ + 9, end - 9);
            pos_ += end + 3;
            return token;
        }
        // Any other '<!' or '<?' markup is passed over up to its first '>'.
        if (special) {
            std::size_t end = FindAhead(">", 2);
            if (end == std::string::npos)
                return token;
            pos_ += end + 1;
            continue;
        }
        std::size_t end = FindTagEnd();
        if (end == std::string::npos)
            return token;
        // The text between '<' and '>'; a leading '/' marks an end tag and a trailing '/' a
        // self-closing start tag.
        std::string_view tag = std::string_view(buf_).substr(pos_ + 1, end - 1);
        pos_ += end + 1;
        if (!tag.empty() && tag[0] == '/') {
            token.kind = Kind::kEnd;
            tag.remove_prefix(1);
        } else {
            token.kind = Kind::kStart;
            if (!tag.empty() && tag.back() == '/') {
                token.selfClosing = true;
                tag.remove_suffix(1);
            }
        }
        // The name runs to the first whitespace and loses its prefix; the rest, leading whitespace
        // included, is the attribute text.
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !IsXmlSpace(tag[nameEnd]))
            ++nameEnd;
        token.name = LocalName(tag.substr(0, nameEnd));
        if (nameEnd < tag.size())
            token.attrs = tag.substr(nameEnd);
        return token;
    }
}

// Calls `take(localName, rawValue)` for each attribute of a start tag, until it returns false.
template <typename Take>
void ForEachAttribute(std::string_view attrs, Take take) {
    // The name is the text before '=', trimmed of whitespace, and the value lies between matching
    // quotes, entities unresolved: ` r="A1" s = '3'` gives ("r", "A1") and ("s", "3"). Parsing
    // stops at the first attribute with no '=' or no closing quote.
    std::size_t pos = 0;
    while (pos < attrs.size()) {
        while (pos < attrs.size() && IsXmlSpace(attrs[pos]))
            ++pos;
        std::size_t eq = attrs.find('=', pos);
        if (eq == std::string_view::npos)
            return;
        std::string_view name = attrs.substr(pos, eq - pos);
        while (!name.empty() && IsXmlSpace(name.back()))
            name.remove_suffix(1);
        std::size_t open = eq + 1;
        // Any bytes between '=' and the opening quote are passed over.
        while (open < attrs.size() && attrs[open] != '"' && attrs[open] != '\'')
            ++open;
        if (open >= attrs.size())
            return;
        std::size_t close = attrs.find(attrs[open], open + 1);
        if (close == std::string_view::npos)
            return;
        if (!take(LocalName(name), attrs.substr(open + 1, close - open - 1)))
            return;
        pos = close + 1;
    }
}

// A raw attribute value with its entities resolved; `scratch` holds it when that takes a copy.
std::string_view AttributeValue(std::string_view raw, std::string& scratch) {
    // Without an '&' the raw view is returned with no copy; otherwise `scratch` is overwritten, so
    // a view returned earlier with the same scratch no longer holds its value.
    if (raw.find('&') == std::string_view::npos)
        return raw;
    scratch.clear();
    AppendUnescaped(scratch, raw);
    return scratch;
}

// --- workbook structure -------------------------------------------------------------------

std::string_view NodeLocalName(const pugi::xml_node& node) {
    // Compares without the prefix, so "x:workbook" matches "workbook".
    return LocalName(node.name());
}

// The first child with that local name, or an empty node; pugixml's empty node has no children, so
// calls chained on a missing element find nothing rather than fail.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node child : parent.children())
        if (NodeLocalName(child) == local)
            return child;
    return {};
}

// The first attribute with that local name, so "r:id" matches "id"; an empty attribute gives an
// empty value and the default of as_int.
pugi::xml_attribute AttributeOf(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_attribute a : node.attributes())
        if (LocalName(a.name()) == local)
            return a;
    return {};
}

// "xl/workbook.xml" gives "xl"; a name without a slash gives the archive root "".
std::string FolderOf(const std::string& part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// A relation target resolved against the folder of the part that names it.
std::string ResolveTarget(const std::string& folder, std::string_view target) {
    std::vector<std::string> segments;
    std::string joined = target.starts_with('/')
                             ? std::string(target.substr(1))
                             : (folder.empty() ? "" : folder + "/") + std::string(target);
    std::size_t pos = 0;
    // The bound is inclusive so that the last segment, which has no slash after it, is also taken.
    while (pos <= joined.size()) {
        std::size_t slash = joined.find('/', pos);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string segment = joined.substr(pos, slash - pos);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments)
        out += (out.empty() ? "" : "/") + s;
    return out;
}

struct Relation {
    std::string type;  // last segment of the type URI: "officeDocument", "worksheet", ...
    std::string target;
};

// The relations of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels", and those of the root ""
// in "_rels/.rels". A missing or unparsable part gives an empty map; external targets are left
// out, and a repeated Id keeps the last entry.
std::unordered_map<std::string, Relation> ReadRelations(const ZipArchive& zip,
                                                        const std::string& part) {
    std::unordered_map<std::string, Relation> relations;
    const std::string folder = FolderOf(part);
    const std::size_t slash = part.rfind('/');
    const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
    const std::string relsPart = (folder.empty() ? "" : folder + "/") + "_rels/" + name + ".rels";
    auto data = zip.ReadPart(relsPart, kSmallPartLimit);
    if (!data)
        return relations;
    pugi::xml_document doc;
    if (!doc.load_buffer(data->data(), data->size()))
        return relations;
    for (pugi::xml_node rel : Child(doc, "Relationships").children()) {
        if (NodeLocalName(rel) != "Relationship")
            continue;
        if (std::string_view(AttributeOf(rel, "TargetMode").value()) == "External")
            continue;
        std::string type = AttributeOf(rel, "Type").value();
        // Keeps what follows the last '/'; a type without a slash is kept whole, since npos + 1 is
        // 0.
        type = type.substr(type.rfind('/') + 1);
        relations[AttributeOf(rel, "Id").value()] =
            Relation{type, ResolveTarget(folder, AttributeOf(rel, "Target").value())};
    }
    return relations;
}

// The target of the first relation of that type in the map's order, which is unspecified when
// several share a type; an empty string when none has it.
std::string TargetOfType(const std::unordered_map<std::string, Relation>& relations,
                         std::string_view type) {
    for (const auto& [id, relation] : relations)
        if (relation.type == type)
            return relation.target;
    return {};
}

// The built-in number formats that show dates and times, as OOXML numbers them (27 to 36 and
// 50 to 58 are the date forms of East Asian locales).
std::optional<SerialKind> KindOfBuiltInFormat(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) ||
        id == 57 || id == 58)
        return SerialKind::kDate;
    // The only built-in format here that shows both a date and a time.
    if (id == 22)
        return SerialKind::kDateTime;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 ||
        id == 56)
        return SerialKind::kTime;
    return std::nullopt;
}

// The kinds are indexed by a cell's s attribute, which is the position of its xf in cellXfs.
// Custom numFmt ids take precedence over the built-in table; a missing or unparsable styles part
// gives no kinds, so every number is shown as a plain number.
std::vector<std::optional<SerialKind>> ReadStyleKinds(const ZipArchive& zip,
                                                      const std::string& part) {
    std::vector<std::optional<SerialKind>> kinds;
    if (part.empty())
        return kinds;
    auto data = zip.ReadPart(part, kSmallPartLimit);
    if (!data)
        return kinds;
    pugi::xml_document doc;
    if (!doc.load_buffer(data->data(), data->size()))
        return kinds;
    pugi::xml_node sheet = Child(doc, "styleSheet");
    std::unordered_map<int, std::optional<SerialKind>> custom;
    for (pugi::xml_node format : Child(sheet, "numFmts").children())
        if (NodeLocalName(format) == "numFmt")
            custom[AttributeOf(format, "numFmtId").as_int(-1)] =
                SerialKindOfFormatCode(AttributeOf(format, "formatCode").value());
    for (pugi::xml_node xf : Child(sheet, "cellXfs").children()) {
        if (NodeLocalName(xf) != "xf")
            continue;
        // An xf without numFmtId uses format 0, which is no date or time.
        const int id = AttributeOf(xf, "numFmtId").as_int(0);
        auto it = custom.find(id);
        kinds.push_back(it != custom.end() ? it->second : KindOfBuiltInFormat(id));
    }
    return kinds;
}

// A result carrying only the damaged-workbook message.
WorkbookReadResult Damaged() {
    WorkbookReadResult result;
    result.message = "工作簿已损坏";
    return result;
}

// Why a part could not be read to its end: beyond a bound, or damaged; nullopt when it was.
std::optional<WorkbookReadResult> PartRefusal(const PartStream& stream, const XmlScanner& scanner,
                                              const SheetBudget& budget) {
    if (stream.overBound())
        return budget.TooMuchInflated(stream.overBound());
    if (scanner.markupTooLong())
        return budget.MarkupTooLong();
    if (stream.failed())
        return Damaged();
    return std::nullopt;
}

// The strings, each counted in the budget; the refusal when the part is damaged or goes beyond
// a bound.
std::optional<WorkbookReadResult> ReadSharedStrings(const ZipArchive& zip, const std::string& part,
                                                    std::vector<std::string>& strings,
                                                    SheetBudget& budget) {
    if (part.empty())
        return std::nullopt;
    zip_int64_t index = zip.Locate(part);
    if (index < 0)
        return std::nullopt;  // a workbook without strings may leave the part out
    PartStream stream(zip, index);
    if (!stream.IsOpen() || stream.size() > kSharedStringsLimit)
        return Damaged();
    XmlScanner scanner(stream, budget.limits().markupBytes);
    std::string current;
    bool inItem = false;
    bool inText = false;
    int phonetic = 0;  // inside <rPh>: the reading aid, not part of the text
    for (;;) {
        XmlScanner::Token t = scanner.Next();
        if (t.kind == XmlScanner::Kind::kEndOfInput)
            break;
        if (t.kind == XmlScanner::Kind::kStart) {
            if (t.name == "si") {
                current.clear();
                // A self-closing <si/> still adds an empty string, so the indices of later strings
                // stay aligned.
                inItem = !t.selfClosing;
                if (t.selfClosing) {
                    if (!budget.Hold(0))
                        return budget.TooMuchText();
                    strings.emplace_back();
                }
            } else if (t.name == "rPh" && !t.selfClosing) {
                ++phonetic;
            } else if (t.name == "t" && inItem && phonetic == 0 && !t.selfClosing) {
                inText = true;
            }
        } else if (t.kind == XmlScanner::Kind::kEnd) {
            if (t.name == "t") {
                inText = false;
            } else if (t.name == "rPh") {
                // Kept at zero or more, so a stray </rPh> does not hide the text of later items.
                phonetic = std::max(0, phonetic - 1);
            } else if (t.name == "si" && inItem) {
                // Entities are resolved while runs are collected; the "_xHHHH_" escapes are
                // decoded once the whole item is complete.
                strings.push_back(DecodeOoxmlEscapes(current));
                inItem = false;
                if (!budget.Hold(strings.back().size()))
                    return budget.TooMuchText();
            }
        } else if (inText) {
            if (t.cdata)
                current.append(t.text);
            else
                AppendUnescaped(current, t.text);
            // One string of many runs may not grow past what the budget allows all of them.
            if (current.size() > budget.limits().textBytes)
                return budget.TooMuchText();
        }
    }
    return PartRefusal(stream, scanner, budget);
}

// "BC12" -> column 54 (0-based); -1 when the reference starts with no letter.
int ColumnOfReference(std::string_view ref) {
    int column = 0;
    std::size_t i = 0;
    for (; i < ref.size(); ++i) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
        if (column > 1 << 20)
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

// Non-digits are passed over before the number: "BC12" gives 11; a reference with no digits, or
// row "0", gives -1.
std::int64_t RowOfReference(std::string_view ref) {
    std::size_t i = 0;
    while (i < ref.size() && !(ref[i] >= '0' && ref[i] <= '9'))
        ++i;
    std::int64_t row = 0;
    auto r = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    return r.ec == std::errc() ? row - 1 : -1;
}

// Holds references, so the strings and kinds must outlive it, as they do in ReadXlsxFirstSheet.
struct SheetContext {
    const std::vector<std::string>& strings;
    const std::vector<std::optional<SerialKind>>& kinds;
    bool date1904;
};

// Puts the text of the cell into `out` (whose memory is used again from row to row).
void CellText(const SheetContext& context, std::string_view type, int style,
              const std::string& value, const std::string& inlineText, std::string& out) {
    out.clear();
    if (type == "s") {
        std::size_t index = 0;
        auto r = std::from_chars(value.data(), value.data() + value.size(), index);
        if (r.ec == std::errc() && index < context.strings.size())
            out.assign(context.strings[index]);
        return;
    }
    if (type == "inlineStr") {
        AppendOoxmlDecoded(out, inlineText);
        return;
    }
    if (type == "str") {
        AppendOoxmlDecoded(out, value);
        return;
    }
    if (type == "b") {
        out.assign(value == "1" || value == "true" ? "TRUE" : "FALSE");
        return;
    }
    if (type == "e" || type == "d") {
        out.assign(value);
        return;
    }
    // A number, shown by its style.
    double number = 0;
    // from_chars reads no leading '+' or spaces, hence both are dropped; a value that still fails,
    // such as the empty one of a cell without <v>, is copied as it is.
    std::string_view digits = text::TrimLeadingCharsView(value, " ");
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (r.ec != std::errc())
        out.assign(value);
    else if (style >= 0 && static_cast<std::size_t>(style) < context.kinds.size() &&
             context.kinds[style])
        out.assign(SerialDateText(number, context.date1904, *context.kinds[style]));
    else
        out.assign(SheetNumberText(number));
}

// The size of the shared string a cell of type "s" refers to; 0 for none.
std::size_t SharedStringSize(const SheetContext& context, const std::string& value) {
    // Parses the index as CellText does, so the size checked is that of the string CellText will
    // copy.
    std::size_t index = 0;
    auto r = std::from_chars(value.data(), value.data() + value.size(), index);
    if (r.ec != std::errc() || index >= context.strings.size())
        return 0;
    return context.strings[index].size();
}

// The elements of a sheet that the reader looks at, told apart by a switch rather than by a
// chain of text comparisons for each of the millions of tags of a large sheet.
enum class SheetTag { kOther, kSheetData, kRow, kCell, kValue, kInline, kPhonetic, kText };

// Switching on the length first settles most names with one comparison; names not listed, such as
// "f", are kOther.
SheetTag TagOf(std::string_view name) {
    switch (name.size()) {
        case 1:
            return name[0] == 'c'   ? SheetTag::kCell
                   : name[0] == 'v' ? SheetTag::kValue
                   : name[0] == 't' ? SheetTag::kText
                                    : SheetTag::kOther;
        case 2:
            return name == "is" ? SheetTag::kInline : SheetTag::kOther;
        case 3:
            return name == "row"   ? SheetTag::kRow
                   : name == "rPh" ? SheetTag::kPhonetic
                                   : SheetTag::kOther;
        case 9:
            return name == "sheetData" ? SheetTag::kSheetData : SheetTag::kOther;
        default:
            return SheetTag::kOther;
    }
}

// Streams the sheet's rows to the callback.
WorkbookReadResult ReadSheetRows(const ZipArchive& zip, const std::string& part,
                                 const SheetContext& context, int columns,
                                 const SheetRowCallback& onRow, const ProgressCallback& progress,
                                 SheetBudget& budget) {
    // A missing sheet part gives a result that is not ok with a message; a stop from the callback
    // or the progress gives ok and stopped.
    WorkbookReadResult result;
    PartStream stream(zip, zip.Locate(part));
    if (!stream.IsOpen()) {
        result.message = "工作簿缺少工作表";
        return result;
    }
    XmlScanner scanner(stream, budget.limits().markupBytes);
    // The value of a cell as gathered (before its "_xHHHH_" escapes are turned back, which
    // shortens it seven times at the most) may be this long before its text is too long.
    const std::size_t rawCellLimit = budget.limits().cellBytes * 7;
    // One text per column read, indexed by the 0-based column.
    std::vector<std::string> cells;
    bool inData = false, inRow = false, inCell = false, inValue = false, inInline = false,
         inText = false;
    int phonetic = 0;
    // rowIndex is -1 before any row; nextRow is the index a <row> without a usable r attribute
    // gets.
    std::int64_t rowIndex = -1, nextRow = 0;
    int column = -1;
    int style = -1;
    std::string type, value, inlineText, scratch;
    for (;;) {
        XmlScanner::Token t = scanner.Next();
        if (t.kind == XmlScanner::Kind::kEndOfInput)
            break;
        const SheetTag tag = t.kind == XmlScanner::Kind::kText ? SheetTag::kOther : TagOf(t.name);
        if (t.kind == XmlScanner::Kind::kStart) {
            // Everything before <sheetData> is passed over.
            if (tag == SheetTag::kSheetData) {
                inData = !t.selfClosing;
            } else if (!inData) {
                continue;
            } else if (tag == SheetTag::kRow) {
                rowIndex = -1;
                ForEachAttribute(t.attrs, [&](std::string_view name, std::string_view raw) {
                    if (name != "r")
                        return true;
                    // Only the first r attribute is read; the lambda returns false to end the
                    // attribute scan there.
                    rowIndex = RowOfReference(AttributeValue(raw, scratch));
                    return false;
                });
                // After r="3" (index 2) a row without r gets index 3; rows the file leaves out are
                // never reported, and onRow's index shows the gap.
                if (rowIndex < 0)
                    rowIndex = nextRow;
                nextRow = rowIndex + 1;
                // The cells keep their memory from row to row (the callback may take a text).
                cells.resize(columns);
                for (std::string& cell : cells)
                    cell.clear();
                column = -1;
                // A self-closing <row/> gives no end tag, so it never reaches TakeRow or onRow.
                inRow = !t.selfClosing;
            } else if (tag == SheetTag::kCell && inRow) {
                int refColumn = -1;
                style = -1;
                type = "n";
                // Only one-letter attribute names count: r, s and t.
                ForEachAttribute(t.attrs, [&](std::string_view name, std::string_view raw) {
                    if (name.size() != 1)
                        return true;
                    const std::string_view v = AttributeValue(raw, scratch);
                    if (name[0] == 'r') {
                        refColumn = ColumnOfReference(v);
                    } else if (name[0] == 's') {
                        // As atoi read it: leading blanks and a sign allowed, 0 when no number.
                        std::string_view digits = v;
                        while (!digits.empty() && IsXmlSpace(digits.front()))
                            digits.remove_prefix(1);
                        if (!digits.empty() && digits.front() == '+')
                            digits.remove_prefix(1);
                        // A missing s leaves -1; an s with no number gives 0.
                        style = 0;
                        std::from_chars(digits.data(), digits.data() + digits.size(), style);
                    } else if (name[0] == 't') {
                        type.assign(v);
                    }
                    return true;
                });
                // A cell without r follows the previous one: after r="C5" it gets column D (3);
                // the first such cell of a row gets column 0.
                column = refColumn >= 0 ? refColumn : column + 1;
                value.clear();
                inlineText.clear();
                inCell = !t.selfClosing;
            } else if (tag == SheetTag::kValue && inCell) {
                inValue = !t.selfClosing;
            } else if (tag == SheetTag::kInline && inCell) {
                inInline = !t.selfClosing;
            } else if (tag == SheetTag::kPhonetic && !t.selfClosing) {
                ++phonetic;
            } else if (tag == SheetTag::kText && inInline && phonetic == 0) {
                inText = !t.selfClosing;
            }
        } else if (t.kind == XmlScanner::Kind::kEnd) {
            if (tag == SheetTag::kValue) {
                inValue = false;
            } else if (tag == SheetTag::kText) {
                inText = false;
            } else if (tag == SheetTag::kPhonetic) {
                phonetic = std::max(0, phonetic - 1);
            } else if (tag == SheetTag::kInline) {
                inInline = false;
            } else if (tag == SheetTag::kCell && inCell) {
                // Cells outside the columns read leave no text; a later cell with the same column
                // overwrites an earlier one.
                if (column >= 0 && column < columns) {
                    // A shared string is copied into every cell that refers to it: a long one
                    // is refused before it is copied.
                    if (type == "s" && !budget.CellFits(SharedStringSize(context, value)))
                        return budget.CellTooLong(static_cast<std::uint64_t>(rowIndex));
                    CellText(context, type, style, value, inlineText, cells[column]);
                }
                inCell = false;
            } else if (tag == SheetTag::kRow && inRow) {
                inRow = false;
                if (auto refused = budget.TakeRow(static_cast<std::uint64_t>(rowIndex), cells))
                    return *refused;
                if (!ReportProgress(progress, scanner.consumed(), stream.size()) ||
                    !onRow(static_cast<std::uint32_t>(rowIndex), cells)) {
                    result.ok = true;
                    result.stopped = true;
                    return result;
                }
            } else if (tag == SheetTag::kSheetData) {
                break;  // nothing after the cells concerns us
            }
        } else if ((inValue || inText) && column >= 0 && column < columns) {
            // Only the cells of the columns read keep their text.
            std::string& target = inValue ? value : inlineText;
            if (t.cdata)
                target.append(t.text);
            else
                AppendUnescaped(target, t.text);
            // Refused on the raw length, before the escapes are decoded.
            if (target.size() > rawCellLimit)
                return budget.CellTooLong(static_cast<std::uint64_t>(rowIndex));
        }
    }
    // A stream ended by a bound, an overlong tag or a read error is refused even when rows have
    // already reached the callback.
    if (auto refused = PartRefusal(stream, scanner, budget))
        return *refused;
    // Reports the whole part as read; the return value is not used.
    ReportProgress(progress, stream.size(), stream.size());
    result.ok = true;
    return result;
}

}  // namespace

// Turns the "_xHHHH_" escapes of OOXML text into UTF-8.
std::string DecodeOoxmlEscapes(std::string_view text) {
    std::string out;
    AppendOoxmlDecoded(out, text);
    return out;
}

namespace {

// Text without "_x" is appended unchanged. "A_x000D_B" gives 'A', a carriage return and 'B';
// "_x00E9_" gives the two bytes C3 A9.
void AppendOoxmlDecoded(std::string& out, std::string_view text) {
    if (text.find("_x") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = text.find("_x", pos);
        // Fewer than seven bytes from "_x" to the end cannot hold an escape, so the rest is copied
        // as it is.
        if (at == std::string_view::npos || at + 7 > text.size()) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, at - pos));
        std::string_view hex = text.substr(at + 2, 4);
        unsigned value = 0;
        auto r = std::from_chars(hex.data(), hex.data() + 4, value, 16);
        // Not an escape: only the '_' is kept and the search resumes one byte later, so
        // "_x_x0041_" gives "_xA".
        if (r.ec != std::errc() || r.ptr != hex.data() + 4 || text[at + 6] != '_') {
            out.push_back('_');
            pos = at + 1;
            continue;
        }
        // The escapes stand for characters of the basic plane (controls, or "_" itself).
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (value >> 6)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0xD800 || value > 0xDFFF) {
            out.push_back(static_cast<char>(0xE0 | (value >> 12)));
            out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            out.append(text.substr(at, 7));
        }
        pos = at + 7;
    }
}

}  // namespace

// The workbook part comes from the root relations, else "xl/workbook.xml". Its first <sheet>
// element in document order is read, found through its r:id in the workbook relations; shared
// strings are read before the rows because cells of type "s" refer to them.
WorkbookReadResult ReadXlsxFirstSheet(const std::string& path, int columns,
                                      const SheetRowCallback& onRow,
                                      const ProgressCallback& progress, const SheetLimits& limits) {
    WorkbookReadResult result;
    ZipArchive zip(path, limits);
    if (!zip.IsOpen()) {
        result.message = "不是可以读取的 Excel 工作簿";
        return result;
    }
    // The empty name is the archive root, so this reads "_rels/.rels".
    auto root = ReadRelations(zip, "");
    std::string workbookPart = TargetOfType(root, "officeDocument");
    if (workbookPart.empty())
        workbookPart = "xl/workbook.xml";
    auto workbookData = zip.ReadPart(workbookPart, kSmallPartLimit);
    pugi::xml_document workbook;
    if (!workbookData || !workbook.load_buffer(workbookData->data(), workbookData->size())) {
        result.message = "不是可以读取的 Excel 工作簿";
        return result;
    }
    pugi::xml_node book = Child(workbook, "workbook");
    pugi::xml_attribute epoch = AttributeOf(Child(book, "workbookPr"), "date1904");
    // Only "1" or "true" select the 1904 date system; anything else keeps the 1900 one.
    const bool date1904 = epoch && (std::string_view(epoch.value()) == "1" ||
                                    std::string_view(epoch.value()) == "true");
    pugi::xml_node firstSheet;
    for (pugi::xml_node sheet : Child(book, "sheets").children())
        if (NodeLocalName(sheet) == "sheet") {
            firstSheet = sheet;
            break;
        }
    auto relations = ReadRelations(zip, workbookPart);
    // The local name "id" matches "r:id"; on an empty node the lookup finds nothing, and the check
    // below reports a missing sheet.
    auto sheetRelation = relations.find(AttributeOf(firstSheet, "id").value());
    if (!firstSheet || sheetRelation == relations.end()) {
        result.message = "工作簿缺少工作表";
        return result;
    }
    // The same budget is passed to the shared strings and then to the rows.
    SheetBudget budget(limits);
    std::vector<std::string> strings;
    if (auto refused =
            ReadSharedStrings(zip, TargetOfType(relations, "sharedStrings"), strings, budget))
        return *refused;
    // A missing styles relation gives an empty part name, and so no kinds.
    const std::vector<std::optional<SerialKind>> kinds =
        ReadStyleKinds(zip, TargetOfType(relations, "styles"));
    SheetContext context{strings, kinds, date1904};
    return ReadSheetRows(zip, sheetRelation->second.target, context, columns, onRow, progress,
                         budget);
}

}  // namespace kelvari::sheets
