// kelvari-cli check and split-address: the address recognition of the order table, run over a
// file of lines.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "cli/line_input.h"
#include "cli/row_output.h"
#include "core/address/address_recognition.h"
#include "core/address/contact_validation.h"

namespace kelvari::cli {

// Text printed for `check --help`. Its code table documents the integers RunCheck prints by
// casting check.code, so a change to the numbering of those codes changes the output but not this
// text.
const std::string_view kCheckHelp =
    R"(Usage: kelvari-cli check [FILE|-] [--json]

Recognises receiver lines, one receiver per line, such as
  张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000
exactly as the order table checks its 收货信息 column: the phone number, the postcode, the
name and the address, which must split into province, city, district and street and is
printed in that normalised form. The fields may come in any order, apart by commas (also
full-width), semicolons, 、, |, blanks, tabs or field labels; full-width characters are read
as their ASCII forms. Accepted, for example:
  +86 136-9876-5432 王芳 浙江省杭州市西湖区文三路90号
  收货人：赵六 电话：13712345678 地址：北京市朝阳区建国路88号
  收货人: 张三 手机号码: 138 1234 5678 所在地区: 浙江省 杭州市 西湖区 详细地址: 文三路90号
  冯二【13812345678】广东省深圳市福田区联合广场(B座)
  浙江省杭州市西湖区文三路90号 刘洋 15912345678
The phone is the first mobile number (a country code +86, 0086, (+86) or 86- before it is
dropped; blanks, dashes or dots between the digits are taken out), else the first landline:
(0571)88886666, 0571 88886666 and 0571-88886666转123 are printed 0571-88886666 and
0571-88886666-123. Beside a mobile number further numbers of eight or more digits are
dropped. The postcode is the value after 邮编 or 邮政编码, else the first run of exactly six
digits; "000000" when there is none. A field label (收货人, 姓名, 联系人, 手机号码, 电话,
联系方式, 地址, 所在地区, 详细地址, ...) names the text after it, and address texts are joined;
brackets around a text are taken off. Without labels the name is the shorter of the first two
texts that remain; a single text is split into name and address when its last or first word,
set apart by blanks (not by a comma), is a person's name and the rest an address; else it is
taken for the address when longer than ten Chinese characters, for the name when shorter. A
name with digits, brackets, field labels or other signs in it is refused. Addresses are read
as split-address reads them: zones (高新区, 北戴河新区) and former county names (下城区) are
kept as written, and an address that names no place gets the places it may mean in the
message (收货信息中未找到区县：可能是北戴河区).

Input is FILE, or standard input when FILE is "-" or missing. It may be UTF-8 (with or
without a byte-order mark) or GB18030/GBK; blank lines are skipped but counted.

Output, one row per input line, tab-separated UTF-8 (tabs inside a field become blanks):
  line number, code, name, phone, address, postcode, message
The message is empty for a line that passed, else for example 收货信息中未找到联系电话, with
the reason after "：" where the code alone does not say it, for example
收货信息中未找到联系人：联系人“周八 (先生)”含有数字或符号.
Codes: 0 passed, 1 no province, 2 no city, 3 no district, 4 nothing after the district,
5 no phone number, 6 no name, 7 no address.

Options:
  --json      one JSON object per line instead, with the keys
              line, code, name, phone, address, zip, message, district_today (today's
              name of a former district kept as written, else ""), suggestions (for an
              address that does not split the nearest places, each {"choice", "address"})
  -h, --help  show this text

Exit status: 0 when every line passed, 1 when some line failed, 2 for a usage or file error.
)";

// Text printed for `split-address --help`. Its codes 0 to 4 are the integers RunSplitAddress
// prints by casting split.code, and only kSuccess counts a line as split there.
const std::string_view kSplitAddressHelp =
    R"(Usage: kelvari-cli split-address [FILE|-] [--json]

Splits postal addresses, one per line, such as
  广东省深圳市福田区联合广场B座
into province, city, district and street, read against the built-in table of China's
administrative divisions. Full names and short forms are known (广东, 深圳, 福田, 恩施州); a
province or city left out is taken from the rest where that names it unambiguously (深圳市福田区,
广东省福田区); divisions that do not belong together are refused. Every part gets its official
name (浙江 becomes 浙江省, 广西 becomes 广西壮族自治区); 北京, 上海, 天津 and 重庆 are their own
city; a city without districts (东莞市, 济源市) has the town written after it as its district, or
itself. The street is what follows the last division.

Input is FILE, or standard input when FILE is "-" or missing. It may be UTF-8 (with or
without a byte-order mark) or GB18030/GBK; blank lines are skipped but counted.

Zones are known in full and as people shorten them after their city (合肥市高新区, 苏州市工业园区,
秦皇岛市北戴河新区; 郑州市郑东新区 by the words zones are named with) and kept as written; so
are former county names (杭州市下城区), with today's name beside them. A name is taken whole:
北戴河新区 is never 北戴河区. The street is everything after the last division, as written.

Output, one row per input line, tab-separated UTF-8 (tabs inside a field become blanks):
  line number, code, province, city, district, street
A failed line shows the parts found before the missing one.
Codes: 0 split, 1 no province, 2 no city, 3 no district, 4 nothing after the district.

Options:
  --json      one JSON object per line instead, with the keys
              line, code, province, city, district, street, district_today (today's name
              of a former district, else ""), suggestions (for a failed line the nearest
              places, each {"choice", "address"}: what is offered and the address with it)
  -h, --help  show this text

Exit status: 0 when every line split, 1 when some line failed, 2 for a usage or file error.
)";

namespace {

// ordered_json keeps keys in insertion order, so "choice" always comes before "address" in each
// object, and the objects keep the order of the list.
nlohmann::ordered_json SuggestionsJson(const std::vector<parcel::AddressSuggestion>& suggestions) {
    // Starting from an explicit array makes an empty list print as [] rather than null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const parcel::AddressSuggestion& s : suggestions)
        out.push_back({{"choice", s.choice}, {"address", s.address}});
    return out;
}

// Prints the message and a hint to run `kelvari-cli COMMAND --help`, then returns kExitUsage, so
// callers can return its result as the exit status.
int Usage(std::string_view command, std::string_view message) {
    std::cerr << kProgram << ' ' << command << ": " << message << "\nTry '" << kProgram << ' '
              << command << " --help'.\n";
    return kExitUsage;
}

int Finish(std::string_view command, bool allPassed) {
    // Flush before testing the stream: rows still in the buffer can fail to write, and without the
    // flush a failed write could go unseen while the command reports success.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << kProgram << ' ' << command << ": cannot write the output\n";
        // A failed write gives status 2 even when every line passed its check.
        return kExitUsage;
    }
    return allPassed ? kExitOk : kExitFailed;
}

// Parses the arguments and reads the input; nothing when the command ends here (help shown or
// a usage error), with the exit status in `status`.
std::optional<std::vector<InputLine>> Prepare(std::string_view command, std::string_view help,
                                              std::span<const std::string_view> args,
                                              LineCommandArgs& parsed, int& status) {
    // Parse errors are handled before --help, so help is never shown for arguments that fail to
    // parse.
    if (std::optional<std::string> error = ParseLineCommandArgs(args, parsed)) {
        status = Usage(command, *error);
        return std::nullopt;
    }
    // Help goes to stdout and ends the command with status 0 before any input is read.
    if (parsed.help) {
        std::cout << help;
        status = kExitOk;
        return std::nullopt;
    }
    std::string error;
    std::optional<std::vector<InputLine>> lines = ReadInputLines(parsed.file, error);
    // On a read failure the empty optional is still returned below, so the caller stops and
    // returns the status set here.
    if (!lines) {
        std::cerr << kProgram << ' ' << command << ": " << error << '\n';
        status = kExitUsage;
    }
    // On success `status` is left at the caller's value.
    return lines;
}

}  // namespace

// Checks each input line as a receiver and writes one row per line; a failed line does not stop
// the loop, so every line gets its row.
int RunCheck(std::span<const std::string_view> args) {
    LineCommandArgs parsed;
    // Read only when Prepare returns nothing, and each of those paths sets it.
    int status = kExitOk;
    const std::optional<std::vector<InputLine>> lines =
        Prepare("check", kCheckHelp, args, parsed, status);
    if (!lines)
        return status;

    bool allPassed = true;
    for (const InputLine& line : *lines) {
        // The same check that RowCheck in import_mapping.cpp applies to the receiver column.
        const parcel::ContactCellCheck check =
            parcel::ValidateContactCell(line.text, parcel::kReceiverColumnTitle);
        const parcel::Receiver& r = check.receiver;
        // Cleared by the first invalid line and never set again.
        allPassed = allPassed && check.valid;
        const std::string& message = check.status;
        // Printed as the enum's integer value, in both output forms.
        const int code = static_cast<int>(check.code);
        // The JSON names the postcode "zip" and adds district_today and suggestions, which the TSV
        // row leaves out.
        if (parsed.json) {
            WriteJsonLine(std::cout, nlohmann::ordered_json{
                                         {"line", line.number},
                                         {"code", code},
                                         {"name", r.name},
                                         {"phone", r.phone},
                                         {"address", r.address},
                                         {"zip", r.zip},
                                         {"message", message},
                                         {"district_today", check.districtToday},
                                         {"suggestions", SuggestionsJson(check.suggestions)}});
        } else {
            // line.number is printed as ReadInputLines gives it, not counted here, so rows keep
            // the numbering of the input.
            WriteTsvRow(std::cout, {std::to_string(line.number), std::to_string(code), r.name,
                                    r.phone, r.address, r.zip, message});
        }
    }
    // 0 when every line passed, 1 when some line failed, 2 when the output could not be written.
    return Finish("check", allPassed);
}

// Follows the same flow as RunCheck, but each line is read as a bare address and passes only when
// its code is kSuccess.
int RunSplitAddress(std::span<const std::string_view> args) {
    LineCommandArgs parsed;
    int status = kExitOk;
    const std::optional<std::vector<InputLine>> lines =
        Prepare("split-address", kSplitAddressHelp, args, parsed, status);
    if (!lines)
        return status;

    bool allPassed = true;
    for (const InputLine& line : *lines) {
        const parcel::AddressSplit split = parcel::SplitAddress(line.text);
        const parcel::AddressParts& p = split.parts;
        // Success is judged by the code alone; the parts are printed as they stand either way.
        allPassed = allPassed && split.code == parcel::RecognitionCode::kSuccess;
        const int code = static_cast<int>(split.code);
        if (parsed.json) {
            WriteJsonLine(std::cout, nlohmann::ordered_json{
                                         {"line", line.number},
                                         {"code", code},
                                         {"province", p.province},
                                         {"city", p.city},
                                         {"district", p.district},
                                         {"street", p.street},
                                         {"district_today", split.districtToday},
                                         {"suggestions", SuggestionsJson(split.suggestions)}});
        } else {
            // The TSV row has no district_today or suggestions; they appear only with --json.
            WriteTsvRow(std::cout, {std::to_string(line.number), std::to_string(code), p.province,
                                    p.city, p.district, p.street});
        }
    }
    return Finish("split-address", allPassed);
}

}  // namespace kelvari::cli
