/*
 * Splits text into lines and fields for separated text and CSV, writes CSV fields with quoting,
 * and adds or removes the apostrophe that keeps spreadsheets from running a cell as a formula.
 * NextLine and SplitFields hand out views into the caller's text, valid only as long as it is.
 * NextCsvRecord copies fields into strings because doubled quotes are collapsed, and falls back to
 * NextLine plus SplitFields when a quote never closes. FormulaGuard and UnguardedCell share
 * NeedsGuard, so a cell written after its guard reads back unchanged.
 */
#include "core/sheets/delimited_text.h"

namespace kelvari::sheets {

bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
    // A text ending in "\n" yields no empty last line: "a\n" gives one line.
    if (pos >= text.size())
        return false;
    std::size_t end = text.find('\n', pos);
    // next is taken before the "\r" is trimmed, so pos skips the whole break: "ab\r\ncd" gives
    // "ab" with pos 4.
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos)
        end = text.size();
    if (end > pos && text[end - 1] == '\r')
        --end;
    line = text.substr(pos, end - pos);
    pos = next;
    return true;
}

std::vector<std::string_view> SplitFields(std::string_view line, std::string_view separator) {
    std::vector<std::string_view> fields;
    // find with an empty separator matches at start every time, so the loop below would never end.
    if (separator.empty()) {
        fields.push_back(line);
        return fields;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t at = line.find(separator, start);
        if (at == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, at - start));
        // Adjacent separators give empty fields: "a,,b" split at "," gives "a", "", "b"; a
        // trailing separator gives a trailing empty field.
        start = at + separator.size();
    }
}

namespace {

// Reads a quoted field whose opening quote is at text[pos]; on success appends its text to
// `field` and returns the position after the closing quote, or npos when it never closes.
std::size_t ReadQuoted(std::string_view text, std::size_t pos, std::string& field) {
    ++pos;
    for (;;) {
        std::size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos)
            return std::string_view::npos;
        field.append(text.substr(pos, quote - pos));
        // A doubled quote stands for one quote and the field goes on: "a""b" reads as a"b.
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
            field.push_back('"');
            pos = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

bool AtLineEnd(std::string_view text, std::size_t pos) {
    // A lone '\r' inside the text is field content; only "\r\n", "\n" or a '\r' at the very end of
    // the text ends a record.
    return pos >= text.size() || text[pos] == '\n' ||
           (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ||
           (text[pos] == '\r' && pos + 1 == text.size());
}

}  // namespace

bool NextCsvRecord(std::string_view text, std::size_t& pos, std::vector<std::string>& fields,
                   std::string_view& raw) {
    fields.clear();
    if (pos >= text.size())
        return false;
    const std::size_t start = pos;
    std::size_t at = pos;
    for (;;) {
        std::string field;
        // Only a quote at the very start of a field opens quoting; a quote later in a field is
        // plain text.
        if (at < text.size() && text[at] == '"') {
            std::size_t after = ReadQuoted(text, at, field);
            if (after == std::string_view::npos) {
                // Not a quoted field after all: read this line as plain fields.
                std::size_t lineEnd = start;
                std::string_view line;
                NextLine(text, lineEnd, line);
                fields.clear();
                for (std::string_view f : SplitFields(line, ","))
                    fields.emplace_back(f);
                raw = line;
                pos = lineEnd;
                return true;
            }
            at = after;
            // Text between the closing quote and the next comma belongs to the field.
            while (at < text.size() && text[at] != ',' && !AtLineEnd(text, at))
                field.push_back(text[at++]);
        } else {
            while (at < text.size() && text[at] != ',' && !AtLineEnd(text, at))
                field.push_back(text[at++]);
        }
        fields.push_back(std::move(field));
        if (at < text.size() && text[at] == ',') {
            ++at;
            continue;
        }
        break;
    }
    // raw spans every line break inside quoted fields, only not the record's final break.
    raw = text.substr(start, at - start);
    // Consumes "\r\n", "\n", or a '\r' that ends the text.
    if (at < text.size() && text[at] == '\r')
        ++at;
    if (at < text.size() && text[at] == '\n')
        ++at;
    pos = at;
    return true;
}

void AppendCsvField(std::string& out, std::string_view field) {
    // Example: say "hi" is written as "say ""hi""".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

namespace {

bool StartsFormula(std::string_view cell) {
    return !cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@');
}

// A cell writing guards: a formula start, or apostrophes before one.
bool NeedsGuard(std::string_view cell) {
    // An all-apostrophe or empty cell needs no guard. "'=A1" needs one, is written "''=A1", and
    // UnguardedCell strips one apostrophe to give "'=A1" back.
    const std::size_t quotes = cell.find_first_not_of('\'');
    return quotes != std::string_view::npos && StartsFormula(cell.substr(quotes));
}

}  // namespace

std::string_view FormulaGuard(std::string_view cell) {
    return NeedsGuard(cell) ? std::string_view("'") : std::string_view();
}

std::string_view UnguardedCell(std::string_view field) {
    // A typed "'abc" stays as it is, since "abc" needs no guard and writing added nothing.
    if (field.size() >= 2 && field[0] == '\'' && NeedsGuard(field.substr(1)))
        return field.substr(1);
    return field;
}

}  // namespace kelvari::sheets
