// kelvari-cli submit: an order file placed as orders exactly as the order tab places them.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "cli/import_mapping.h"
#include "cli/online_session.h"
#include "cli/row_output.h"
#include "core/app/task_guard.h"
#include "core/parcel/address_book.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/courier_companies.h"
#include "core/parcel/order_estimate.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_submission.h"
#include "core/text/number_format.h"
#include "core/text/replace.h"

namespace kelvari::cli {

const std::string_view kSubmitHelp =
    R"(Usage: kelvari-cli submit FILE --company NAME [--sender ID] [--goods TEXT] [--weight N]
                         [--columns LIST] [--out FILE] [--dry-run] [--max-cost YUAN]
                         --account NAME [--api URL] [--json]

Imports FILE into an order table as the program's import does (a .txt, .csv, .xls or .xlsx
file: a platform's order export read by its header, or the fields 发货信息, 收货信息, 物品 and
重量 per line; see below and `convert --help`) and places every row as an order exactly as the order button does: each row's sender and
receiver are checked, each row is ordered with its own goods and weight (the options' values
where its cells are empty), rows are grouped by sender, company, goods
and weight and sent in requests of at most 100 rows, and each row gets its waybill and price,
or the reason it failed, in its status. A progress bar runs on standard error; the summary
goes to standard output. Interrupting (Ctrl+C) stops after the current row; the rows already
checked are still sent.

  --company NAME  the courier company: its identifier or title (see `companies`)
  --sender ID     the sender address book entry for rows without a sender of their own
                  (see `senders list`); without it such rows take the sender list's
                  placeholder 请选择发货信息 and fail with 发货信息中未找到联系电话
  --goods TEXT    the goods of rows that name none
  --weight N      the weight in kilograms of rows that name none (default and minimum 1)
  --columns LIST  read FILE by these columns instead of its header, e.g.
                  name=3,phone=4,address=5 (columns counted from 1; a second phone=N is
                  read where the first is empty)
  --out FILE      write the resulting table (columns 1 to 9) to FILE: .txt, .csv, .xls
                  or .xlsx
  --dry-run       order nothing: print how FILE's columns were read, its first rows with
                  their check results, what the run would order (rows per company), its
                  estimated cost at the account's prices and the balance after it, exit 0
  --max-cost YUAN refuse to start when the estimated cost is higher (exit 1, nothing
                  ordered)

Options:
)" KELVARI_CLI_ONLINE_OPTIONS "\n" KELVARI_CLI_COLUMNS_HELP
    "\nExit status: 0 when every row was ordered, 1 when some row failed (one refused when\n"
    "FILE was read included) or the service refused, 2 for a usage or file error.\n";

namespace {

// Ctrl+C during a run. A signal handler can safely do next to nothing, so it only writes a byte
// to a pipe; the main thread, which drives the guard, waits on that pipe and turns the byte into
// the guard's stop request.
volatile std::sig_atomic_t interruptFd = -1;

// Saves and restores errno, since the write can change it while the handler interrupts code that
// may be about to read errno.
extern "C" void OnInterrupt(int) {
    const int saved = errno;
    const char byte = 'i';
    // A full pipe already holds a stop request, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(interruptFd, &byte, 1);
    errno = saved;
}

class Pipe {
public:
    // ok_ is declared after fds_, so fds_ already holds -1 when pipe2 fills it; the reverse order
    // would overwrite the new descriptors. O_CLOEXEC keeps them out of child processes.
    Pipe() : ok_(::pipe2(fds_, O_CLOEXEC) == 0) {}
    ~Pipe() {
        // Closes only descriptors that pipe2 created.
        if (ok_) {
            ::close(fds_[0]);
            ::close(fds_[1]);
        }
    }
    // Not copyable, so each descriptor is closed exactly once.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return ok_; }
    int ReadEnd() const { return fds_[0]; }
    int WriteEnd() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
    bool ok_;
};

// Runs `job` on a worker thread while this thread waits for it and calls `onInterrupt` (here, on
// this thread) at every Ctrl+C. Returns when the job has ended; SIGINT then acts as before.
void RunInterruptible(const std::function<void()>& job, const std::function<void()>& onInterrupt) {
    Pipe interrupts;
    Pipe finished;
    // Both pipes and a non-blocking write end are needed before the handler goes in; on any
    // failure the job runs here with SIGINT's usual behaviour.
    if (!interrupts.ok() || !finished.ok() ||
        ::fcntl(interrupts.WriteEnd(), F_SETFL, O_NONBLOCK) != 0) {
        job();  // without pipes Ctrl+C ends the program, as it would anyway
        return;
    }
    // Set before sigaction, so the handler never sees the -1 left from a previous run.
    interruptFd = interrupts.WriteEnd();
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes most system calls the handler interrupts, so the job's reads and writes
    // continue after Ctrl+C; poll is not resumed, hence its EINTR check below.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previous);

    // The job and its end marker run on the worker, leaving this thread free to react to Ctrl+C;
    // 'f' is written only after job() returns.
    std::thread worker([&job, &finished] {
        job();
        const char byte = 'f';
        [[maybe_unused]] const ssize_t written = ::write(finished.WriteEnd(), &byte, 1);
    });
    pollfd watched[2] = {{interrupts.ReadEnd(), POLLIN, 0}, {finished.ReadEnd(), POLLIN, 0}};
    for (;;) {
        // Blocks without a timeout until a Ctrl+C byte or the end marker arrives.
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // On another poll error the loop stops watching; join below still waits for the job,
            // but later Ctrl+C bytes are not read.
            break;  // nothing left to watch: just wait for the job
        }
        if (watched[0].revents & POLLIN) {
            char bytes[64];
            // Up to 64 queued bytes are drained in one read, so several quick Ctrl+C presses can
            // give a single onInterrupt call.
            if (::read(interrupts.ReadEnd(), bytes, sizeof bytes) > 0)
                onInterrupt();
        }
        // POLLHUP counts as the end marker too.
        if (watched[1].revents & (POLLIN | POLLHUP))
            break;
    }
    // Joined before the pipes are destroyed, since the worker writes to `finished`. The old
    // handler returns before interruptFd is cleared and before the pipes close, so the handler
    // never writes to a closed descriptor.
    worker.join();
    ::sigaction(SIGINT, &previous, nullptr);
    interruptFd = -1;
}

// A bar on stderr that is redrawn when its percentage changes.
class ProgressBar {
public:
    void Show(int done, int total) {
        // 100LL keeps the product from overflowing int; a total of 0 counts as done. For 37 of 120
        // rows: 3700 / 120 = 30%, filled = 6, so six # and fourteen blanks.
        const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
        // Locked because Show runs on the worker through the batch's progress event while Note
        // runs on the main thread at Ctrl+C.
        std::lock_guard lock(mutex_);
        if (percent == shown_)
            return;
        shown_ = percent;
        const int filled = percent / 5;
        std::cerr << "\rsubmitting [" << std::string(filled, '#') << std::string(20 - filled, ' ')
                  << "] " << percent << "% " << done << '/' << total << std::flush;
    }
    // A line of its own below the bar; the bar goes on under it.
    void Note(std::string_view text) {
        std::lock_guard lock(mutex_);
        std::cerr << (shown_ >= 0 ? "\n" : "") << text << '\n' << std::flush;
        // -1 makes the next Show redraw even at the same percentage, starting the bar anew below
        // the note.
        shown_ = -1;
    }
    void Finish() {
        std::lock_guard lock(mutex_);
        // Ends the bar's line only when one is open, so the summary starts on a fresh line.
        if (shown_ >= 0)
            std::cerr << '\n';
    }

private:
    std::mutex mutex_;
    int shown_ = -1;
};

// Finds the entry index for --company, first by entry name from entry 1 on, then by company title,
// where companies[i] maps to entry size - i: the first of three companies is entry 3. Returns -1
// when neither matches.
int CompanyIndex(const std::vector<parcel::CompanyEntry>& entries,
                 const std::vector<parcel::CourierCompany>& companies, const std::string& name) {
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].name == name)
            return static_cast<int>(i);
    // The entries are the companies in reverse.
    for (std::size_t i = 0; i < companies.size(); ++i)
        if (companies[i].title == name)
            return static_cast<int>(companies.size() - i);
    return -1;
}

// An amount of yuan: digits with at most two decimals.
std::optional<double> ParseYuan(std::string_view text) {
    // Counts digits before and after a single point; any other character, or a second point,
    // rejects the text.
    std::size_t digits = 0, decimals = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            (point ? decimals : digits) += 1;
        } else {
            return std::nullopt;
        }
    }
    // One to nine whole digits, at most two decimals, and a point needs a decimal: "50" and "12.5"
    // pass, "12.", ".5" and "1.234" do not. stod below only sees text it can parse.
    if (digits == 0 || digits > 9 || decimals > 2 || (point && decimals == 0))
        return std::nullopt;
    return std::stod(std::string(text));
}

// The estimate for --dry-run or an exceeded --max-cost under --json.
nlohmann::json EstimateJson(const parcel::BatchEstimate& e) {
    nlohmann::json companies = nlohmann::json::array();
    for (const parcel::CompanyCost& c : e.byCompany)
        companies.push_back(
            {{"company", c.company}, {"title", c.title}, {"rows", c.rows}, {"cost", c.cost}});
    return {{"rows", e.rows},
            {"cost", e.cost},
            {"companies", companies},
            {"refused", e.refused},
            {"unpriced", e.unpriced},
            {"balance", e.balance},
            {"balance_after", e.BalanceAfter()},
            {"covered_rows", e.coveredRows},
            {"covered_cost", e.coveredCost}};
}

}  // namespace

// Options and files are checked before logging in, so a usage error needs no password or service.
// Then the company and sender are resolved, the file imported and the batch estimated; the
// estimate is printed, or the batch runs under Ctrl+C handling and is summarised.
int RunSubmit(std::span<const std::string_view> args) {
    constexpr std::string_view command = "submit";
    OnlineArgs parsed;
    if (std::optional<std::string> error = ParseOnlineArgs(
            args,
            {"--company", "--sender", "--goods", "--weight", "--columns", "--out", "--max-cost"},
            {"--dry-run"}, parsed))
        return UsageError(command, *error);
    if (parsed.help) {
        std::cout << kSubmitHelp;
        return kExitOk;
    }
    if (parsed.positional.size() != 1)
        return UsageError(command, "expected one FILE");
    const std::string file = parsed.positional[0];
    const std::optional<std::string> companyName = parsed.Value("--company");
    if (!companyName)
        return UsageError(command, "--company is required");
    std::optional<long long> senderId;
    // Assigns inside the condition: the error fires only when --sender was given and ParseCount
    // rejected it.
    if (auto text = parsed.Value("--sender"); text && !(senderId = ParseCount(*text)))
        return UsageError(command, "--sender wants the entry's id (see `senders list`)");
    const std::optional<std::string> out = parsed.Value("--out");
    const bool dryRun = parsed.flags.contains("--dry-run");
    std::optional<double> maxCost;
    if (auto text = parsed.Value("--max-cost")) {
        maxCost = ParseYuan(*text);
        if (!maxCost)
            return UsageError(command, "--max-cost wants an amount of yuan, such as 50 or 12.5");
    }
    parcel::ImportOptions importOptions;
    if (auto text = parsed.Value("--columns"))
        if (std::optional<std::string> error = TakeColumnsOption(*text, importOptions))
            return UsageError(command, *error);
    // File kinds come from the names alone, before anything is opened.
    if (sheets::TableFileKindOf(file) == sheets::TableFileKind::kOther)
        return UsageError(command, "FILE must be a .txt, .csv, .xls or .xlsx file: " + file);
    if (out && sheets::TableFileKindOf(*out) == sheets::TableFileKind::kOther)
        return UsageError(command, "--out must name a .txt, .csv, .xls or .xlsx file: " + *out);
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; it ends as a file
    // error with status 2.
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::cerr << kProgram << ' ' << command << ": cannot read " << file << ": no such file\n";
        return kExitUsage;
    }

    int status = kExitOk;
    // On failure Open sets `status`, which becomes the exit status.
    auto session = OnlineSession::Open(parsed, command, status);
    if (!session)
        return status;
    parcel::ParcelService& service = session->Service();

    // The company and sender lists, as the order tab has them.
    const auto companyAnswer = service.ListCompanies();
    // An unreadable list names no company: the company asked for is then not found.
    if (!companyAnswer.Ok() && companyAnswer.State() != api::AnswerState::kUnreadable)
        return ServiceFailure(command, companyAnswer.Message());
    // Entries are built even from an unreadable answer; CompanyIndex then finds nothing and the
    // run ends with the not-found message.
    const std::vector<parcel::CompanyEntry> companies = parcel::CompanyEntries(companyAnswer);
    const std::vector<parcel::CourierCompany>& known = companyAnswer.Value();
    const int companyIndex = CompanyIndex(companies, known, *companyName);
    if (companyIndex < 0)
        return ServiceFailure(
            command, "no courier company '" + *companyName + "' (see `kelvari-cli companies`)");
    parcel::OrderTable addressTable(parcel::AddressColumnTitles());
    const parcel::AddressBookLoad book = parcel::LoadAddressBook(addressTable, service);
    int senderIndex = 0;
    // Searches from entry 1, so senderIndex staying 0 means no match. Without --sender it stays 0,
    // the entry the help's placeholder refers to.
    if (senderId) {
        for (std::size_t i = 1; i < book.senders.size(); ++i)
            if (book.senders[i].id == *senderId)
                senderIndex = static_cast<int>(i);
        // When the address book could not be loaded, its own message is shown instead of
        // not-found.
        if (senderIndex == 0)
            return ServiceFailure(
                command,
                book.ok ? "no sender address with id " + std::to_string(*senderId) : book.message);
    }

    parcel::SubmitForm form;
    form.company = parcel::SelectedCompanyName(companies, companyIndex);
    form.senderIndex = senderIndex;
    form.senderEntries = static_cast<int>(book.senders.size());
    form.senderText = book.senders[senderIndex].text;
    form.goods = parsed.Value("--goods").value_or("");
    form.weight = parsed.Value("--weight").value_or("");

    // Rows read by a header take the options' values for what their file lacks; the rows of
    // the fixed layout take them when they are ordered, as before.
    if (senderId)
        importOptions.defaults.sender = form.senderText;
    // Goods, weight and company defaults are always set, possibly to empty text; the sender
    // default only with --sender.
    importOptions.defaults.goods = form.goods;
    importOptions.defaults.weight = form.weight;
    importOptions.defaults.company = form.company.value_or("");
    parcel::OrderTable table;
    const parcel::ImportResult imported =
        parcel::ImportOrderFile(table, file, {}, {}, importOptions);
    // Any result other than kImported is a file error with status 2, before anything is ordered.
    if (imported.status != parcel::ImportResult::Status::kImported) {
        std::cerr << kProgram << ' ' << command << ": cannot read " << file << ": "
                  << imported.message << '\n';
        return kExitUsage;
    }

    // The guard is driven here, on the main thread, as the order tab drives its own.
    app::TaskGuard guard;
    // The guard has not begun, so the check is told no job runs; anything but kStart ends with the
    // check's message.
    parcel::SubmitCheck check = parcel::CheckSubmission(form, guard.IsRunning());
    if (check.action != parcel::SubmitCheck::Action::kStart)
        return ServiceFailure(command, check.message);
    // The check's context gets the full company list, which the estimate and the batch use.
    check.context.companies = known;

    // What the run would cost, before anything is sent.
    const api::AccountInfo account = session->Client().GetAccount();
    const parcel::BatchEstimate estimate = parcel::EstimateBatch(
        table, check.context, api::PriceTierFromWire(account.priceTier), service.Balance());
    // The 1e-9 margin keeps a sum of prices that comes out a hair above an equal limit, such as
    // 12.500000000001 against 12.5, from counting as over.
    if (dryRun || (maxCost && estimate.cost > *maxCost + 1e-9)) {
        // Tells the preview whether --columns chose the columns instead of the file's header.
        const bool forced = importOptions.mapping.has_value();
        if (parsed.json) {
            nlohmann::json json = EstimateJson(estimate);
            if (dryRun)
                json["import"] = ImportPreviewJson(file, imported, forced, table, 0);
            WriteJsonLine(std::cout, json);
        } else {
            std::string text = parcel::EstimateText(estimate);
            text::ReplaceAll(text, "\r\n", "\n");
            std::cout << text << '\n';
            if (dryRun)
                PrintImportPreview(std::cout, file, imported, forced, table, 0);
        }
        std::cout.flush();
        // A dry run ends here with 0, or 2 if stdout failed; an over-limit estimate is printed the
        // same way and then fails with nothing ordered.
        if (dryRun)
            return std::cout ? kExitOk : kExitUsage;
        return ServiceFailure(command, "the estimated cost " + text::MoneyText(estimate.cost) +
                                           " is above --max-cost " + text::MoneyText(*maxCost) +
                                           "; nothing was ordered");
    }
    // A refused Begin is reported as another job running, and nothing is ordered.
    if (!guard.Begin(parcel::kSubmitStopCaption, true, false))
        return ServiceFailure(command, "another job of the table runs");

    ProgressBar bar;
    parcel::BatchEvents events;
    // Called on the worker thread; ProgressBar's mutex covers that.
    events.progress = [&bar](int done, int total) { bar.Show(done, total); };
    // Taken before the run so RunBatch sees a RequestStop made on the main thread.
    const std::stop_token stop = guard.StopToken();
    parcel::BatchOutcome outcome;
    RunInterruptible(
        [&] { outcome = parcel::RunBatch(table, service, check, stop, events); },
        [&] {
            // Ctrl+C once the guard is no longer running is ignored; each one while running
            // requests a stop and prints the note.
            if (!guard.IsRunning())
                return;
            guard.RequestStop();
            bar.Note("stopping after the current row; the rows checked are still sent");
        });
    bar.Finish();
    // Read before End, to record whether a Ctrl+C stop request reached the guard during the run.
    const bool stopped = guard.state() == app::TaskGuard::State::StopRequested;
    guard.End(true);
    const text::DateTime now = text::CurrentLocalDateTime();

    bool written = true;
    if (out) {
        // Columns 1 to 9 of the table as it stands after the run. A failed write is reported, but
        // the summary is still printed.
        const parcel::ExportResult exported = parcel::ExportOrderFile(
            *out, table, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, parcel::kTitlesSmart, ""});
        if (exported.status != parcel::ExportResult::Status::kWritten) {
            std::cerr << kProgram << ' ' << command << ": cannot write " << *out << ": "
                      << exported.message << '\n';
            written = false;
        }
    }

    // The JSON output carries every table row with its service id next to the totals.
    if (parsed.json) {
        WriteJsonLine(std::cout, nlohmann::json{{"successes", outcome.successes},
                                                {"failures", outcome.failures},
                                                {"unknown", outcome.unknown},
                                                {"money", outcome.money},
                                                {"latest", parcel::LatestTrackingTime(now)},
                                                {"balance", service.Balance()},
                                                {"stopped", stopped},
                                                {"rows", RowsJson(table, kOrderJsonCells, true)}});
    } else {
        std::string summary = parcel::SummaryText(outcome, now);
        // Any CRLF line ends in the summary become plain line breaks for the terminal.
        text::ReplaceAll(summary, "\r\n", "\n");
        std::cout << summary << '\n';
    }
    std::cout.flush();
    // An unwritten --out file or a failed standard output gives status 2, ahead of the order
    // results.
    if (!written || !std::cout)
        return kExitUsage;
    if (imported.refused > 0)
        std::cerr << kProgram << ' ' << command << ": " << imported.refused
                  << " rows were refused when FILE was read (see their status)\n";
    // 0 only when no row failed, none was refused at import and no stop was requested: 10 rows
    // with 1 failure give kExitFailed.
    return outcome.failures == 0 && imported.refused == 0 && !stopped ? kExitOk : kExitFailed;
}

}  // namespace kelvari::cli
