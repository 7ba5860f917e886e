// kelvari-cli's online commands run as a user runs them, against a started kelvari-service with
// the demo world: an order file submitted end to end, the history, a cancellation, the
// consumption records, the address book, and the failures a user meets.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "core/text/encoding.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace kelvari::cli {
namespace {

using kelvari::testing::CliRun;
using kelvari::testing::ReadFileBytes;
using kelvari::testing::RunCli;
using kelvari::testing::TempDir;

// Drives kelvari-cli as a child process against one kelvari-service that is started once for the
// whole suite with the demo world. Each test checks the command's exit status, standard output and
// standard error. Every test goes through Run, which detaches the command from the terminal and
// passes the service URL and, unless told otherwise, kPassword in the environment. Json parses
// standard output of --json runs. Each test has its own TempDir for input and result files. The
// service and its demo1 account are shared by all tests, so the order history can hold rows from
// earlier tests; the checks use counts before and after a run, or lower bounds.
constexpr const char* kPassword = "demo1234";

// Builds the path from the folder of this source file as __FILE__ records it, so the fixtures are
// found in the source tree whatever folder the test runs in. lexically_normal folds the ".."
// without touching the disk.
std::string Fixture(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / ".." / "fixtures" / "parcel" / name)
        .lexically_normal()
        .string();
}

class OnlineCommandsTest : public ::testing::Test {
protected:
    // Kept in a static pointer, so every test of this fixture talks to the same service process;
    // TearDownTestSuite deletes it and clears the pointer.
    static void SetUpTestSuite() {
        service_ = new kelvari::testing::ServiceProcess({.demo = true});
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // Checked per test rather than once in SetUpTestSuite: each test fails with the service's
    // error before its body runs, instead of talking to a service that never came up.
    void SetUp() override { ASSERT_TRUE(service_->Started()) << service_->Error(); }

    // Runs kelvari-cli without a terminal (setsid), the password in the environment unless
    // `password` is null.
    CliRun Run(const std::vector<std::string>& args, const char* password = kPassword) {
        // Detached means setsid plus "env -u KELVARI_PASSWORD": the command has no controlling
        // terminal and does not inherit the caller's password. The only password it sees is the
        // one added below.
        kelvari::testing::CliSetting setting{.detached = true};
        setting.environment.emplace_back("KELVARI_API_URL", service_->BaseUrl());
        // A null password leaves KELVARI_PASSWORD out entirely; the failure cases use this to
        // reach the "no password" usage error with status 2.
        if (password)
            setting.environment.emplace_back("KELVARI_PASSWORD", password);
        return RunCli(dir_, args, setting);
    }

    // Parsed with exceptions off: output that is not JSON gives a discarded value instead of
    // throwing, and the failure message shows both streams.
    static nlohmann::json Json(const CliRun& run) {
        nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << run.out << run.err;
        return json;
    }

    static kelvari::testing::ServiceProcess* service_;
    TempDir dir_;
};

kelvari::testing::ServiceProcess* OnlineCommandsTest::service_ = nullptr;

TEST_F(OnlineCommandsTest, AnOrderFileFromSubmissionToCancellation) {
    // The sender every row without one of its own takes.
    CliRun run = Run({"senders", "add", "--account", "demo1", "--linkman", "王发货", "--phone",
                      "13912345678", "--address", "浙江杭州市余杭区文一西路1号", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The id comes back as a JSON number and is turned into the decimal text that --sender takes.
    const std::string senderId = std::to_string(Json(run)["id"].get<long long>());

    // The fixture's four rows carry their own senders; a fifth one takes the chosen sender.
    const std::string input = dir_.File("orders.csv");
    // The appended fifth row starts with an empty field and has only the receiver as free text, so
    // it takes the sender given by --sender; with the fixture's four rows that makes the five
    // orders checked below.
    kelvari::testing::WriteFileBytes(input, ReadFileBytes(Fixture("orders.csv")) +
                                                ",钱一 13500000000 广东省深圳市南山区科技园\n");
    run = Run({"submit", input, "--account", "demo1", "--company", "圆通速递", "--sender", senderId,
               "--goods", "衣服", "--weight", "0", "--out", dir_.File("result.csv")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Five rows succeed at 11.50 in total; the summary is on standard output.
    EXPECT_NE(run.out.find("下单完成！成功：5 笔，失败：0 笔，共计消费：11.50 元！"),
              std::string::npos)
        << run.out;
    // Only the text from the space before 16:00:00 is matched, so whatever precedes it on the line
    // is not pinned.
    EXPECT_NE(run.out.find(" 16:00:00 前显示"), std::string::npos);
    // Progress goes to standard error and must end at 100% of the five rows.
    EXPECT_NE(run.err.find("100% 5/5"), std::string::npos) << run.err;
    // The result file is in the local encoding, so it is converted to UTF-8 before searching for
    // Chinese text.
    const std::string written = text::LocalToUtf8(ReadFileBytes(dir_.File("result.csv")));
    std::size_t ordered = 0;
    // Stepping one byte past each match keeps the same match from being counted twice.
    for (std::size_t at = 0; (at = written.find("下单成功", at)) != std::string::npos; ++at)
        ++ordered;
    EXPECT_EQ(ordered, 5u) << written;
    // The sender address, typed as one string, comes back split into province, city, district and
    // street, with the 000000 postcode: 浙江杭州市余杭区文一西路1号 becomes 浙江省 杭州市 余杭区 文一西路1号.
    EXPECT_NE(written.find("王发货,13912345678,浙江省 杭州市 余杭区 文一西路1号,000000"),
              std::string::npos);

    // The history shows them; cancel the newest, then again.
    run = Run({"orders", "--account", "demo1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json orders = Json(run)["orders"];
    ASSERT_GE(orders.size(), 5u);
    // The listing starts with number 1, the newest order.
    EXPECT_EQ(orders[0]["number"], "1");
    EXPECT_EQ(orders[0]["status"], "下单成功");
    EXPECT_EQ(orders[0]["goods"], "衣服");
    // The weight reads 1 although --weight 0 was passed.
    EXPECT_EQ(orders[0]["weight"], "1");
    const std::string waybill = orders[0]["waybill"];
    run = Run({"cancel", waybill, "--account", "demo1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The success text is followed by the new balance, whose amount is not pinned.
    EXPECT_TRUE(run.out.starts_with("退单成功！ balance ")) << run.out;
    run = Run({"cancel", waybill, "--account", "demo1"});
    // Cancelling the same waybill twice fails with status 1 and the service's own message.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("该订单已退单"), std::string::npos) << run.err;

    run = Run({"orders", "--account", "demo1", "--waybill", waybill});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("已退单"), std::string::npos) << run.out;
    // Without --json the listing is tab-separated text headed by its column names.
    EXPECT_TRUE(run.out.starts_with("序号\t快递单号\t")) << run.out;

    // The charge and the refund of that waybill.
    run = Run({"consume", "--account", "demo1", "--order", waybill, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json records = Json(run)["records"];
    // Exactly two records for this waybill: the charge made when it was submitted and the refund
    // made when it was cancelled.
    ASSERT_EQ(records.size(), 2u) << run.out;
    std::set<std::string> types{records[0]["type"], records[1]["type"]};
    EXPECT_EQ(types, (std::set<std::string>{"退款", "消费"}));
    // The two amounts must differ; one starts with "+" and the other with "-".
    std::set<std::string> amounts{records[0]["money"], records[1]["money"]};
    ASSERT_EQ(amounts.size(), 2u) << run.out;
    EXPECT_EQ(amounts.begin()->front(), '+') << run.out;  // "+" sorts before "-"
    EXPECT_EQ(amounts.rbegin()->front(), '-') << run.out;
    // --type charge keeps only 消费 records, leaving out both 充值 and 退款.
    run = Run({"consume", "--account", "demo1", "--type", "charge"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("充值"), std::string::npos);
    EXPECT_EQ(run.out.find("退款"), std::string::npos);
    EXPECT_NE(run.out.find("消费"), std::string::npos);
    // A single refund record is expected, the cancellation made above, tied to its waybill through
    // onumber.
    run = Run({"consume", "--account", "demo1", "--type", "refund", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    records = Json(run)["records"];
    ASSERT_EQ(records.size(), 1u) << run.out;
    EXPECT_EQ(records[0]["onumber"], waybill);
    EXPECT_EQ(records[0]["type"], "退款");
}

TEST_F(OnlineCommandsTest, RowsThatFailTheirCheckMakeTheRunFail) {
    kelvari::testing::WriteFileBytes(
        dir_.File("rows.txt"),
        "王五,13800138000,北京市朝阳区建国路1号|赵六,18600001111,上海市浦东新区世纪大道100号\n"
        "|张三,广东省 深圳市 福田区 联合广场B座\n");
    // The company is given here by its code, zto, rather than its Chinese name.
    const CliRun run =
        Run({"submit", dir_.File("rows.txt"), "--account", "demo1", "--company", "zto", "--json"});
    // One success and one failure still end with status 1, and the JSON summary is written all the
    // same.
    EXPECT_EQ(run.status, 1) << run.err;
    const nlohmann::json result = Json(run);
    EXPECT_EQ(result["successes"], 1);
    EXPECT_EQ(result["failures"], 1);
    // Without --sender the row takes the sender list's placeholder, which has no phone number.
    EXPECT_EQ(result["rows"][1]["sender"], "请选择发货信息");
    EXPECT_EQ(result["rows"][1]["status"], "发货信息中未找到联系电话");
}

// Each row is ordered with its own goods and weight; --dry-run shows the cost and orders
// nothing, --max-cost refuses a dearer run.
TEST_F(OnlineCommandsTest, EachRowOrdersWhatItHoldsAndNothingIsSpentWithoutALook) {
    const std::string input = dir_.File("own.txt");
    kelvari::testing::WriteFileBytes(
        input,
        "王五,13800138000,北京市朝阳区建国路1号|周一,18600001111,上海市浦东新区世纪大道100号|"
        "T恤|3\n"
        "王五,13800138000,北京市朝阳区建国路1号|吴二,18600002222,上海市浦东新区世纪大道101号\n");
    // Counts the whole history of the shared account, so the checks compare against `before`
    // rather than a fixed number.
    const auto orderCount = [&] {
        const CliRun run = Run({"orders", "--account", "demo1", "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        return Json(run)["orders"].size();
    };
    const std::size_t before = orderCount();
    const std::vector<std::string> submit = {"submit",    input,      "--account", "demo1",
                                             "--company", "圆通速递", "--goods",   "衣服"};

    std::vector<std::string> args = submit;
    args.push_back("--dry-run");
    CliRun run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The first line names the row count and splits it per company.
    EXPECT_TRUE(run.out.starts_with("将下单 2 行（圆通速递 2 行 ")) << run.out;
    EXPECT_NE(run.out.find("下单后余额"), std::string::npos) << run.out;
    args.push_back("--json");
    run = Run(args);
    const nlohmann::json estimate = Json(run);
    EXPECT_EQ(estimate["rows"], 2);
    // The estimate names the company by its code: 圆通速递 is yto.
    EXPECT_EQ(estimate["companies"][0]["company"], "yto");
    EXPECT_GT(estimate["cost"].get<double>(), 0);
    // Neither dry run added an order.
    EXPECT_EQ(orderCount(), before);

    args = submit;
    // A limit of 0.01 is below the cost of two rows, so the run is refused before any order is
    // sent.
    args.insert(args.end(), {"--max-cost", "0.01"});
    run = Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nothing was ordered"), std::string::npos) << run.err;
    EXPECT_EQ(orderCount(), before);
    // A malformed amount is a usage error with status 2, not a refusal with status 1.
    args.back() = "0.0.1";
    EXPECT_EQ(Run(args).status, 2);

    args = submit;
    args.insert(args.end(), {"--max-cost", "1000"});
    run = Run(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    run = Run({"orders", "--account", "demo1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::pair<std::string, std::string>> parcels;
    const nlohmann::json listed = Json(run);
    // Keyed by the receiver's name, the text before the first comma; a name that appears again
    // later in the list replaces the earlier entry.
    for (const nlohmann::json& order : listed["orders"]) {
        const std::string receiver = order["receiver"];
        parcels[receiver.substr(0, receiver.find(','))] = {order["goods"], order["weight"]};
    }
    // The first row's own goods T恤 and weight 3 win over --goods. The second row has neither, so
    // it gets 衣服 from --goods and weight 1.
    EXPECT_EQ(parcels["周一"], (std::pair<std::string, std::string>{"T恤", "3"}));
    EXPECT_EQ(parcels["吴二"], (std::pair<std::string, std::string>{"衣服", "1"}));
}

// A Taobao export with its own header and column order: read by the header, each row takes the
// chosen sender, goods and weight; the masked phone is refused and never ordered.
TEST_F(OnlineCommandsTest, APlatformExportIsOrderedByItsHeader) {
    CliRun run = Run({"senders", "add", "--account", "demo1", "--linkman", "王发货", "--phone",
                      "13912345678", "--address", "浙江杭州市余杭区文一西路1号", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string senderId = std::to_string(Json(run)["id"].get<long long>());
    const std::string input = dir_.File("taobao.csv");
    kelvari::testing::WriteFileBytes(
        input,
        "订单编号,买家会员名,收货人姓名,联系电话,联系手机,收货地址,宝贝标题,备注\r\n"
        "9001,tb1,钱多多,,'+86 135 0000 1111,浙江省 杭州市 西湖区 文三路8号(310012),,\r\n"
        "9002,tb2,孙小美,0571-88886666,,广东省 深圳市 南山区 科技园1号,围巾,急\r\n"
        "9003,tb3,阿土伯,,135****2222,广东省 深圳市 南山区 科技园2号,,\r\n");
    const std::vector<std::string> submit = {"submit",   input,    "--account", "demo1",
                                             "--sender", senderId, "--company", "圆通速递",
                                             "--goods",  "衣服",   "--json"};
    std::vector<std::string> args = submit;
    args.push_back("--dry-run");
    run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json dry = Json(run);
    EXPECT_EQ(dry["rows"], 2);  // the masked row is not taken up
    EXPECT_EQ(dry["import"]["refused"], 1);
    // Fields map to 1-based header columns: name from 收货人姓名 (3), phone from 联系手机 (5) ahead of 联系电话
    // (4), address 6, goods from 宝贝标题 (7), remark 8.
    EXPECT_EQ(dry["import"]["mapping"], "name=3,phone=5,phone=4,address=6,goods=7,remark=8");
    // first_rows includes the refused third row, whose check text names the masked phone (打码).
    EXPECT_EQ(dry["import"]["first_rows"][0]["check"], "ok");
    EXPECT_NE(dry["import"]["first_rows"][2]["check"].get<std::string>().find("打码"),
              std::string::npos);

    // The refused row makes the run fail, though nothing was sent for it.
    run = Run(submit);
    EXPECT_EQ(run.status, 1) << run.err;
    const nlohmann::json result = Json(run);
    EXPECT_EQ(result["successes"], 2);
    const nlohmann::json& rows = result["rows"];
    ASSERT_EQ(rows.size(), 3u);
    // The leading apostrophe, the +86 prefix and the spaces are stripped from the mobile number,
    // and the postcode in brackets moves into its own field.
    EXPECT_EQ(rows[0]["receiver"], "钱多多,13500001111,浙江省 杭州市 西湖区 文三路8号,310012");
    EXPECT_EQ(rows[0]["goods"], "衣服");
    // With no mobile number the landline is used, the row's own goods 围巾 win over --goods, and the
    // postcode becomes 000000.
    EXPECT_EQ(rows[1]["receiver"], "孙小美,0571-88886666,广东省 深圳市 南山区 科技园1号,000000");
    EXPECT_EQ(rows[1]["goods"], "围巾");
    for (int i : {0, 1}) {
        EXPECT_EQ(rows[i]["status"], "下单成功");
        EXPECT_NE(rows[i]["sender"].get<std::string>().find("王发货"), std::string::npos);
    }
    // The masked row keeps its place in rows, with no waybill.
    EXPECT_EQ(rows[2]["waybill"], "");
    EXPECT_NE(rows[2]["status"].get<std::string>().find("打码"), std::string::npos);
}

// Each case gives the arguments, the password (null for none), the expected status and a fragment
// of standard error. Status 1 marks a failure from the service or the command, status 2 a usage
// error.
TEST_F(OnlineCommandsTest, FailuresAreReportedWithTheServicesMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* password;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"balance", "--account", "demo1"}, "wrong-password", 1, "账号或密码错误"},
        {{"balance"}, kPassword, 2, "--account is required"},
        {{"balance", "--account", "demo1"}, nullptr, 2, "no password"},
        {{"submit", Fixture("orders.csv"), "--account", "demo1", "--company", "nosuch"},
         kPassword,
         1,
         "no courier company 'nosuch'"},
        {{"submit", Fixture("orders.csv"), "--account", "demo1"},
         kPassword,
         2,
         "--company is required"},
        {{"orders", "--account", "demo1", "--status", "lost"}, kPassword, 2, "--status"},
        {{"senders", "delete", "999999", "--account", "demo1"},
         kPassword,
         1,
         "no sender address with id 999999"},
        {{"senders", "add", "--account", "demo1", "--linkman", "甲", "--phone", "13800000000",
          "--address", "广东省深圳市联合广场"},
         kPassword,
         1,
         "发货地址中未找到区县"},
    };
    for (const Case& c : cases) {
        const CliRun run = Run(c.args, c.password);
        EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Whatever the outcome, the password must not be echoed on either stream.
        if (c.password) {
            EXPECT_EQ(run.out.find(c.password), std::string::npos);
            EXPECT_EQ(run.err.find(c.password), std::string::npos);
        }
    }
    // After the wrong-password case, a correct login still works and prints a balance with a
    // decimal point.
    const CliRun run = Run({"balance", "--account", "demo1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find('.'), std::string::npos);
}

}  // namespace
}  // namespace kelvari::cli
