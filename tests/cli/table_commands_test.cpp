// kelvari-cli convert and template, run as a user runs them.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/parcel/order_import.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"

namespace kelvari::cli {
namespace {

using kelvari::testing::ReadFileBytes;
using kelvari::testing::TempDir;

std::string Fixture(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / ".." / "fixtures" / "parcel" / name)
        .lexically_normal()
        .string();
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Quoted(std::string_view arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args) {
    const char* build = std::getenv("KELVARI_BUILD_DIR");
    EXPECT_NE(build, nullptr) << "KELVARI_BUILD_DIR is not set";
    std::string command = Quoted(std::string(build ? build : ".") + "/src/cli/kelvari-cli");
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " </dev/null >" + Quoted(dir.File("stdout")) + " 2>" + Quoted(dir.File("stderr"));
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileBytes(dir.File("stdout")),
            ReadFileBytes(dir.File("stderr"))};
}

// Columns 2 to 5 of a file imported by the program.
std::vector<std::vector<std::string>> Imported(const std::string& path) {
    parcel::OrderTable table;
    parcel::ImportTableFile(table, path);
    std::vector<std::vector<std::string>> rows;
    for (const parcel::TableRow& row : table.ReadRows(0, table.RowCount()))
        rows.emplace_back(row.cells.begin() + 2, row.cells.begin() + 6);
    return rows;
}

TEST(ConvertCommand, ImportsAndExportsAsTheProgramDoes) {
    TempDir dir;
    const auto source = Imported(Fixture("orders.csv"));
    ASSERT_EQ(source.size(), 4u);

    // Defaults: columns 1 to 9, titles in a workbook only.
    CliRun run = RunCli(dir, {"convert", Fixture("orders.xls"), dir.File("out.xlsx")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "read 4 rows from " + Fixture("orders.xls") + "\nwrote 4 rows to " +
                           dir.File("out.xlsx") + "\n");
    auto rows = Imported(dir.File("out.xlsx"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"快递单号", "发货信息", "收货信息", "物品"}));
    for (std::size_t i = 0; i < source.size(); ++i)  // column 1 (waybill) is empty
        EXPECT_EQ(rows[i + 1],
                  (std::vector<std::string>{"", source[i][0], source[i][1], source[i][2]}));

    run = RunCli(dir, {"convert", Fixture("orders.xlsx"), dir.File("out.txt"), "--columns",
                       "2,3,4,5", "--titles=no", "--separator", "|"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Imported(dir.File("out.txt")), source);
    // Local text, fields joined by the separator as they stand.
    const std::string text = text::LocalToUtf8(ReadFileBytes(dir.File("out.txt")));
    const std::size_t second = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(second, text.find("\r\n", second) + 2 - second),
              "王五,13800138000,北京市 北京市 朝阳区 建国路1号,100000|赵六,0755-88886666,"
              "上海市 上海市 浦东新区 世纪大道100号,000000|13800138000|2.5\r\n");

    run = RunCli(dir, {"convert", Fixture("receivers_gbk.txt"), dir.File("out.csv"), "--titles",
                       "yes", "--columns", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(text::LocalToUtf8(ReadFileBytes(dir.File("out.csv"))),
              "收货信息\r\n"
              "\"李四,13912345678,浙江省 杭州市 西湖区 文三路90号,310000\"\r\n"
              "\"赵六,0755-88886666,上海市 上海市 浦东新区 世纪大道100号,000000\"\r\n");
}

TEST(ConvertCommand, RefusesBadArgumentsAndWritesNothing) {
    TempDir dir;
    const std::string input = Fixture("orders.csv");
    const std::vector<std::vector<std::string>> cases = {
        {"convert", input},
        {"convert", input, dir.File("out.dat")},
        {"convert", dir.File("missing.csv"), dir.File("out.csv")},
        {"convert", input, dir.File("out.csv"), "--columns", "0,1"},
        {"convert", input, dir.File("out.csv"), "--columns", "10"},
        {"convert", input, dir.File("out.csv"), "--columns", "2,,3"},
        {"convert", input, dir.File("out.csv"), "--titles", "maybe"},
        {"convert", input, dir.File("out.csv"), "--separator"},
        {"convert", input, dir.File("out.csv"), "--sheet", "2"},
        {"convert", input, dir.File("no folder/out.csv")},
    };
    for (const auto& args : cases) {
        CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.out.empty());
    }
    for (const char* name : {"out.dat", "out.csv"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

TEST(TemplateCommand, WritesTheTemplateWithoutReplacingOne) {
    TempDir dir;
    CliRun first = RunCli(dir, {"template", dir.path()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, dir.File("ParcelTemplete.xls") + "\n");
    CliRun second = RunCli(dir, {"template", dir.path()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out, first.out);
    EXPECT_TRUE(std::filesystem::exists(second.out.substr(0, second.out.size() - 1)));
    CliRun xlsx = RunCli(dir, {"template", "--xlsx", dir.path()});
    ASSERT_EQ(xlsx.status, 0) << xlsx.err;
    EXPECT_EQ(xlsx.out, dir.File("ParcelTemplete.xlsx") + "\n");
    EXPECT_EQ(Imported(dir.File("ParcelTemplete.xlsx")).size(), 2u);

    EXPECT_EQ(RunCli(dir, {"template", dir.File("missing")}).status, 2);
    EXPECT_EQ(RunCli(dir, {"template"}).status, 2);
    CliRun help = RunCli(dir, {"--help"});
    EXPECT_NE(help.out.find("convert"), std::string::npos);
    EXPECT_NE(help.out.find("template"), std::string::npos);
}

}  // namespace
}  // namespace kelvari::cli
