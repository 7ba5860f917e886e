// HttpRequest::DownloadToFile: the body of the open request into a file, with a progress thread.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "core/app/task.h"
#include "core/http/http_request.h"
#include "core/platform/files.h"
#include "core/text/date_time.h"

namespace kelvari::http {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the downloading thread (writer) and the progress thread (reader). The counters are
// atomic so the reader never sees half of a 64-bit value.
struct ProgressBlock {
    DownloadProgress callback;
    std::int32_t userValue = 0;
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> elapsedMs{0};
    // Set when the downloading side leaves without finishing: no final call then.
    std::atomic<bool> downloaderGone{false};
};

void WatchProgress(ProgressBlock& block) {
    std::int64_t reported = 0;
    for (;;) {
        app::PumpingDelay(kProgressIntervalMs);
        const std::int64_t done = block.done.load();
        if (done > 0 && done > reported) {
            std::int64_t total = block.total.load();
            std::int64_t elapsed = block.elapsedMs.load();
            block.callback(block.userValue, total, done, elapsed);
            reported = done;
        }
        if (done == kDownloadFinished) {
            std::int64_t total = block.total.load();
            std::int64_t elapsed = block.elapsedMs.load();
            block.callback(block.userValue, total, total, elapsed);
            return;
        }
        if (block.downloaderGone.load())
            return;
    }
}

// Runs the progress thread for one download. Whatever way the download ends, the thread is told
// and waited for (servicing the caller's messages) before the download returns.
class ProgressWatch {
public:
    ProgressWatch(DownloadProgress callback, std::int32_t userValue, std::int64_t total) {
        if (!callback)
            return;
        block_ = std::make_shared<ProgressBlock>();
        block_->callback = std::move(callback);
        block_->userValue = userValue;
        block_->total = total;
        start_ = Clock::now();
        std::shared_ptr<ProgressBlock> block = block_;
        task_ = app::StartTask([block](int) {
            WatchProgress(*block);
            return 0;
        });
        if (!task_)
            block_.reset();
    }

    ~ProgressWatch() { End(false); }

    void Advance(std::int64_t bytes) {
        if (!block_)
            return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        block_->elapsedMs.store(elapsed);
        block_->done.store(block_->done.load() + bytes);
    }

    void End(bool finished) {
        if (!block_)
            return;
        if (finished)
            block_->done.store(kDownloadFinished);
        else
            block_->downloaderGone.store(true);
        app::WaitTask(task_);
        app::CloseTaskHandle(task_);
        block_.reset();
    }

private:
    std::shared_ptr<ProgressBlock> block_;
    app::TaskHandle task_;
    Clock::time_point start_;
};

// The server's offered name reduced to a plain file name: surrounding quotes go, and so does any
// folder part, so the file lands in the target folder and nowhere else.
std::string OfferedFileName(std::string_view offered) {
    while (!offered.empty() && (offered.front() == ' ' || offered.front() == '"'))
        offered.remove_prefix(1);
    while (!offered.empty() && (offered.back() == ' ' || offered.back() == '"'))
        offered.remove_suffix(1);
    if (const std::size_t slash = offered.find_last_of("/\\"); slash != std::string_view::npos)
        offered.remove_prefix(slash + 1);
    if (offered == "." || offered == "..")
        return {};
    return std::string(offered);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string HttpRequest::DownloadToFile(std::string_view folder, std::string& fileName,
                                        DownloadProgress progress, std::int32_t userValue) {
    if (!requestOpen_ || !transfer_ || folder.empty())
        return {};
    std::string directory = platform::NativeSeparators(folder);
    if (directory.back() != platform::kPathSeparator)
        directory.push_back(platform::kPathSeparator);
    if (!platform::MakeFolders(directory))
        return {};

    const int status = Status();
    if (status < 200 || status > 299)
        return {};
    const std::int64_t total = ContentLength();
    if (total <= 0)
        return {};

    std::string name = fileName;
    if (name.empty())
        name = OfferedFileName(FileName(2));
    if (name.empty())
        name = text::FormatDateTime(text::CurrentLocalDateTime(), "yyyyMMddHHmmss") +
               ExtensionFor(ContentType());
    fileName = name;

    const std::string path = directory + name;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return {};

    ProgressWatch watch(std::move(progress), userValue, total);
    std::int64_t written = 0;
    bool writeFailed = false;
    char buffer[kDownloadReadSize + 4];
    while (std::size_t n = ReadData(buffer, kDownloadReadSize)) {
        if (std::fwrite(buffer, 1, n, file.get()) != n) {
            writeFailed = true;
            break;
        }
        written += static_cast<std::int64_t>(n);
        watch.Advance(static_cast<std::int64_t>(n));
    }
    writeFailed = std::fclose(file.release()) != 0 || writeFailed;
    // A body cut short, or bytes the disk did not take, is a failed download, not a file.
    const bool complete = !writeFailed && !ReadFailed() && written == total;
    watch.End(complete);
    return complete ? path : std::string();
}

}  // namespace kelvari::http
