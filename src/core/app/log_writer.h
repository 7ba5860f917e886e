#pragma once
// The daily diagnostic log: lines collected in memory and appended in batches to
// <folder>/<yyyy-MM-dd>.log as GB18030 text with CR LF line ends, e.g.
//   [2026-01-31 08:05:09] WARNING Cannot connect to server.
// One writer serves the whole process; every operation is safe to call from any thread.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/date_time.h"

namespace kelvari::app {

class LogWriter {
public:
    using Clock = std::function<text::DateTime()>;

    static constexpr int kDefaultBufferSize = 50;
    static constexpr std::string_view kDefaultLineFormat = "[%d] %L %m";
    static constexpr std::string_view kDefaultFilePattern = "yyyy-MM-dd";

    LogWriter();
    // Writes what is still buffered.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Settings not given keep their defaults: folder <run directory>/logs, file pattern
    // yyyy-MM-dd, buffer size 50 (below 2: every line written at once), line format "[%d] %L %m".
    // The folder gets the platform separator and one trailing separator, and is created.
    void Open(std::optional<std::string> folder = {}, std::optional<std::string> filePattern = {},
              std::optional<int> bufferSize = {}, std::optional<std::string> lineFormat = {});

    int LogEmergency(std::string_view message, std::string_view trace = {});
    int LogAlert(std::string_view message, std::string_view trace = {});
    int LogCritical(std::string_view message, std::string_view trace = {});
    int LogError(std::string_view message, std::string_view trace = {});
    int LogWarning(std::string_view message, std::string_view trace = {});
    int LogNotice(std::string_view message, std::string_view trace = {});
    int LogInfo(std::string_view message, std::string_view trace = {});
    int LogDebug(std::string_view message, std::string_view trace = {});

    // Formats the line and buffers it. Returns the number of lines written by this call: with
    // buffering, 0 until the buffer is full and then what the flush wrote; without, 1 or 0.
    int Log(std::string_view level, std::string_view message, std::string_view trace = {});

    // The line with its placeholders filled (each at its first occurrence, the message last),
    // CR LF, and the trace block.
    std::string FormatLine(std::string_view level, std::string_view message,
                           std::string_view trace) const;
    static std::string TraceBlock(std::string_view trace);

    // Appends text to the file of the current day; false when the file cannot be opened.
    bool WriteNow(std::string_view text);
    // Writes the buffered lines in order; they stay buffered when the file cannot be opened.
    int Flush();

    // The file the next write goes to.
    std::string CurrentFilePath() const;
    std::string Folder() const;
    std::size_t BufferedLines() const;

    // The clock that stamps lines and picks the day's file (tests move it across midnight).
    void SetClock(Clock clock);

private:
    bool WriteLocked(std::string_view text);
    int FlushLocked();
    std::string CurrentFilePathLocked() const;

    mutable std::mutex mutex_;
    std::string folder_;
    int bufferSize_ = kDefaultBufferSize;
    std::string lineFormat_;
    std::string filePattern_;
    std::vector<std::string> buffer_;
    Clock clock_;
};

}  // namespace kelvari::app
