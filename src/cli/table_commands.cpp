// kelvari-cli convert and template: the order table's file import and export, and the import
// template, as the program writes them.

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/import_mapping.h"
#include "core/parcel/import_template.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"

namespace kelvari::cli {

// Implements the convert and template subcommands of the command-line tool. RunConvert parses its
// arguments into ConvertArgs, checks the file kinds and that INPUT exists, and imports INPUT into
// an OrderTable through ImportOrderFile. It then either prints a preview (dry run) or exports the
// table through ExportOrderFile. RunTemplate parses its own simpler arguments and hands the folder
// to WriteImportTemplate. Messages go to stderr and results to stdout, and every error path
// returns kExitUsage, the status 2 that both help texts promise.
const std::string_view kConvertHelp =
    R"(Usage: kelvari-cli convert INPUT OUTPUT [--columns LIST] [--titles auto|yes|no]
                           [--separator TEXT] [--dry-run]

Imports INPUT into an order table as the program's import does, then exports the table to
OUTPUT as the program's export does, and prints how many rows were read and written.

INPUT is a .txt, .csv, .xls or .xlsx file, one order per line (per sheet row of a workbook).
A .txt file is split at "|", or at tabs when its first non-empty line has no "|"; a .csv file
at "," (quoted fields may hold commas); a workbook is read from its first sheet. Empty lines
are skipped. Text files may be UTF-8 (with or without a byte-order mark) or GB18030/GBK.
Without a header the fields are 发货信息, 收货信息, 物品 and 重量; they fill table columns 2
to 5.

)" KELVARI_CLI_COLUMNS_HELP R"(
OUTPUT is a .txt, .csv, .xls or .xlsx file; it is replaced if it exists. Text files are
written as GB18030 with CR LF line ends. An .xls sheet holds at most 65536 rows; a longer
table goes on to further sheets.

Table columns: 1 快递单号, 2 发货信息, 3 收货信息, 4 物品, 5 重量, 6 价格, 7 快递公司,
8 下单时间, 9 状态.

Options:
  --columns LIST    the columns to write, in that order, e.g. 3,2 (default 1,2,...,9);
                    given as MEANING=N,... (name=3,phone=4,address=5, INPUT columns
                    counted from 1) it reads INPUT by these columns instead of its header;
                    give the option twice for both
  --dry-run         write nothing: print how INPUT's columns were read and its first rows
                    with their check results (OUTPUT may be left out)
  --titles MODE     auto (default): a title row in workbooks only; yes: titles in every
                    format; no: no titles
  --separator TEXT  the field separator of a .txt OUTPUT (default none: fields back to
                    back); a .csv OUTPUT always uses ","
  -h, --help        show this text

Exit status: 0 when the file was written, 2 for a usage or file error.
)";

const std::string_view kTemplateHelp =
    R"(Usage: kelvari-cli template FOLDER [--xlsx]

Writes the import template workbook into FOLDER and prints its path: ParcelTemplete.xls, or
with --xlsx ParcelTemplete.xlsx. An existing template is never replaced: the new one gets the
current time (yyyyMMddHHmmss) before its extension.

Options:
  --xlsx      write an Excel 2007 workbook (.xlsx) instead of an Excel 97-2003 one (.xls)
  -h, --help  show this text

Exit status: 0 when the template was written, 2 for a usage or file error.
)";

namespace {

// Prints the message followed by a hint to run --help, and returns kExitUsage so that callers can
// write `return Usage(...)` in one step.
int Usage(std::string_view command, std::string_view message) {
    std::cerr << kProgram << ' ' << command << ": " << message << "\nTry '" << kProgram << ' '
              << command << " --help'.\n";
    return kExitUsage;
}

// Used for file and write errors: it gives the same exit status as Usage but leaves out the --help
// hint, because the command line itself was valid.
int Fail(std::string_view command, std::string_view message) {
    std::cerr << kProgram << ' ' << command << ": " << message << '\n';
    return kExitUsage;
}

// The defaults write all nine table columns in order, with smart titles and an empty separator, so
// .txt fields run back to back. `import` keeps its defaults unless a --columns MEANING=N option
// fills it.
struct ConvertArgs {
    std::vector<std::string> files;
    parcel::ExportOptions options{{1, 2, 3, 4, 5, 6, 7, 8, 9}, parcel::kTitlesSmart, ""};
    parcel::ImportOptions import;
    bool dryRun = false;
    bool help = false;
};

// Splits the list at commas, and every item must be a whole decimal integer of at least 1 and
// below kOrderColumnCount. For example, "3,2" gives {3,2}. An empty item (as in "3,,2" or a
// trailing comma) or "3x" makes the whole list nullopt. Duplicates are kept.
std::optional<std::vector<int>> ParseColumns(std::string_view list) {
    std::vector<int> columns;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        int column = 0;
        // from_chars accepts no leading blank or '+', and it stops at the first non-digit; the end
        // check below rejects such a partial parse.
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), column);
        if (ec != std::errc() || end != item.data() + item.size() || column < 1 ||
            column >= parcel::kOrderColumnCount)
            return std::nullopt;
        columns.push_back(column);
        if (comma == std::string_view::npos)
            return columns;
        list.remove_prefix(comma + 1);
    }
}

// Fills `out`; on a usage error returns the message.
std::optional<std::string> ParseConvertArgs(std::span<const std::string_view> args,
                                            ConvertArgs& out) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // After "--" every argument is a file, and a lone "-" is always a file name rather than an
        // option.
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            out.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        if (arg == "--dry-run") {
            out.dryRun = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // Splits at the first '=' only, so "--columns=name=3" gives the name "--columns" and the
        // value "name=3", which is then read as a mapping.
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // The name is checked before a value is looked for, so an unknown "--foo=bar" is reported
        // with the whole argument.
        if (name != "--columns" && name != "--titles" && name != "--separator")
            return "unknown option '" + std::string(arg) + "'";
        if (!value) {
            if (i + 1 >= args.size())
                return "option '" + std::string(name) + "' needs a value";
            // The next argument is taken as the value even if it begins with "-"; for example,
            // "--separator -" sets the separator "-".
            value = args[++i];
        }
        // A value containing '=' is a column mapping for the import, and any other value is the
        // output column list. This is why the option can be given twice to set both; a later plain
        // list replaces an earlier one.
        if (name == "--columns" && value->find('=') != std::string_view::npos) {
            if (std::optional<std::string> error = TakeColumnsOption(*value, out.import))
                return error;
        } else if (name == "--columns") {
            std::optional<std::vector<int>> columns = ParseColumns(*value);
            if (!columns)
                return "--columns takes table columns 1 to 9 separated by commas, not '" +
                       std::string(*value) + "'";
            out.options.columns = std::move(*columns);
        } else if (name == "--titles") {
            if (*value == "auto")
                out.options.titleMode = parcel::kTitlesSmart;
            else if (*value == "yes")
                out.options.titleMode = parcel::kTitlesWritten;
            else if (*value == "no")
                out.options.titleMode = parcel::kTitlesNone;
            else
                return "--titles takes auto, yes or no, not '" + std::string(*value) + "'";
        } else {
            out.options.separator = std::string(*value);
        }
    }
    // Help skips the file-count check, so "convert --help" works with no files.
    if (out.help)
        return std::nullopt;
    // A dry run needs INPUT and allows an optional OUTPUT (one or two files); otherwise exactly
    // two files are required.
    if (out.dryRun ? out.files.empty() || out.files.size() > 2 : out.files.size() != 2)
        return "expected INPUT and OUTPUT";
    return std::nullopt;
}

}  // namespace

int RunConvert(std::span<const std::string_view> args) {
    ConvertArgs parsed;
    if (std::optional<std::string> error = ParseConvertArgs(args, parsed))
        return Usage("convert", *error);
    if (parsed.help) {
        std::cout << kConvertHelp;
        return kExitOk;
    }
    const std::string& input = parsed.files[0];
    // OUTPUT is empty only in a dry run with a single file, and the dry run never checks or uses
    // it.
    const std::string output = parsed.files.size() > 1 ? parsed.files[1] : std::string();
    if (sheets::TableFileKindOf(input) == sheets::TableFileKind::kOther)
        return Usage("convert", "INPUT must be a .txt, .csv, .xls or .xlsx file: " + input);
    if (!parsed.dryRun && sheets::TableFileKindOf(output) == sheets::TableFileKind::kOther)
        return Usage("convert", "OUTPUT must be a .txt, .csv, .xls or .xlsx file: " + output);
    std::error_code error;
    // The error_code overload does not throw; a missing path and a directory both fail here with
    // the same message.
    if (!std::filesystem::is_regular_file(input, error))
        return Fail("convert", "cannot read " + input + ": no such file");

    parcel::OrderTable table;
    const parcel::ImportResult imported =
        parcel::ImportOrderFile(table, input, {}, {}, parsed.import);
    if (imported.status != parcel::ImportResult::Status::kImported)
        return Fail("convert", "cannot read " + input + ": " + imported.message);
    if (parsed.dryRun) {
        // The flag tells the preview whether INPUT's columns came from a --columns mapping rather
        // than from its header.
        PrintImportPreview(std::cout, input, imported, parsed.import.mapping.has_value(), table, 0);
        std::cout.flush();
        // Checking the stream after the flush turns a failed write to stdout into an error status
        // instead of a silent success.
        return std::cout ? kExitOk : Fail("convert", "cannot write the output");
    }
    // Reached only after a successful import. OUTPUT is written from the whole table with the
    // column list, title mode and separator taken from the options.
    const parcel::ExportResult exported = parcel::ExportOrderFile(output, table, parsed.options);
    if (exported.status != parcel::ExportResult::Status::kWritten)
        return Fail("convert", "cannot write " + output + ": " + exported.message);

    std::cout << "read " << imported.rows << " rows from " << input << '\n'
              << "wrote " << exported.rows << " rows to " << output << '\n';
    std::cout.flush();
    return std::cout ? kExitOk : Fail("convert", "cannot write the output");
}

// Arguments are handled left to right: --help returns at once, but an unknown option that comes
// before it is reported first.
int RunTemplate(std::span<const std::string_view> args) {
    std::vector<std::string> folders;
    bool xlsx = false;
    bool optionsEnded = false;
    for (std::string_view arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            std::cout << kTemplateHelp;
            return kExitOk;
        } else if (!optionsEnded && arg == "--xlsx") {
            xlsx = true;
        } else if (!optionsEnded && arg.starts_with("-") && arg != "-") {
            return Usage("template", "unknown option '" + std::string(arg) + "'");
        } else {
            folders.emplace_back(arg);
        }
    }
    // Exactly one folder is required; none, or two or more, is a usage error.
    if (folders.size() != 1)
        return Usage("template", "expected one FOLDER");
    const parcel::TemplateResult result = parcel::WriteImportTemplate(
        folders[0], xlsx ? parcel::TemplateFormat::kXlsx : parcel::TemplateFormat::kXls);
    if (!result.ok)
        return Fail("template", "cannot write the template: " + result.detail);
    // The printed path is the one WriteImportTemplate reports, which may carry a time stamp when a
    // template already exists.
    std::cout << result.path << '\n';
    std::cout.flush();
    return std::cout ? kExitOk : Fail("template", "cannot write the output");
}

}  // namespace kelvari::cli
