// Receiver-line recognition over a batch the size of a large import: 100,000 receiver lines
// generated from the whole division table (every district, zone and former county name, and
// every town that stands in for a district, in turn) in the forms shop owners write addresses
// (full names with and without blanks, the province short or left out, the city short, the
// district short, the city left out before a county-level city, municipalities once or twice,
// zones in full or short), inside receiver lines as users type and paste them (commas, blanks,
// full-width commas or tabs; name first or last; with and without postcode and landline;
// full-width digits at times; country codes, grouped digits, bracketed area codes, field
// labels, brackets, semicolons, the name beside the address).
//
// It prints how many lines come back with exactly their name, phone, province, city, district
// and street, how many are refused and how many are accepted with anything else, for the
// recognition of the program and for the bare patterns of the first version (kept here only to
// compare on the same lines), and what the division table costs in memory and time to build.
// Then it times the whole check. `--corpus-out=FILE` writes the lines, one per line, and
// FILE.expected their expected name, phone and address as JSON lines, so that another build's
// `kelvari-cli check --json` can be held against the same corpus.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/address/address_recognition.h"
#include "core/address/division_table.h"
#include "core/text/encoding.h"
#include "core/text/replace.h"
#include "core/text/trim.h"
#include "core/text/width.h"

namespace {

using kelvari::parcel::AddressParts;
using kelvari::parcel::AddressSplit;
using kelvari::parcel::Division;
using kelvari::parcel::DivisionLevel;
using kelvari::parcel::DivisionName;
using kelvari::parcel::DivisionTable;
using kelvari::parcel::ParseReceiverLine;
using kelvari::parcel::RecognitionCode;

// ---- The first version's split: the bare patterns, province first, greedy runs. ----

struct Patterns {
    RE2 province{
        "(北京|天津|上海|重庆|河北|山西|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|"
        "湖南|广东|海南|四川|贵州|云南|陕西|甘肃|青海|台湾|内蒙古|广西|西藏|宁夏|新疆|香港|澳门)"
        "(省|市|(壮族|回族|维吾尔)?自治区|特别行政区)?"};
    RE2 city{"[^ \\t\\r\\n]+(市|县|地区|林区|自治州|盟)"};
    RE2 district{"[^ \\t\\r\\n]+(旗|县|区|市|群岛|镇|街道)"};
};

std::string FirstMatch(const RE2& re, std::string_view text) {
    re2::StringPiece match;
    if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1))
        return {};
    return std::string(match.data(), match.size());
}

AddressSplit PatternSplitAddress(std::string_view address) {
    static const Patterns patterns;
    constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSuffixRules = {{
        {"香港", "香港特别行政区"},
        {"澳门", "澳门特别行政区"},
        {"内蒙古", "内蒙古自治区"},
        {"西藏", "西藏自治区"},
        {"宁夏", "宁夏回族自治区"},
        {"广西", "广西壮族自治区"},
        {"新疆", "新疆维吾尔自治区"},
    }};
    AddressSplit out;
    AddressParts& parts = out.parts;
    std::string rest(address);
    parts.province = FirstMatch(patterns.province, rest);
    if (parts.province.empty())
        return out;
    kelvari::text::ReplaceAll(rest, parts.province, " ");
    const bool municipality = parts.province.find("北京") != std::string::npos ||
                              parts.province.find("上海") != std::string::npos ||
                              parts.province.find("天津") != std::string::npos ||
                              parts.province.find("重庆") != std::string::npos;
    if (municipality) {
        if (!parts.province.ends_with("市"))
            parts.province += "市";
        parts.city = parts.province;
    } else {
        const auto rule =
            std::find_if(kSuffixRules.begin(), kSuffixRules.end(),
                         [&](const auto& r) { return parts.province.starts_with(r.first); });
        if (rule != kSuffixRules.end()) {
            parts.province = rule->second;
        } else if (!parts.province.ends_with("省")) {
            parts.province += "省";
        }
        parts.city = FirstMatch(patterns.city, rest);
        if (parts.city.empty()) {
            out.code = RecognitionCode::kNoCity;
            return out;
        }
    }
    kelvari::text::ReplaceAll(rest, parts.city, " ");
    parts.district = FirstMatch(patterns.district, rest);
    if (parts.district.empty()) {
        out.code = RecognitionCode::kNoDistrict;
        return out;
    }
    parts.street = kelvari::text::TrimBlanks(
        std::string_view(rest).substr(rest.rfind(parts.district) + parts.district.size()));
    std::erase(parts.street, '\t');
    out.code = parts.street.empty() ? RecognitionCode::kNoStreet : RecognitionCode::kSuccess;
    return out;
}

// The whole check with the first version's split in place of the table's.
kelvari::parcel::ReceiverParse PatternCheck(const std::string& line) {
    kelvari::parcel::ReceiverParse parse = ParseReceiverLine(line, false);
    if (parse.code != RecognitionCode::kSuccess)
        return parse;
    const AddressSplit split = PatternSplitAddress(parse.receiver.address);
    parse.code = split.code;
    parse.receiver.address = split.parts.Joined();
    return parse;
}

// ---- The corpus. ----

// The written forms of an address, as WriteAddress makes them.
constexpr std::array<const char*, 7> kForms = {
    "full names, blanks",  // 广东省 深圳市 福田区 人民路1号; 北京市 北京市 朝阳区
    "full names, run together",  // 广东省深圳市福田区人民路1号
    "province short",            // 广东深圳市福田区人民路1号
    "province left out",         // 深圳市福田区人民路1号; 北京市朝阳区人民路1号
    "province and city short",   // 广东深圳福田区人民路1号
    "district short, blank",     // 广东省深圳市福田 人民路1号
    "city left out",             // 江苏省昆山市人民路1号 (county-level cities only)
};

// The ways a receiver line is written around its fields, as MakeCorpus makes them.
constexpr std::array<const char*, 8> kLineForms = {
    "plain",                  // 张三,13812345678,地址,518000
    "country code",           // +86 13812345678, 0086-138..., 86-138...
    "digits grouped",         // 138-1234-5678, 138 1234 5678
    "area code in brackets",  // (0571)88886666
    "field labels",           // 收货人：张三 手机：138... 地址：...
    "brackets",               // 张三【13812345678】
    "other separators",       // ; 、 |
    "name beside address",    // 地址 张三 138... / 138... 张三 地址
};

struct Line {
    std::string text;
    std::string expected;  // province, city, district and street joined with blanks
    std::string name;
    std::string phone;         // as the check gives it back
    std::size_t form = 0;      // index into kForms
    std::size_t lineForm = 0;  // index into kLineForms
};

constexpr std::array<const char*, 20> kSurnames = {"张", "王", "李", "赵", "刘", "陈",  "杨",
                                                   "黄", "周", "吴", "徐", "孙", "胡",  "朱",
                                                   "高", "林", "何", "郭", "马", "欧阳"};
constexpr std::array<const char*, 16> kGivenNames = {"伟", "芳", "娜", "秀英", "敏", "静",
                                                     "磊", "强", "洋", "艳",   "勇", "军",
                                                     "杰", "娟", "涛", "明"};
constexpr std::array<const char*, 12> kStreets = {"人民路",     "解放大道", "中山路",   "建设路",
                                                  "文三路",     "长江路",   "和平街",   "新华路",
                                                  "科技园南路", "学府路",   "光明大道", "胜利街"};
constexpr std::array<const char*, 6> kBuildings = {
    "", "华润大厦", "阳光小区", "联合广场B座", "工业园3栋", "时代广场"};

std::string FullWidthDigits(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            kelvari::text::AppendUtf8(out, U'\uFF10' + (c - '0'));
        } else {
            out += c;
        }
    }
    return out;
}

// The districts of the table, and the cities without districts standing for their own.
std::vector<std::int32_t> Districts(const DivisionTable& table) {
    std::vector<std::int32_t> districts;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(table.Divisions().size()); ++i) {
        const Division& d = table.At(i);
        if (d.level == DivisionLevel::kDistrict ||
            (d.level == DivisionLevel::kCity && d.withoutDistricts)) {
            districts.push_back(i);
        }
    }
    return districts;
}

// One address of `district` in a written form picked at random; its expected parts in
// `expected`.
std::string WriteAddress(const DivisionTable& table, std::int32_t district, std::mt19937& rng,
                         Line& line) {
    std::string& expected = line.expected;
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const Division& d = table.At(district);
    const bool ownDistrict = d.level == DivisionLevel::kCity;
    const bool municipality = table.At(d.province).municipality;
    const std::string province(table.Name(d.province));
    const std::string city(table.Name(d.city));
    std::string name(table.Name(district));
    if (d.zone) {
        // A zone in full or in one of the shorter forms people write; kept as written.
        std::vector<std::string_view> forms;
        for (const DivisionName& n : table.WrittenNames(district)) {
            if (n.zone)
                forms.push_back(table.Text(n));
        }
        if (!forms.empty())
            name = forms[pick(forms.size())];
    }
    const std::string street = std::string(kStreets[pick(kStreets.size())]) +
                               std::to_string(1 + pick(999)) + "号" +
                               kBuildings[pick(kBuildings.size())];
    expected = province + ' ' + city + ' ' + name + ' ' + street;

    const std::string shortProvince = std::string(table.ShortName(d.province));
    const std::string shortCity = municipality ? "" : std::string(table.ShortName(d.city));
    const std::string cityWritten = municipality ? "" : city;
    const std::string districtWritten = ownDistrict ? "" : name;
    const std::string shortDistrict = ownDistrict ? ""
                                      : d.zone    ? name
                                                  : std::string(table.ShortName(district));
    // A short form that is also the place's former name (沙县 of 沙县区) is kept as written.
    std::string expectedShort = name;
    if (!ownDistrict) {
        for (const std::int32_t other : table.DistrictsOf(d.city)) {
            if (table.At(other).former && table.At(other).today == district &&
                table.Name(other) == shortDistrict)
                expectedShort = shortDistrict;
        }
    }
    const bool countyLevelCity = !ownDistrict && name.ends_with("市") &&
                                 table.At(d.parent).level == DivisionLevel::kCity &&
                                 !table.At(d.parent).withoutDistricts;

    const int percent = static_cast<int>(pick(100));
    line.form = percent < 20      ? 0
                : percent < 40    ? 1
                : percent < 55    ? 2
                : percent < 67    ? 3
                : percent < 77    ? 4
                : percent < 90    ? 5
                : countyLevelCity ? 6
                                  : 0;
    switch (line.form) {
        case 1:  // full names run together
            return province + cityWritten + districtWritten + street;
        case 2:  // the province short
            return shortProvince + cityWritten + districtWritten + street;
        case 3:  // the province left out
            return (municipality ? province : cityWritten) + districtWritten + street;
        case 4:  // province and city short
            return shortProvince + shortCity + districtWritten + street;
        case 5:  // the district short, then a blank
            expected = province + ' ' + city + ' ' + expectedShort + ' ' + street;
            return province + cityWritten + shortDistrict + " " + street;
        case 6:  // the city left out before a county-level city
            return province + districtWritten + street;
        default:  // as an export writes it, a municipality twice
            return province + " " + (municipality ? province : city) + " " + districtWritten + " " +
                   street;
    }
}

// A mobile number written with a country code or with its digits grouped.
std::string WriteMobile(const std::string& mobile, std::size_t lineForm, std::size_t variant) {
    if (lineForm == 1) {
        constexpr std::array<const char*, 4> kCodes = {"+86 ", "0086-", "86-", "+86-"};
        return kCodes[variant % kCodes.size()] + mobile;
    }
    if (lineForm == 2) {
        const char* sep = variant % 2 == 0 ? "-" : " ";
        return mobile.substr(0, 3) + sep + mobile.substr(3, 4) + sep + mobile.substr(7);
    }
    return mobile;
}

std::vector<Line> MakeCorpus(std::size_t count) {
    const DivisionTable& table = DivisionTable::Builtin();
    const std::vector<std::int32_t> districts = Districts(table);
    std::mt19937 rng(20240501);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };

    std::vector<Line> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Line line;
        const std::string address = WriteAddress(table, districts[i % districts.size()], rng, line);
        line.name = std::string(kSurnames[pick(kSurnames.size())]) +
                    kGivenNames[pick(kGivenNames.size())] +
                    (chance(50) ? kGivenNames[pick(kGivenNames.size())] : "");
        std::string mobile = "1" + std::to_string(3 + pick(7));
        for (int digit = 0; digit < 9; ++digit)
            mobile += static_cast<char>('0' + pick(10));
        const std::string area = "0" + std::to_string(10 + pick(90));
        const std::string number = std::to_string(10000000 + pick(90000000));
        const std::string landline = area + "-" + number;
        const std::string zip = std::to_string(100000 + pick(800000));
        // Three lines in four are plain; the rest take one of the other forms.
        line.lineForm = chance(75) ? 0 : 1 + pick(kLineForms.size() - 1);
        const std::size_t variant = pick(12);

        const bool mobileLine =
            line.lineForm == 1 || line.lineForm == 2 || (line.lineForm != 3 && chance(85));
        std::string phone;
        if (mobileLine) {
            phone = WriteMobile(mobile, line.lineForm, variant);
            line.phone = mobile;
        } else if (line.lineForm == 3) {
            phone = "(" + area + ")" + number;
            line.phone = landline;
        } else {
            phone = landline;
            line.phone = landline;
        }
        if (line.lineForm == 0 && chance(10))
            phone += " " + landline;  // a second number, dropped beside a mobile
        const bool withZip = chance(60);

        if (line.lineForm == 4) {
            // Field labels, with a full-width, half-width or no colon.
            constexpr std::array<std::array<const char*, 3>, 3> kLabels = {{
                {"收货人", "手机号码", "收货地址"},
                {"姓名", "电话", "详细地址"},
                {"联系人", "联系电话", "地址"},
            }};
            constexpr std::array<const char*, 3> kColons = {"：", ":", ""};
            const auto& labels = kLabels[variant % kLabels.size()];
            const char* colon = kColons[(variant / 3) % kColons.size()];
            line.text = std::string(labels[0]) + colon + line.name + " " + labels[1] + colon +
                        phone + " " + labels[2] + colon + address;
            if (withZip)
                line.text += " 邮编" + std::string(colon) + zip;
        } else if (line.lineForm == 5) {
            // A field in brackets.
            constexpr std::array<std::pair<const char*, const char*>, 4> kBrackets = {
                {{"【", "】"}, {"[", "]"}, {"(", ")"}, {"（", "）"}}};
            const auto [open, close] = kBrackets[variant % kBrackets.size()];
            line.text = variant % 2 == 0
                            ? line.name + open + phone + close + address
                            : std::string(open) + line.name + close + phone + "," + address;
            if (withZip)
                line.text += "," + zip;
        } else if (line.lineForm == 7) {
            // The name beside the address, blanks between.
            line.text = variant % 2 == 0 ? address + " " + line.name + " " + phone
                                         : phone + " " + line.name + " " + address;
            if (withZip)
                line.text += " " + zip;
        } else {
            std::vector<std::string> fields;
            if (chance(70)) {
                fields = {line.name, phone, address};
            } else {
                fields = {address, phone, line.name};
            }
            if (withZip)
                fields.push_back(zip);
            const int style = static_cast<int>(pick(10));
            const char* sep = line.lineForm == 6 ? (style < 4   ? ";"
                                                    : style < 7 ? "、"
                                                                : "|")
                              : style < 5        ? ","
                              : style < 7        ? " "
                              : style < 9        ? "，"
                                                 : "\t";
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (f > 0)
                    line.text += sep;
                line.text += fields[f];
            }
        }
        if (chance(15))
            line.text = FullWidthDigits(line.text);
        lines.push_back(std::move(line));
    }
    return lines;
}

const std::vector<Line>& Corpus() {
    static const std::vector<Line> corpus = MakeCorpus(100000);
    return corpus;
}

void RunOverCorpus(benchmark::State& state, auto&& work) {
    const std::vector<Line>& corpus = Corpus();
    std::size_t bytes = 0;
    for (const Line& line : corpus)
        bytes += line.text.size();
    for (auto _ : state) {
        for (const Line& line : corpus)
            work(line.text);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The whole job, as the order list does it for every row of a batch.
void ParseReceiverLineWithSplit(benchmark::State& state) {
    RunOverCorpus(state, [](const std::string& line) {
        benchmark::DoNotOptimize(ParseReceiverLine(line, true));
    });
}
BENCHMARK(ParseReceiverLineWithSplit)->Unit(benchmark::kMillisecond);

// The same with the first version's patterns, for comparison on the same lines.
void ParseReceiverLineWithPatternSplit(benchmark::State& state) {
    RunOverCorpus(state,
                  [](const std::string& line) { benchmark::DoNotOptimize(PatternCheck(line)); });
}
BENCHMARK(ParseReceiverLineWithPatternSplit)->Unit(benchmark::kMillisecond);

// Parts of it.
void ParseReceiverLineWithoutSplit(benchmark::State& state) {
    RunOverCorpus(state, [](const std::string& line) {
        benchmark::DoNotOptimize(ParseReceiverLine(line, false));
    });
}
BENCHMARK(ParseReceiverLineWithoutSplit)->Unit(benchmark::kMillisecond);

void SplitAddressOfParsedLines(benchmark::State& state) {
    std::vector<std::string> addresses;
    for (const Line& line : Corpus())
        addresses.push_back(ParseReceiverLine(line.text, false).receiver.address);
    for (auto _ : state) {
        for (const std::string& a : addresses)
            benchmark::DoNotOptimize(kelvari::parcel::SplitAddress(a));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addresses.size()));
}
BENCHMARK(SplitAddressOfParsedLines)->Unit(benchmark::kMillisecond);

// Building the table from the built-in rows, as the first split of a process does.
void BuildDivisionTable(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DivisionTable::Parse(kelvari::parcel::BuiltinDivisionText()));
}
BENCHMARK(BuildDivisionTable)->Unit(benchmark::kMillisecond);

// ---- What the corpus gives. ----

struct Tally {
    std::size_t exact = 0, refused = 0, wrong = 0;
    std::string firstRefused, firstWrong;

    // A line accepted with another name, phone or place than it holds is wrong.
    void Count(const Line& line, RecognitionCode code, const kelvari::parcel::Receiver& r) {
        if (code != RecognitionCode::kSuccess) {
            ++refused;
            if (firstRefused.empty())
                firstRefused =
                    line.text + "  (code " + std::to_string(static_cast<int>(code)) + ")";
        } else if (r.address != line.expected || r.name != line.name || r.phone != line.phone) {
            ++wrong;
            if (firstWrong.empty())
                firstWrong = line.text + "  ->  " + r.CellText();
        } else {
            ++exact;
        }
    }
    void Print(const char* what, std::size_t total) const {
        const auto share = [&](std::size_t n) { return 100.0 * static_cast<double>(n) / total; };
        std::printf("%s: exact %zu (%.2f%%), refused %zu (%.2f%%), accepted wrongly %zu (%.2f%%)\n",
                    what, exact, share(exact), refused, share(refused), wrong, share(wrong));
        if (!firstRefused.empty())
            std::printf("  first refused: %s\n", firstRefused.c_str());
        if (!firstWrong.empty())
            std::printf("  first accepted wrongly: %s\n", firstWrong.c_str());
    }
};

void DescribeTableAndCorpus() {
    const auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;  // small blocks and mapped ones
    };
    const std::size_t heapBefore = heap();
    const auto started = std::chrono::steady_clock::now();
    const DivisionTable& table = DivisionTable::Builtin();
    const double buildMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const std::size_t heapAfter = heap();
    std::printf(
        "Division table (%s): %zu divisions; built in %.1f ms; %zu bytes by its own "
        "count, %zu bytes of heap; %zu bytes of built-in rows in the program\n",
        std::string(kelvari::parcel::BuiltinDivisionSource()).c_str(), table.Divisions().size(),
        buildMs, table.MemoryBytes(), heapAfter - heapBefore,
        kelvari::parcel::BuiltinDivisionText().size());

    const std::vector<Line>& corpus = Corpus();
    std::size_t bytes = 0;
    for (const Line& line : corpus)
        bytes += line.text.size();
    std::printf("Corpus: %zu lines, %zu bytes, %zu districts in turn; for example\n", corpus.size(),
                bytes, Districts(table).size());
    for (std::size_t i = 0; i < 4; ++i)
        std::printf("  %s\n", corpus[i * 997 + 11].text.c_str());

    Tally now, before;
    std::array<Tally, kForms.size()> nowByForm, beforeByForm;
    std::array<Tally, kLineForms.size()> nowByLineForm, beforeByLineForm;
    std::array<std::size_t, kForms.size()> linesByForm{};
    std::array<std::size_t, kLineForms.size()> linesByLineForm{};
    for (const Line& line : corpus) {
        const kelvari::parcel::ReceiverParse parse = ParseReceiverLine(line.text, true);
        now.Count(line, parse.code, parse.receiver);
        nowByForm[line.form].Count(line, parse.code, parse.receiver);
        nowByLineForm[line.lineForm].Count(line, parse.code, parse.receiver);
        const kelvari::parcel::ReceiverParse patterns = PatternCheck(line.text);
        before.Count(line, patterns.code, patterns.receiver);
        beforeByForm[line.form].Count(line, patterns.code, patterns.receiver);
        beforeByLineForm[line.lineForm].Count(line, patterns.code, patterns.receiver);
        ++linesByForm[line.form];
        ++linesByLineForm[line.lineForm];
    }
    before.Print("First version's address patterns", corpus.size());
    now.Print("Division table", corpus.size());
    const auto byForm = [](const char* heading, const auto& names, const auto& lines, const auto& b,
                           const auto& n) {
        std::printf("%s (exact / refused / accepted wrongly, patterns -> table):\n", heading);
        for (std::size_t f = 0; f < names.size(); ++f) {
            std::printf("  %-26s %6zu lines: %6zu / %6zu / %4zu -> %6zu / %4zu / %2zu\n", names[f],
                        lines[f], b[f].exact, b[f].refused, b[f].wrong, n[f].exact, n[f].refused,
                        n[f].wrong);
        }
    };
    byForm("By written address", kForms, linesByForm, beforeByForm, nowByForm);
    byForm("By written line", kLineForms, linesByLineForm, beforeByLineForm, nowByLineForm);
    std::printf("\n");
}

// The corpus and what each line holds, for another build's kelvari-cli check.
bool WriteCorpus(const std::string& path) {
    std::FILE* lines = std::fopen(path.c_str(), "w");
    std::FILE* expected = std::fopen((path + ".expected").c_str(), "w");
    bool ok = lines && expected;
    for (const Line& line : Corpus()) {
        if (!ok)
            break;
        const nlohmann::json row = {{"name", line.name},
                                    {"phone", line.phone},
                                    {"address", line.expected},
                                    {"form", kForms[line.form]},
                                    {"lineForm", kLineForms[line.lineForm]}};
        ok = std::fprintf(lines, "%s\n", line.text.c_str()) > 0 &&
             std::fprintf(expected, "%s\n", row.dump().c_str()) > 0;
    }
    for (std::FILE* f : {lines, expected}) {
        if (f)
            ok = std::fclose(f) == 0 && ok;
    }
    std::printf("%s %s and %s.expected\n", ok ? "wrote" : "could not write", path.c_str(),
                path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view kCorpusOut = "--corpus-out=";
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).starts_with(kCorpusOut))
            return WriteCorpus(std::string(argv[i] + kCorpusOut.size())) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    DescribeTableAndCorpus();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
