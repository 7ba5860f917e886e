// Receiver-line recognition over a batch the size of a large import: ParseReceiverLine with the
// address split on 100,000 generated lines covering every province, in the forms users type
// and paste (commas or blanks, full-width forms, name first or last, with and without postcode
// and landline). The component cases show where the time goes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/parcel/address_recognition.h"
#include "core/text/encoding.h"
#include "core/text/width.h"

namespace {

using kelvari::parcel::ParseReceiverLine;
using kelvari::parcel::RecognitionCode;

struct Region {
    const char* province;  // official name
    const char* shortName;
    const char* city;
    const char* district;
};

// One capital (or main city) of each of the 34 province-level regions.
constexpr std::array<Region, 34> kRegions = {{
    {"北京市", "北京", "北京市", "朝阳区"},
    {"天津市", "天津", "天津市", "和平区"},
    {"上海市", "上海", "上海市", "浦东新区"},
    {"重庆市", "重庆", "重庆市", "渝中区"},
    {"河北省", "河北", "石家庄市", "长安区"},
    {"山西省", "山西", "太原市", "小店区"},
    {"辽宁省", "辽宁", "沈阳市", "和平区"},
    {"吉林省", "吉林", "长春市", "朝阳区"},
    {"黑龙江省", "黑龙江", "哈尔滨市", "南岗区"},
    {"江苏省", "江苏", "南京市", "鼓楼区"},
    {"浙江省", "浙江", "杭州市", "西湖区"},
    {"安徽省", "安徽", "合肥市", "蜀山区"},
    {"福建省", "福建", "福州市", "鼓楼区"},
    {"江西省", "江西", "南昌市", "东湖区"},
    {"山东省", "山东", "济南市", "历下区"},
    {"河南省", "河南", "郑州市", "金水区"},
    {"湖北省", "湖北", "武汉市", "洪山区"},
    {"湖南省", "湖南", "长沙市", "岳麓区"},
    {"广东省", "广东", "深圳市", "福田区"},
    {"海南省", "海南", "海口市", "龙华区"},
    {"四川省", "四川", "成都市", "武侯区"},
    {"贵州省", "贵州", "贵阳市", "南明区"},
    {"云南省", "云南", "昆明市", "五华区"},
    {"陕西省", "陕西", "西安市", "雁塔区"},
    {"甘肃省", "甘肃", "兰州市", "城关区"},
    {"青海省", "青海", "西宁市", "城中区"},
    {"台湾省", "台湾", "台北市", "大安区"},
    {"内蒙古自治区", "内蒙古", "呼和浩特市", "新城区"},
    {"广西壮族自治区", "广西", "南宁市", "青秀区"},
    {"西藏自治区", "西藏", "拉萨市", "城关区"},
    {"宁夏回族自治区", "宁夏", "银川市", "兴庆区"},
    {"新疆维吾尔自治区", "新疆", "乌鲁木齐市", "天山区"},
    {"香港特别行政区", "香港", "九龙城区", "油尖旺区"},
    {"澳门特别行政区", "澳门", "澳门半岛", "花地玛堂区"},
}};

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
            const char32_t cp = 0xFF10 + (c - '0');  // three UTF-8 bytes: EF BC 90..99
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> MakeCorpus(std::size_t count) {
    std::mt19937 rng(20240501);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };

    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Region& r = kRegions[i % kRegions.size()];
        const std::string name = std::string(kSurnames[pick(kSurnames.size())]) +
                                 kGivenNames[pick(kGivenNames.size())] +
                                 (chance(50) ? kGivenNames[pick(kGivenNames.size())] : "");

        std::string mobile = "1" + std::to_string(3 + pick(7));
        for (int d = 0; d < 9; ++d)
            mobile += static_cast<char>('0' + pick(10));
        const std::string landline =
            "0" + std::to_string(10 + pick(90)) + "-" + std::to_string(10000000 + pick(90000000));
        const std::string zip = std::to_string(100000 + pick(800000));

        // Address: blanks between the parts or none, the province's short name at times.
        const bool blanks = chance(50);
        const char* gap = blanks ? " " : "";
        const bool municipality = i % kRegions.size() < 4;
        std::string address = chance(30) ? r.shortName : r.province;
        if (!municipality || chance(40))
            address += gap + std::string(r.city);
        address += gap + std::string(r.district) + gap + kStreets[pick(kStreets.size())] +
                   std::to_string(1 + pick(999)) + "号" + kBuildings[pick(kBuildings.size())];

        std::string phone = chance(85) ? mobile : landline;
        if (chance(10))
            phone += " " + landline;  // mobile (or landline) plus a landline

        std::vector<std::string> fields;
        if (chance(70)) {
            fields = {name, phone, address};
        } else {
            fields = {address, phone, name};
        }
        if (chance(60))
            fields.push_back(zip);

        const int style = static_cast<int>(pick(10));
        const char* sep = style < 5 ? "," : style < 7 ? " " : style < 9 ? "，" : "\t";
        std::string line;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f > 0)
                line += sep;
            line += fields[f];
        }
        if (chance(15))
            line = FullWidthDigits(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

const std::vector<std::string>& Corpus() {
    static const std::vector<std::string> corpus = MakeCorpus(100000);
    return corpus;
}

void RunOverCorpus(benchmark::State& state, auto&& work) {
    const std::vector<std::string>& corpus = Corpus();
    std::size_t bytes = 0;
    for (const std::string& line : corpus)
        bytes += line.size();
    for (auto _ : state) {
        for (const std::string& line : corpus)
            work(line);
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

// Parts of it.
void ParseReceiverLineWithoutSplit(benchmark::State& state) {
    RunOverCorpus(state, [](const std::string& line) {
        benchmark::DoNotOptimize(ParseReceiverLine(line, false));
    });
}
BENCHMARK(ParseReceiverLineWithoutSplit)->Unit(benchmark::kMillisecond);

void SplitAddressOfParsedLines(benchmark::State& state) {
    std::vector<std::string> addresses;
    for (const std::string& line : Corpus()) {
        addresses.push_back(ParseReceiverLine(line, false).receiver.address);
    }
    for (auto _ : state) {
        for (const std::string& a : addresses) {
            benchmark::DoNotOptimize(kelvari::parcel::SplitAddress(a));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * addresses.size()));
}
BENCHMARK(SplitAddressOfParsedLines)->Unit(benchmark::kMillisecond);

void HalfWidthAndByteLength(benchmark::State& state) {
    RunOverCorpus(state, [](const std::string& line) {
        benchmark::DoNotOptimize(kelvari::text::ToHalfWidth(line));
        benchmark::DoNotOptimize(kelvari::text::LocalByteLength(line));
    });
}
BENCHMARK(HalfWidthAndByteLength)->Unit(benchmark::kMillisecond);

void DescribeCorpus() {
    const std::vector<std::string>& corpus = Corpus();
    std::map<int, std::size_t> byCode;
    std::size_t bytes = 0;
    for (const std::string& line : corpus) {
        ++byCode[static_cast<int>(ParseReceiverLine(line, true).code)];
        bytes += line.size();
    }
    std::printf("Corpus: %zu lines, %zu bytes, %zu regions; for example\n", corpus.size(), bytes,
                kRegions.size());
    for (std::size_t i = 0; i < 3; ++i)
        std::printf("  %s\n", corpus[i * 7 + 18].c_str());
    std::printf("Result codes:");
    for (const auto& [code, n] : byCode)
        std::printf(" %d: %zu", code, n);
    std::printf("\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    DescribeCorpus();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
