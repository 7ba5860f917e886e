// kelvari-cli check and split-address, run as a user runs them on small files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"

namespace kelvari::cli {
namespace {

using testing::CliRun;
using testing::RunCli;
using testing::TempDir;
using testing::WriteFileBytes;

// Every output line must be one JSON document; a blank or non-JSON line makes parse throw and
// fails the test.
std::vector<nlohmann::ordered_json> JsonLines(const std::string& out) {
    std::vector<nlohmann::ordered_json> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        rows.push_back(nlohmann::ordered_json::parse(line));
    return rows;
}

// ordered_json keeps insertion order, so this list also checks the order of the output fields.
std::vector<std::string> Keys(const nlohmann::ordered_json& row) {
    std::vector<std::string> keys;
    for (const auto& item : row.items())
        keys.push_back(item.key());
    return keys;
}

// UTF-8 with a byte-order mark, CRLF line ends, a blank line, a tab inside a field.
constexpr std::string_view kReceivers =
    "\xEF\xBB\xBF"
    "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000\r\n"
    "\r\n"
    "广东省 深圳市 福田区 联合广场B座,张三,18888888888\r\n"
    "李四，１３９１２３４５６７８，浙江杭州市西湖区文三路1号\r\n"
    "王五,18888888888,火星\t基地一号\r\n";

TEST(CliCheck, PrintsTabSeparatedRowsAndFailsWhenALineFails) {
    TempDir dir;
    WriteFileBytes(dir.File("receivers.txt"), kReceivers);
    const CliRun run = RunCli(dir, {"check", dir.File("receivers.txt")});
    // Exit status 1 marks that at least one line failed, with nothing written to stderr.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "1\t0\t张三\t18888888888\t广东省 深圳市 福田区 联合广场B座\t000000\t\n"
              "3\t6\t\t18888888888\t广东省 深圳市 福田区 联合广场B座 张三\t000000\t"
              "收货信息中未找到联系人\n"
              "4\t0\t李四\t13912345678\t浙江省 杭州市 西湖区 文三路1号\t000000\t\n"
              "5\t1\t王五\t18888888888\t火星 基地一号\t000000\t收货信息中未找到省份\n");
}

TEST(CliCheck, JsonFromStandardInputInGb18030) {
    TempDir dir;
    // Utf8ToLocal gives the bytes in the local encoding, which the test name gives as GB18030, and
    // "-" makes check read standard input.
    WriteFileBytes(dir.File("in.txt"),
                   text::Utf8ToLocal("张三 18888888888 北京朝阳区建国路88号 100020\n"
                                     "赵六,010-62345678\n"));
    const CliRun run = RunCli(dir, {"check", "--json", "-"}, {.input = dir.File("in.txt")});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<nlohmann::ordered_json> rows = JsonLines(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    const std::vector<std::string> keys = {"line",    "code",           "name",
                                           "phone",   "address",        "zip",
                                           "message", "district_today", "suggestions"};
    EXPECT_EQ(Keys(rows[0]), keys);
    EXPECT_EQ(rows[0]["line"], 1);
    EXPECT_EQ(rows[0]["code"], 0);
    EXPECT_EQ(rows[0]["name"], "张三");
    EXPECT_EQ(rows[0]["phone"], "18888888888");
    EXPECT_EQ(rows[0]["address"], "北京市 北京市 朝阳区 建国路88号");
    EXPECT_EQ(rows[0]["zip"], "100020");
    EXPECT_EQ(rows[0]["message"], "");
    EXPECT_EQ(rows[1]["line"], 2);
    // A line with a landline and no address is refused with code 7 but still reports its name and
    // phone.
    EXPECT_EQ(rows[1]["code"], 7);
    EXPECT_EQ(rows[1]["name"], "赵六");
    EXPECT_EQ(rows[1]["phone"], "010-62345678");
    EXPECT_EQ(rows[1]["message"], "收货信息中未找到地址");
}

// Lines as they are pasted from chats and shop platforms, and the reasons of refusals.
TEST(CliCheck, PastedFormsAndReasons) {
    TempDir dir;
    WriteFileBytes(dir.File("pasted.txt"),
                   "+86 136-9876-5432 王芳 浙江省杭州市西湖区文三路90号\n"
                   "收货人：赵六 电话：(0571)88886666 地址：北京市朝阳区建国路88号 邮编：100020\n"
                   "浙江省杭州市西湖区文三路90号 刘洋 15912345678\n"
                   "周八 (先生),13812345678,浙江省杭州市西湖区文三路90号\n"
                   "王五 1234567 7654321 浙江省杭州市西湖区文三路90号\n"
                   "孙七,0086-13812345678,秦皇岛市北戴河新区金海大道1号\n"
                   "冯二【13812345678】杭州市下城区武林路1号\n"
                   "钱九 139 1234 5678 河北省秦皇岛市北戴和区海滨路1号\n");
    const CliRun json = RunCli(dir, {"check", "--json", dir.File("pasted.txt")});
    EXPECT_EQ(json.status, 1) << json.err;
    const std::vector<nlohmann::ordered_json> rows = JsonLines(json.out);
    ASSERT_EQ(rows.size(), 8u) << json.out;
    // Row 1 drops the +86 prefix and the dashes. Row 2 reads labelled fields and turns (0571) into
    // 0571-. Row 6 drops 0086-. Row 7 reads a bracketed phone and reports its district's
    // present-day name. Row 8 refuses a misspelled district and offers suggestions.
    const struct {
        int code;
        std::string_view name, phone, address, zip, message, today;
    } expected[] = {
        {0, "王芳", "13698765432", "浙江省 杭州市 西湖区 文三路90号", "000000", "", ""},
        {0, "赵六", "0571-88886666", "北京市 北京市 朝阳区 建国路88号", "100020", "", ""},
        {0, "刘洋", "15912345678", "浙江省 杭州市 西湖区 文三路90号", "000000", "", ""},
        {6, "", "13812345678", "浙江省杭州市西湖区文三路90号", "000000",
         "收货信息中未找到联系人：联系人“周八 (先生)”含有数字或符号", ""},
        {5, "", "", "", "", "收货信息中未找到联系电话：号码“1234567”“7654321”都不是手机号或固话",
         ""},
        {0, "孙七", "13812345678", "河北省 秦皇岛市 北戴河新区 金海大道1号", "000000", "", ""},
        {0, "冯二", "13812345678", "浙江省 杭州市 下城区 武林路1号", "000000", "", "拱墅区"},
        {3, "钱九", "13912345678", "河北省秦皇岛市北戴和区海滨路1号", "000000",
         "收货信息中未找到区县：可能是北戴河区、北戴河新区", ""},
    };
    // Refused rows keep their address as given, unsplit; a refused phone leaves every other field
    // empty.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& e = expected[i];
        const nlohmann::ordered_json& row = rows[i];
        EXPECT_EQ(row["line"], i + 1);
        EXPECT_EQ(row["code"], e.code) << i;
        EXPECT_EQ(row["name"], e.name) << i;
        EXPECT_EQ(row["phone"], e.phone) << i;
        EXPECT_EQ(row["address"], e.address) << i;
        EXPECT_EQ(row["zip"], e.zip) << i;
        EXPECT_EQ(row["message"], e.message) << i;
        EXPECT_EQ(row["district_today"], e.today) << i;
        // In this data, suggestions appear exactly on the code 3 refusals.
        EXPECT_EQ(row["suggestions"].empty(), e.code != 3) << i;
    }
    EXPECT_EQ(rows[7]["suggestions"][0]["address"], "河北省 秦皇岛市 北戴河区 海滨路1号");

    const CliRun tsv = RunCli(dir, {"check", dir.File("pasted.txt")});
    // The tab-separated form carries the same refusal message in the column after the zip.
    EXPECT_NE(tsv.out.find("\t000000\t收货信息中未找到联系人：联系人“周八 (先生)”含有数字或符号\n"),
              std::string::npos)
        << tsv.out;
}

TEST(CliCheck, AllPassingOrEmptyInputExitsZero) {
    TempDir dir;
    WriteFileBytes(dir.File("good.txt"), "张三,18888888888,广东省深圳市福田区联合广场B座\n");
    WriteFileBytes(dir.File("empty.txt"), "\n  \n");
    // When every line passes, the exit status is 0.
    const CliRun good = RunCli(dir, {"check", dir.File("good.txt")});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, "1\t0\t张三\t18888888888\t广东省 深圳市 福田区 联合广场B座\t000000\t\n");
    // Input holding only blank or space-only lines prints nothing and exits 0. With no file
    // argument, input comes from standard input.
    const CliRun empty = RunCli(dir, {"check"}, {.input = dir.File("empty.txt")});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST(CliSplitAddress, BothOutputForms) {
    TempDir dir;
    WriteFileBytes(
        dir.File("addresses.txt"),
        "广西南宁市青秀区民族大道1号\n北京朝阳区建国路88号\n广东省深圳市福田区\n"
        "吉林市船营区解放路1号\n杭州市下城区武林路1号\n河北省秦皇岛市北戴和区海滨路1号\n");
    const CliRun tsv = RunCli(dir, {"split-address", dir.File("addresses.txt")});
    EXPECT_EQ(tsv.status, 1) << tsv.err;
    EXPECT_EQ(tsv.out,
              "1\t0\t广西壮族自治区\t南宁市\t青秀区\t民族大道1号\n"
              "2\t0\t北京市\t北京市\t朝阳区\t建国路88号\n"
              "3\t4\t广东省\t深圳市\t福田区\t\n"
              "4\t0\t吉林省\t吉林市\t船营区\t解放路1号\n"
              "5\t0\t浙江省\t杭州市\t下城区\t武林路1号\n"
              "6\t3\t河北省\t秦皇岛市\t\t\n");

    const CliRun json =
        RunCli(dir, {"split-address", "--json"}, {.input = dir.File("addresses.txt")});
    EXPECT_EQ(json.status, 1) << json.err;
    const std::vector<nlohmann::ordered_json> rows = JsonLines(json.out);
    ASSERT_EQ(rows.size(), 6u) << json.out;
    const std::vector<std::string> keys = {"line",     "code",   "province",       "city",
                                           "district", "street", "district_today", "suggestions"};
    EXPECT_EQ(Keys(rows[0]), keys);
    EXPECT_EQ(rows[0]["province"], "广西壮族自治区");
    EXPECT_EQ(rows[0]["district_today"], "");
    EXPECT_EQ(rows[0]["suggestions"], nlohmann::ordered_json::array());
    EXPECT_EQ(rows[2]["line"], 3);
    EXPECT_EQ(rows[2]["code"], 4);
    EXPECT_EQ(rows[2]["street"], "");
    // A former name is kept, today's beside it; a refusal offers the nearest places.
    EXPECT_EQ(rows[4]["district"], "下城区");
    EXPECT_EQ(rows[4]["district_today"], "拱墅区");
    ASSERT_FALSE(rows[5]["suggestions"].empty()) << json.out;
    // The first suggestion names the chosen district and the whole address rebuilt with it.
    EXPECT_EQ(rows[5]["suggestions"][0]["choice"], "北戴河区");
    EXPECT_EQ(rows[5]["suggestions"][0]["address"], "河北省 秦皇岛市 北戴河区 海滨路1号");

    WriteFileBytes(dir.File("good.txt"), "浙江杭州市西湖区文三路1号\n");
    // "--" ends the options, so what follows it is read as a file path.
    EXPECT_EQ(RunCli(dir, {"split-address", "--", dir.File("good.txt")}).status, 0);
}

TEST(Cli, UsageAndFileErrorsExitTwoWithAMessage) {
    TempDir dir;
    // Each case is a usage or file error: no command, an unknown command or option, two inputs, a
    // missing file, a directory, or help for an unknown command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"check", "--csv"},
        {"check", "a.txt", "b.txt"},
        {"check", dir.File("missing.txt")},
        {"split-address", dir.path()},
        {"help", "frobnicate"},
    };
    for (const std::vector<std::string>& args : cases) {
        const CliRun run = RunCli(dir, args);
        const std::string shown = args.empty() ? "(none)" : args.front() + " ...";
        // Status 2 with empty stdout and a message on stderr sets these apart from the status 1 of
        // failing lines.
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err, "") << shown;
    }
    // The message for a missing file names the file.
    EXPECT_NE(RunCli(dir, {"check", dir.File("missing.txt")}).err.find("missing.txt"),
              std::string::npos);
}

TEST(Cli, HelpDescribesEveryCommand) {
    TempDir dir;
    const CliRun top = RunCli(dir, {"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("check"), std::string::npos);
    EXPECT_NE(top.out.find("split-address"), std::string::npos);

    for (const std::string command : {"check", "split-address"}) {
        const CliRun help = RunCli(dir, {command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // rfind at position 0 checks that the help text begins with the usage line.
        EXPECT_EQ(help.out.rfind("Usage: kelvari-cli " + command, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--json"), std::string::npos) << command;
        // "help command" prints exactly what "command --help" does.
        EXPECT_EQ(RunCli(dir, {"help", command}).out, help.out) << command;
    }
}

}  // namespace
}  // namespace kelvari::cli
