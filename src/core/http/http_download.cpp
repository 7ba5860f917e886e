// HttpRequest::DownloadToFile: the body of the open request into a file, with a progress thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/http/http_request.h"
#include "core/platform/files.h"
#include "core/text/date_time.h"
#include "core/text/trim.h"

namespace kelvari::http {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the downloading thread (writer) and the progress thread (reader). The counters are
// atomic so the reader never sees half of a 64-bit value; the end is told under the lock so the
// reader wakes at once instead of at its next tick.
struct ProgressBlock {
    enum class Ending { kRunning, kFinished, kAbandoned };

    DownloadProgress callback;
    std::int32_t userValue = 0;
    std::int64_t total = 0;
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> elapsedMs{0};
    std::mutex mutex;
    std::condition_variable ended;
    Ending ending = Ending::kRunning;  // guarded by mutex
};

void WatchProgress(ProgressBlock& block) {
    using Ending = ProgressBlock::Ending;
    std::int64_t reported = 0;
    for (;;) {
        Ending ending;
        {
            std::unique_lock lock(block.mutex);
            block.ended.wait_for(lock, std::chrono::milliseconds(kProgressIntervalMs),
                                 [&block] { return block.ending != Ending::kRunning; });
            ending = block.ending;
        }
        if (ending == Ending::kFinished) {
            block.callback(block.userValue, block.total, block.total, block.elapsedMs.load());
            return;
        }
        const std::int64_t done = block.done.load();
        if (done > reported) {
            block.callback(block.userValue, block.total, done, block.elapsedMs.load());
            reported = done;
        }
        // A download that did not finish gets no final call.
        if (ending == Ending::kAbandoned)
            return;
    }
}

// Runs the progress thread for one download. Whatever way the download ends, the thread is told
// and joined before the download returns, so the callback is never called after that.
class ProgressWatch {
public:
    ProgressWatch(DownloadProgress callback, std::int32_t userValue, std::int64_t total) {
        if (!callback)
            return;
        block_ = std::make_unique<ProgressBlock>();
        block_->callback = std::move(callback);
        block_->userValue = userValue;
        block_->total = total;
        start_ = Clock::now();
        try {
            thread_ = std::thread(WatchProgress, std::ref(*block_));
        } catch (const std::system_error&) {
            block_.reset();  // no thread to be had: the download goes on unwatched
        }
    }

    ~ProgressWatch() { End(false); }
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;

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
        {
            std::lock_guard lock(block_->mutex);
            block_->ending =
                finished ? ProgressBlock::Ending::kFinished : ProgressBlock::Ending::kAbandoned;
        }
        block_->ended.notify_one();
        thread_.join();
        block_.reset();
    }

private:
    std::unique_ptr<ProgressBlock> block_;
    std::thread thread_;
    Clock::time_point start_;
};

// The server's offered name reduced to a plain file name: surrounding quotes go, and so does any
// folder part, so the file lands in the target folder and nowhere else.
std::string OfferedFileName(std::string_view offered) {
    offered = text::TrimCharsView(offered, " \"");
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
                                        DownloadProgress progress, std::int32_t userValue,
                                        const DownloadLimits& limits) {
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
    if (total <= 0 || (limits.maxBytes > 0 && total > limits.maxBytes) ||
        limits.stop.stop_requested())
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
    bool stopped = false;
    while (std::size_t n = ReadData(buffer, kDownloadReadSize)) {
        if (limits.stop.stop_requested()) {
            stopped = true;
            break;
        }
        if (std::fwrite(buffer, 1, n, file.get()) != n) {
            writeFailed = true;
            break;
        }
        written += static_cast<std::int64_t>(n);
        watch.Advance(static_cast<std::int64_t>(n));
    }
    writeFailed = std::fclose(file.release()) != 0 || writeFailed;
    // A body cut short, or bytes the disk did not take, is a failed download, not a file.
    const bool complete = !stopped && !writeFailed && !ReadFailed() && written == total;
    watch.End(complete);
    return complete ? path : std::string();
}

}  // namespace kelvari::http
