// kelvari-cli: the command-line client. `kelvari-cli COMMAND [ARGUMENTS]`.

#include <iostream>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace kelvari::cli {
namespace {

// WriteUsage lists the commands in this order, and FindCommand returns the first entry whose name
// matches.
const Command kCommands[] = {
    {"check", "recognise receiver lines: name, phone, address and postcode", kCheckHelp, RunCheck},
    {"split-address", "split addresses into province, city, district and street", kSplitAddressHelp,
     RunSplitAddress},
    {"convert", "convert an order file: TXT, CSV, XLS or XLSX", kConvertHelp, RunConvert},
    {"template", "write the import template workbook", kTemplateHelp, RunTemplate},
    {"balance", "show the account's balance", kBalanceHelp, RunBalance},
    {"companies", "list the courier companies and their prices", kCompaniesHelp, RunCompanies},
    {"senders", "list, add, modify or delete sender addresses", kSendersHelp, RunSenders},
    {"submit", "place the orders of an order file", kSubmitHelp, RunSubmit},
    {"orders", "list the account's orders", kOrdersHelp, RunOrders},
    {"cancel", "cancel the order of a waybill", kCancelHelp, RunCancel},
    {"consume", "list the account's consumption records", kConsumeHelp, RunConsume},
    {"plugins", "list, install, update or remove plugins", kPluginsHelp, RunPlugins},
};

void WriteUsage(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [ARGUMENTS]\n"
        << "       " << kProgram << " COMMAND --help\n\n"
        << "Command-line client of Kelvari, the empty-parcel waybill service.\n\nCommands:\n";
    for (const Command& c : kCommands) {
        // Pads each name to a 16-character column, so "split-address" (13 characters) gets 3
        // spaces; every name must stay shorter than 16 for the subtraction to stay positive.
        out << "  " << c.name << std::string(16 - c.name.size(), ' ') << c.summary << '\n';
    }
    out << "  help [COMMAND]  show this text, or the help of a command\n\n"
        << "Exit status: 0 success, 1 some input failed its check or the service refused,\n"
        << "2 usage or file error.\n";
}

const Command* FindCommand(std::string_view name) {
    for (const Command& c : kCommands) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

int UnknownCommand(std::string_view name) {
    std::cerr << kProgram << ": unknown command '" << name << "'\nTry '" << kProgram
              << " --help'.\n";
    return kExitUsage;
}

int Main(std::span<const std::string_view> args) {
    if (args.empty()) {
        WriteUsage(std::cerr);
        return kExitUsage;
    }
    const std::string_view first = args.front();
    // "help" with a command name prints that command's help to standard output. "help", "--help"
    // or "-h" alone print the usage there with success, while no arguments at all print it to
    // standard error as a usage error.
    if (first == "--help" || first == "-h" || first == "help") {
        if (first == "help" && args.size() > 1) {
            const Command* command = FindCommand(args[1]);
            if (!command)
                return UnknownCommand(args[1]);
            std::cout << command->help;
            return kExitOk;
        }
        WriteUsage(std::cout);
        return kExitOk;
    }
    const Command* command = FindCommand(first);
    if (!command)
        return UnknownCommand(first);
    // The command sees only the arguments after its own name.
    return command->run(args.subspan(1));
}

}  // namespace

}  // namespace kelvari::cli

int main(int argc, char** argv) {
    // Detaches the C++ streams from C stdio, so output should go through std::cout and std::cerr
    // only; mixed writes may come out of order.
    std::ios::sync_with_stdio(false);
    // argv[0], the program's own path, is left out.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return kelvari::cli::Main(args);
}
