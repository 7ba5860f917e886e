// kelvari-cli convert and template, run as a user runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "core/parcel/order_import.h"
#include "core/text/encoding.h"
#include "support/temp_dir.h"

namespace kelvari::cli {
namespace {

using kelvari::testing::CliRun;
using kelvari::testing::ReadFileBytes;
using kelvari::testing::RunCli;
using kelvari::testing::TempDir;

// Builds the path from this source file's folder, so the tests run from any working folder;
// lexically_normal drops the ".." so the string equals the one the program prints back.
std::string Fixture(const std::string& name) {
    return (std::filesystem::path(__FILE__).parent_path() / ".." / "fixtures" / "parcel" / name)
        .lexically_normal()
        .string();
}

// Columns 2 to 5 of a file imported by the program.
std::vector<std::vector<std::string>> Imported(const std::string& path) {
    // Reads the file through ImportTableFile, as the program does, and keeps four cells of each
    // row from 0 to RowCount(), so files of any format compare by content alone.
    parcel::OrderTable table;
    parcel::ImportTableFile(table, path);
    std::vector<std::vector<std::string>> rows;
    for (const parcel::TableRow& row : table.ReadRows(0, table.RowCount()))
        rows.emplace_back(row.cells.begin() + 2, row.cells.begin() + 6);
    return rows;
}

// The csv, xls and xlsx fixtures hold the same four orders, so each conversion is checked by
// reading its output back and comparing it with the csv.
TEST(ConvertCommand, ImportsAndExportsAsTheProgramDoes) {
    TempDir dir;
    const auto source = Imported(Fixture("orders.csv"));
    ASSERT_EQ(source.size(), 4u);

    // Defaults: columns 1 to 9, titles in a workbook only.
    CliRun run = RunCli(dir, {"convert", Fixture("orders.xls"), dir.File("out.xlsx")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "read 4 rows from " + Fixture("orders.xls") + "\nwrote 4 rows to " +
                           dir.File("out.xlsx") + "\n");
    // Its title row reads back as a header: every field in its own column again.
    EXPECT_EQ(Imported(dir.File("out.xlsx")), source);

    // Text output with only columns 2 to 5, no title row and "|" between fields; the import below
    // must still find all four orders.
    run = RunCli(dir, {"convert", Fixture("orders.xlsx"), dir.File("out.txt"), "--columns",
                       "2,3,4,5", "--titles=no", "--separator", "|"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Imported(dir.File("out.txt")), source);
    // Local text, fields joined by the separator as they stand.
    const std::string text = text::LocalToUtf8(ReadFileBytes(dir.File("out.txt")));
    // Skips the first line, which ends in CRLF, and takes the second line with its CRLF; fields
    // keep their own commas and are not quoted when the separator is "|".
    const std::size_t second = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(second, text.find("\r\n", second) + 2 - second),
              "王五,13800138000,北京市 北京市 朝阳区 建国路1号,100000|赵六,0755-88886666,"
              "上海市 上海市 浦东新区 世纪大道100号,000000|13800138000|2.5\r\n");

    // A GBK text file to csv with only column 3 and a title row: cells holding commas are quoted,
    // and the column's title heads the file.
    run = RunCli(dir, {"convert", Fixture("receivers_gbk.txt"), dir.File("out.csv"), "--titles",
                       "yes", "--columns", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(text::LocalToUtf8(ReadFileBytes(dir.File("out.csv"))),
              "收货信息\r\n"
              "\"李四,13912345678,浙江省 杭州市 西湖区 文三路90号,310000\"\r\n"
              "\"赵六,0755-88886666,上海市 上海市 浦东新区 世纪大道100号,000000\"\r\n");
}

// Each run has one fault: no output path, an unknown output type, a missing input, columns 0 or
// 10, an empty column, an unknown --titles value, --separator with no value, a second sheet of a
// csv, and an output folder that does not exist.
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
        // Status 2 marks a refused command line; args.back() names the failing case.
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.out.empty());
    }
    // No refused run leaves an output file behind.
    for (const char* name : {"out.dat", "out.csv"})
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
}

// A platform export read by its header, or by --columns; --dry-run shows how and writes nothing.
TEST(ConvertCommand, ReadsAnExportByItsColumns) {
    TempDir dir;
    const std::string input = dir.File("pdd.csv");
    kelvari::testing::WriteFileBytes(input,
                                     "订单号,商品,收件人,手机,省,市,区,街道\r\n"
                                     "A1,帽子,王芳,13698765432,浙江省,杭州市,西湖区,文三路90号\r\n"
                                     "A2,鞋,李雷,136****5432,浙江省,杭州市,西湖区,文三路91号\r\n");
    // With --dry-run and no output path the command only reports how it would read the file.
    CliRun run = RunCli(dir, {"convert", input, "--dry-run"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The order number column maps to no field and is left out; a missing postcode reads as
    // 000000; the masked phone refuses row 2 with its reason, while row 1 is ok.
    EXPECT_EQ(run.out,
              "columns of " + input +
                  ": by its header\n"
                  "  2 商品 -> goods\n  3 收件人 -> name\n  4 手机 -> phone\n"
                  "  5 省 -> province\n  6 市 -> city\n  7 区 -> district\n  8 街道 -> street\n"
                  "rows: 2 (1 refused)\n"
                  "  1 王芳,13698765432,浙江省 杭州市 西湖区 文三路90号,000000 | 帽子 |  : ok\n"
                  "  2 李雷,136****5432,浙江省 杭州市 西湖区 文三路91号,000000 | 鞋 |  : "
                  "收货信息中未找到联系电话：号码“136****5432”已被平台打码，请换成完整号码\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.csv")));

    // By hand: the name from the order number's column, both --columns given.
    run = RunCli(dir, {"convert", input, dir.File("out.csv"), "--columns",
                       "name=3,phone=4,address=8", "--columns", "3", "--titles=no"});
    // Given by hand, address=8 takes the street column alone and no division is added; both rows
    // are written, the masked phone included.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(text::LocalToUtf8(ReadFileBytes(dir.File("out.csv"))),
              "\"王芳,13698765432,文三路90号,000000\"\r\n"
              "\"李雷,136****5432,文三路91号,000000\"\r\n");

    // An unknown key, column 0 and a missing phone key are each refused with a message starting
    // "--columns: ".
    for (const std::string bad :
         {"name=3,mobile=4,address=5", "name=3,phone=0,address=5", "name=3,address=5"}) {
        run = RunCli(dir, {"convert", input, dir.File("x.csv"), "--columns", bad});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.err.find("--columns: "), std::string::npos) << run.err;
    }
}

// A second run into the same folder prints another path instead of replacing the first template,
// and that file exists; --xlsx writes the xlsx form under the plain name.
TEST(TemplateCommand, WritesTheTemplateWithoutReplacingOne) {
    TempDir dir;
    CliRun first = RunCli(dir, {"template", dir.path()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, dir.File("ParcelTemplete.xls") + "\n");
    CliRun second = RunCli(dir, {"template", dir.path()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out, first.out);
    // Drops the newline the command prints after the path.
    EXPECT_TRUE(std::filesystem::exists(second.out.substr(0, second.out.size() - 1)));
    CliRun xlsx = RunCli(dir, {"template", "--xlsx", dir.path()});
    ASSERT_EQ(xlsx.status, 0) << xlsx.err;
    EXPECT_EQ(xlsx.out, dir.File("ParcelTemplete.xlsx") + "\n");
    // The template's own notice and header rows are no orders.
    EXPECT_EQ(Imported(dir.File("ParcelTemplete.xlsx")).size(), 0u);

    // A folder that does not exist and a missing folder argument are both refused with status 2.
    EXPECT_EQ(RunCli(dir, {"template", dir.File("missing")}).status, 2);
    EXPECT_EQ(RunCli(dir, {"template"}).status, 2);
    CliRun help = RunCli(dir, {"--help"});
    EXPECT_NE(help.out.find("convert"), std::string::npos);
    EXPECT_NE(help.out.find("template"), std::string::npos);
}

}  // namespace
}  // namespace kelvari::cli
