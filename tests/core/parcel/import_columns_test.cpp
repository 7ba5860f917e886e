/*
 * Tests how import headers are recognised and how their columns become order cells. ReadHeader
 * decides whether a row is a platform header, the fixed import template or plain data, and its
 * mapping feeds ColumnPlan and MapRow, which fills the receiver cell plus the sender, company and
 * weight defaults. ParseMappingText and MissingMeanings cover mappings typed by hand.
 * ImportTableFile and PasteText run the whole path for files and pasted text. RememberMapping and
 * RememberedMapping store a chosen mapping per account and header in a ConfigStore.
 */
#include "core/parcel/import_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/address/contact_validation.h"
#include "core/app/config_store.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"
#include "support/temp_dir.h"

namespace kelvari::parcel {
namespace {

using kelvari::testing::TempDir;
using kelvari::testing::WriteFileBytes;
using Cells = std::vector<std::string>;

// Turns a ReadHeader result into one comparable string: "no header" for a data row, otherwise the
// mapping text with 1-based columns, prefixed "template:" when the fixed template layout was
// found. For example, "收货人姓名" as the third cell reads as name=3.
std::string HeaderMapping(const Cells& cells) {
    const HeaderRead header = ReadHeader(std::span<const std::string>(cells));
    if (!header.isHeader)
        return "no header";
    return (header.isTemplate ? "template:" : "") + MappingText(header.mapping);
}

TEST(ImportColumns, ReadsThePlatformsHeadersByName) {
    struct Case {
        Cells header;
        std::string mapping;
    };
    // The expected text keeps the mapping's order, so "phone=5,phone=4" shows the mobile column
    // ranked ahead of the landline column. Unknown columns such as "买家会员名" get no entry, and one
    // known word next to a phone-like cell is still read as data.
    const Case cases[] = {
        // Taobao/Tmall: the buyer's account name is no receiver; 联系手机 before 联系电话.
        {{"订单编号", "买家会员名", "收货人姓名", "联系电话", "联系手机", "收货地址", "宝贝标题",
          "宝贝总数量", "买家留言", "卖家备注"},
         "name=3,phone=5,phone=4,address=6,goods=7,quantity=8,remark=9,remark=10"},
        // Split address columns (JD, Douyin), full-width brackets and marks, colons.
        {{"订单号", "*收货人", "手机（必填）", "省份", "城市", "区/县", "街道", "详细地址：",
          "商品名称", "数量"},
         "name=2,phone=3,province=4,city=5,district=6,street=7,address=8,goods=9,quantity=10"},
        // Pinduoduo: 收件人, 手机 and the place columns 省 / 市 / 区.
        {{"商品", "订单号", "收件人", "手机", "省", "市", "区", "街道", "邮编", "快递公司",
          "运单号"},
         "goods=1,name=3,phone=4,province=5,city=6,district=7,street=8,postcode=9,company=10,"
         "waybill=11"},
        // Many unknown columns around two known ones still make a header.
        {{"店铺", "付款时间", "收件人姓名", "状态", "收件人电话", "金额"}, "name=3,phone=5"},
        // The import template's own header: the fixed layout.
        {{"发货信息(必填)", "收货信息(必填)", "物品(选填)", "重量(选填)"},
         "template:sender=1,receiver=2,goods=3,weight=4"},
        // Data, not a header: one known word only, or a phone in the row.
        {{"张三", "13800138000", "浙江省 杭州市 西湖区 文三路1号"}, "no header"},
        {{"收货人", "13800138000", "地址"}, "no header"},
        {{"备注", "something"}, "no header"},
    };
    // The first header cell tags each failure, so a broken case can be found in the list.
    for (const Case& c : cases)
        EXPECT_EQ(HeaderMapping(c.header), c.mapping) << c.header[0];
}

TEST(ImportColumns, MapsExportRowsIntoReceiverCells) {
    struct Case {
        Cells header;
        Cells row;
        std::string receiver;
        // MapRow's refusal is optional; value_or("") lets an empty string here mean the row is
        // accepted.
        std::string refusal;  // "" none
    };
    // Carries both a landline and a mobile column, so the cases below show which one wins and the
    // fallback when the mobile cell is blank.
    const Cells taobao = {"订单编号", "收货人姓名", "联系电话", "联系手机", "收货地址", "宝贝标题"};
    // Province, city and district come as separate columns; the expected receivers show them
    // joined with spaces unless the detail column already starts with the province.
    const Cells split = {"收件人", "手机", "省", "市", "区", "详细地址", "邮编"};
    const Case cases[] = {
        // Guards of spreadsheets, +86 and blanks; the postcode in brackets at the end.
        {taobao,
         {"2024001", "张三", "", "'+86 138 0013 8000", "浙江省 杭州市 西湖区 文三路1号(310000)",
          "T恤"},
         "张三,13800138000,浙江省 杭州市 西湖区 文三路1号,310000",
         ""},
        {taobao,
         {"2024002", "李四", "0571-88886666", "=\"13912345678\"", "上海市 浦东新区 a路2号"},
         "李四,13912345678,上海市 浦东新区 a路2号,000000",
         ""},
        // The mobile column empty: the other phone column is read.
        {taobao,
         {"2024003", "王五", "0571-88886666", "", "浙江省杭州市西湖区文三路3号（310012）"},
         "王五,0571-88886666,浙江省杭州市西湖区文三路3号,310012",
         ""},
        // Masked: refused with its reason, the number kept for the eye.
        {taobao,
         {"2024004", "赵六", "", "138****1234", "浙江省 杭州市 西湖区 文三路4号"},
         "赵六,138****1234,浙江省 杭州市 西湖区 文三路4号,000000",
         "收货信息中未找到联系电话：号码“138****1234”已被平台打码，请换成完整号码"},
        // Privacy numbers keep their extension.
        {taobao,
         {"2024005", "孙七", "", "13800138000转1234", "浙江省 杭州市 西湖区 文三路5号"},
         "孙七,13800138000-1234,浙江省 杭州市 西湖区 文三路5号,000000",
         ""},
        {taobao,
         {"2024006", "周八", "", "13800138000-5678", "浙江省 杭州市 西湖区 文三路6号"},
         "周八,13800138000-5678,浙江省 杭州市 西湖区 文三路6号,000000",
         ""},
        // Place columns joined; a detail column that repeats the province is taken alone.
        {split,
         {"吴九", "13700137000", "广东省", "深圳市", "福田区", "联合广场B座", "518000"},
         "吴九,13700137000,广东省 深圳市 福田区 联合广场B座,518000",
         ""},
        {split,
         {"郑十", "13700137001", "广东省", "深圳市", "福田区", "广东省深圳市福田区联合广场C座"},
         "郑十,13700137001,广东省深圳市福田区联合广场C座,000000",
         ""},
    };
    // The sender, weight and company defaults must appear unchanged in every mapped row whatever
    // the header, as the checks inside the loop confirm.
    const ImportDefaults defaults{"发件人,13500135000,浙江省 杭州市 西湖区 a路,000000", "衣服", "2",
                                  "yuantong"};
    for (const Case& c : cases) {
        const HeaderRead header = ReadHeader(std::span<const std::string>(c.header));
        ASSERT_TRUE(header.isHeader);
        // MapRow reads string_views into c.row, which stays alive for the whole iteration.
        std::vector<std::string_view> cells(c.row.begin(), c.row.end());
        // The receiver cell is "name,phone,address,postcode". A bracketed "(310000)" or "（310012）"
        // at the end of the address becomes the postcode, and 000000 stands in when none is found.
        const MappedRow row = MapRow(cells, ColumnPlan(header.mapping), defaults);
        EXPECT_EQ(row.cells[kColumnReceiver], c.receiver) << c.row[0];
        EXPECT_EQ(row.refusal.value_or(""), c.refusal) << c.row[0];
        EXPECT_EQ(row.cells[kColumnSender], defaults.sender);
        EXPECT_EQ(row.cells[kColumnCompany], "yuantong");
        EXPECT_EQ(row.cells[kColumnWeight], "2");
    }
    // The privacy number passes the check every row gets before it is ordered.
    const ContactCellCheck check = ValidateContactCell(
        "孙七,13800138000-1234,浙江省 杭州市 西湖区 文三路5号,000000", kReceiverColumnTitle);
    EXPECT_TRUE(check.valid) << check.status;
    EXPECT_EQ(check.receiver.phone, "13800138000-1234");
}

TEST(ImportColumns, ParsesColumnListsWithClearErrors) {
    // Repeated meanings are allowed and keep their order when written back; only a column used
    // twice is rejected.
    const MappingParse good = ParseMappingText("name=3,phone=4,address=5,phone=6");
    ASSERT_TRUE(good.mapping);
    EXPECT_EQ(MappingText(*good.mapping), "name=3,phone=4,address=5,phone=6");
    EXPECT_TRUE(MissingMeanings(*good.mapping).empty());
    struct Bad {
        std::string text;
        std::string error;
    };
    // Error texts are compared by prefix only, so the parser may add detail after them.
    const Bad bad[] = {
        {"name=3,mobile=4", "unknown meaning 'mobile'"},
        {"name=0", "'0' is no column number"},
        {"name=x", "'x' is no column number"},
        {"name=3,phone=3", "column 3 is given two meanings"},
        {"name", "'name' is not MEANING=COLUMN"},
        {"", "no columns given"},
    };
    for (const Bad& b : bad) {
        const MappingParse parsed = ParseMappingText(b.text);
        EXPECT_FALSE(parsed.mapping) << b.text;
        EXPECT_TRUE(parsed.error.starts_with(b.error)) << b.text << ": " << parsed.error;
    }
    // Only name, phone and address count as required, and they are listed in that fixed order.
    EXPECT_EQ(MissingMeanings(*ParseMappingText("goods=1").mapping),
              (std::vector{ColumnMeaning::kName, ColumnMeaning::kPhone, ColumnMeaning::kAddress}));
}

std::vector<TableRow> Rows(const OrderTable& table) {
    return table.ReadRows(0, table.RowCount());
}

// A Taobao export as a shop owner gets it: a header, empty lines, two exports put together (the
// header again), a masked phone, quoted commas.
constexpr std::string_view kTaobaoCsv =
    "订单编号,买家会员名,收货人姓名,联系手机,收货地址,宝贝标题,宝贝总数量,备注\r\n"
    "1001,tb_abc,张三,'13800138000,\"浙江省 杭州市 西湖区 文三路1号(310000)\",\"T恤,白\",2,\r\n"
    "\r\n"
    "订单编号,买家会员名,收货人姓名,联系手机,收货地址,宝贝标题,宝贝总数量,备注\r\n"
    "1002,tb_def,李四,138****1234,上海市 浦东新区 世纪大道1号,帽子,1,急\r\n";

// The table already holds one row, so imported rows are numbered from 2. The CSV's blank line and
// repeated header yield no rows, leaving two. The masked-phone row is still appended but marked
// refused, so rows stays 2 while refused is 1. Goods "T恤,白" with quantity 2 becomes "T恤 白×2".
TEST(ImportColumns, ImportsAnExportByItsHeaderInEveryFormat) {
    TempDir dir;
    const ImportDefaults defaults{"发件人,13500135000,浙江省 杭州市 西湖区 a路,000000", "", "1",
                                  "yuantong"};
    // The same export as CSV, as tab-separated TXT and as XLSX.
    const std::string csv = dir.File("taobao.csv");
    WriteFileBytes(csv, kTaobaoCsv);
    const std::string txt = dir.File("taobao.txt");
    {
        OrderTable source;
        std::string text;
        for (std::string_view line :
             {"订单编号\t收货人姓名\t联系手机\t收货地址\t宝贝标题\t宝贝总数量",
              "1001\t张三\t'13800138000\t浙江省 杭州市 西湖区 文三路1号(310000)\tT恤,白\t2",
              "1002\t李四\t138****1234\t上海市 浦东新区 世纪大道1号\t帽子\t1"})
            text += std::string(line) + "\r\n";
        WriteFileBytes(txt, text);
    }
    const std::string xlsx = dir.File("taobao.xlsx");
    {
        OrderTable sheet(
            {"订单编号", "收货人姓名", "联系手机", "收货地址", "宝贝标题", "宝贝总数量"});
        sheet.AppendRow({"1001", "张三", "13800138000", "浙江省 杭州市 西湖区 文三路1号(310000)",
                         "T恤,白", "2"});
        sheet.AppendRow(
            {"1002", "李四", "138****1234", "上海市 浦东新区 世纪大道1号", "帽子", "1"});
        // Exports columns 0 to 5 with their titles, so the workbook starts with the same header
        // row as the CSV and TXT files.
        const ExportOptions options{{0, 1, 2, 3, 4, 5}, kTitlesWritten, ""};
        ASSERT_EQ(WriteExcelExport(xlsx, sheet, options, true, sheets::TableFileKind::kXlsx).status,
                  ExportResult::Status::kWritten);
    }
    // All three formats must give identical rows, which shows that header detection does not
    // depend on the file type.
    for (const std::string& path : {csv, txt, xlsx}) {
        OrderTable table;
        table.AppendRow({"1", "", "old row"});
        const ImportResult result = ImportTableFile(table, path, {}, ImportOptions{defaults, {}});
        ASSERT_EQ(result.status, ImportResult::Status::kImported) << path;
        EXPECT_TRUE(result.mapped);
        EXPECT_EQ(result.rows, 2) << path;
        EXPECT_EQ(result.refused, 1);
        const std::vector<TableRow> rows = Rows(table);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].cells[kColumnNumber], "2");
        EXPECT_EQ(rows[1].cells[kColumnReceiver],
                  "张三,13800138000,浙江省 杭州市 西湖区 文三路1号,310000")
            << path;
        EXPECT_EQ(rows[1].cells[kColumnGoods], "T恤 白×2");
        EXPECT_EQ(rows[1].cells[kColumnSender], defaults.sender);
        EXPECT_EQ(rows[1].state.status, RowStatus::kPending);
        EXPECT_EQ(rows[2].cells[kColumnNumber], "3");
        EXPECT_EQ(rows[2].state.status, RowStatus::kRefused) << path;
        EXPECT_NE(rows[2].state.reason.find("打码"), std::string::npos);
    }
}

TEST(ImportColumns, FixedLayoutSkipsTheTemplateRowsAndAForcedMappingWins) {
    TempDir dir;
    // The template saved as CSV with its two rows left in, and the header again further down.
    const std::string path = dir.File("template.csv");
    WriteFileBytes(path,
                   "\"空包导入模板\r\n信息格式：联系人,电话,地址,邮编\",,,\r\n"
                   "发货信息(必填),收货信息(必填),物品(选填),重量(选填)\r\n"
                   "a,b,c,d\r\n"
                   "发货信息(必填),收货信息(必填),物品(选填),重量(选填)\r\n"
                   "e,f,g,h\r\n");
    OrderTable table;
    const ImportResult result = ImportTableFile(table, path);
    EXPECT_FALSE(result.mapped);
    ASSERT_EQ(table.RowCount(), 2);
    EXPECT_EQ(Rows(table)[0].cells[kColumnSender], "a");
    EXPECT_EQ(Rows(table)[1].cells[kColumnWeight], "h");
    EXPECT_EQ(Rows(table)[1].cells[kColumnNumber], "2");

    // A file without a header read by a mapping given by hand.
    const std::string plain = dir.File("plain.csv");
    WriteFileBytes(plain, "x,王芳,13698765432,浙江省杭州市西湖区文三路90号\r\n");
    OrderTable mapped;
    ImportOptions options;
    // This file has no header, so only the given mapping places its cells; column 1 ("x") has no
    // meaning and is dropped.
    options.mapping = ParseMappingText("name=2,phone=3,address=4").mapping;
    ASSERT_EQ(ImportTableFile(mapped, plain, {}, options).rows, 1);
    EXPECT_EQ(Rows(mapped)[0].cells[kColumnReceiver],
              "王芳,13698765432,浙江省杭州市西湖区文三路90号,000000");
}

// Spaces inside the pasted phone are removed and the place columns are joined with spaces. With no
// goods column, the goods cell comes from options.defaults.goods.
TEST(ImportColumns, PasteWithAHeaderLineIsReadByItsColumns) {
    OrderTable table;
    const std::string paste =
        "收件人\t手机\t省\t市\t区\t详细地址\r\n"
        "王芳\t136 9876 5432\t浙江省\t杭州市\t西湖区\t文三路90号\r\n";
    ImportOptions options;
    options.defaults.goods = "鞋";
    const PasteResult result = PasteText(table, paste, std::nullopt, {}, options);
    EXPECT_EQ(result.kind, PasteKind::kMappedRows);
    ASSERT_EQ(table.RowCount(), 1);
    EXPECT_EQ(Rows(table)[0].cells[kColumnReceiver],
              "王芳,13698765432,浙江省 杭州市 西湖区 文三路90号,000000");
    EXPECT_EQ(Rows(table)[0].cells[kColumnGoods], "鞋");
    const TablePreview preview = ReadTextPreview(paste, "\t");
    EXPECT_TRUE(preview.header.isHeader);
    // The preview counts the header line among its rows, hence 2 for one data line.
    EXPECT_EQ(preview.rows.size(), 2u);
}

// The mapping is keyed by account and header text. A second ConfigStore reads the same file, so
// the check passes only if the mapping was actually written to it. Surrounding blanks and trailing
// empty cells do not change the key, but one differing cell (手机 instead of 电话) does.
TEST(ImportColumns, RemembersAMappingPerAccountAndHeader) {
    TempDir dir;
    app::ConfigStore config;
    config.Open(dir.File("Config.ini"), true);
    const Cells header = {"订单号", "收货人", "电话", "地址", "", ""};
    const ColumnMapping chosen = *ParseMappingText("name=2,phone=3,address=4").mapping;
    RememberMapping(config, "zhang", header, chosen);
    app::ConfigStore reread;
    ASSERT_TRUE(reread.Open(dir.File("Config.ini")));
    EXPECT_EQ(RememberedMapping(reread, "zhang", header), chosen);
    // Blanks and trailing empty cells make no other header; another account or header does.
    EXPECT_EQ(RememberedMapping(reread, "zhang", Cells{" 订单号", "收货人 ", "电话", "地址"}),
              chosen);
    EXPECT_FALSE(RememberedMapping(reread, "li", header));
    EXPECT_FALSE(RememberedMapping(reread, "zhang", Cells{"订单号", "收货人", "手机", "地址"}));
}

}  // namespace
}  // namespace kelvari::parcel
