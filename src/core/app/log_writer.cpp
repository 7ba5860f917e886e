/*
 * Formats log lines from a template and the clock, then either appends each line to the current
 * day's file at once or collects lines and appends them in one batch when the buffer fills. One
 * mutex guards every member. FormatLine takes it only to read the format and the clock, so
 * formatting happens outside it, while Log, Flush and WriteNow hold it across the file write.
 * Until Open sets a folder, writes fail and buffered lines stay in memory.
 */
#include "core/app/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/text/encoding.h"

namespace kelvari::app {
namespace {

void ReplaceFirst(std::string& s, std::string_view placeholder, std::string_view value) {
    std::size_t pos = s.find(placeholder);
    if (pos != std::string::npos)
        s.replace(pos, placeholder.size(), value);
}

// Only ASCII letters change; other bytes, UTF-8 sequences included, pass through as they are.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

LogWriter::LogWriter()
    : lineFormat_(kDefaultLineFormat),
      filePattern_(kDefaultFilePattern),
      clock_(text::CurrentLocalDateTime) {}

LogWriter::~LogWriter() {
    Flush();
}

void LogWriter::Open(std::optional<std::string> folder, std::optional<std::string> filePattern,
                     std::optional<int> bufferSize, std::optional<std::string> lineFormat) {
    std::string dir = folder ? *folder : platform::JoinPath(platform::RunDirectory(), "logs");
    dir = platform::NativeSeparators(dir);
    // A folder given as an empty string becomes the lone separator.
    if (dir.empty() || dir.back() != platform::kPathSeparator)
        dir.push_back(platform::kPathSeparator);
    {
        std::lock_guard lock(mutex_);
        folder_ = dir;
        filePattern_ = filePattern ? *filePattern : std::string(kDefaultFilePattern);
        bufferSize_ = bufferSize ? *bufferSize : kDefaultBufferSize;
        lineFormat_ = lineFormat ? *lineFormat : std::string(kDefaultLineFormat);
    }
    platform::MakeFolders(dir);  // a failure shows later as lines kept in memory
}

int LogWriter::LogEmergency(std::string_view m, std::string_view t) {
    return Log("emergency", m, t);
}
int LogWriter::LogAlert(std::string_view m, std::string_view t) {
    return Log("alert", m, t);
}
int LogWriter::LogCritical(std::string_view m, std::string_view t) {
    return Log("critical", m, t);
}
int LogWriter::LogError(std::string_view m, std::string_view t) {
    return Log("error", m, t);
}
int LogWriter::LogWarning(std::string_view m, std::string_view t) {
    return Log("warning", m, t);
}
int LogWriter::LogNotice(std::string_view m, std::string_view t) {
    return Log("notice", m, t);
}
int LogWriter::LogInfo(std::string_view m, std::string_view t) {
    return Log("info", m, t);
}
int LogWriter::LogDebug(std::string_view m, std::string_view t) {
    return Log("debug", m, t);
}

int LogWriter::Log(std::string_view level, std::string_view message, std::string_view trace) {
    std::string text = FormatLine(level, message, trace);
    std::lock_guard lock(mutex_);
    // With a size of 0 or 1 the buffer is bypassed, and a line whose write fails is not kept.
    if (bufferSize_ < 2)
        return WriteLocked(text) ? 1 : 0;
    buffer_.push_back(std::move(text));
    // With the default 50, calls 1 to 49 return 0; the 50th writes all 50 and returns 50, or
    // returns 0 and keeps them all when the write fails.
    if (buffer_.size() < static_cast<std::size_t>(bufferSize_))
        return 0;
    return FlushLocked();
}

std::string LogWriter::FormatLine(std::string_view level, std::string_view message,
                                  std::string_view trace) const {
    std::string line;
    text::DateTime now;
    {
        std::lock_guard lock(mutex_);
        line = lineFormat_;
        // Read under the lock because SetClock may replace clock_ at the same time.
        now = clock_();
    }
    ReplaceFirst(line, "%d", text::FormatDateTime(now, "yyyy-MM-dd HH:mm:ss"));
    ReplaceFirst(line, "%l", level);
    ReplaceFirst(line, "%L", Upper(level));
    // The message is filled in last, so a "%d" or "%l" inside the message text stays as written.
    ReplaceFirst(line, "%m", message);
    line += "\r\n";
    line += TraceBlock(trace);
    return line;
}

std::string LogWriter::TraceBlock(std::string_view trace) {
    if (trace.empty())
        return {};
    std::string block = "Stack trace:\r\n";
    block += trace;
    block += "\r\n";
    return block;
}

bool LogWriter::WriteNow(std::string_view text) {
    std::lock_guard lock(mutex_);
    return WriteLocked(text);
}

int LogWriter::Flush() {
    std::lock_guard lock(mutex_);
    return FlushLocked();
}

// The lines are joined and written with one open, so a flush costs one file access; on failure
// nothing is removed and 0 is returned.
int LogWriter::FlushLocked() {
    if (buffer_.empty())
        return 0;
    std::string all;
    for (const std::string& line : buffer_)
        all += line;
    if (!WriteLocked(all))
        return 0;
    int written = static_cast<int>(buffer_.size());
    buffer_.clear();
    return written;
}

// The day's file is opened for each write, so lines written after midnight go to the new day's
// file even when they were logged before it.
bool LogWriter::WriteLocked(std::string_view text) {
    if (folder_.empty())
        return false;  // not opened yet: the lines wait in the buffer
    std::string path = CurrentFilePathLocked();
    // Owner-only: the lines name accounts and quote the service's answers.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Converted here, so buffered and direct writes alike reach the file as local bytes.
    std::string bytes = text::Utf8ToLocal(text);
    std::string_view rest = bytes;
    bool ok = true;
    // write may take fewer bytes than offered, so the loop continues from where it stopped; an
    // EINTR interruption is retried, and any other error ends the write as failed.
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

std::string LogWriter::CurrentFilePath() const {
    std::lock_guard lock(mutex_);
    return CurrentFilePathLocked();
}

std::string LogWriter::CurrentFilePathLocked() const {
    // The clock is read again here, so the file is chosen by the time of the write, not by the
    // time stamped in the line.
    return folder_ + text::FormatDateTime(clock_(), filePattern_) + ".log";
}

std::string LogWriter::Folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

std::size_t LogWriter::BufferedLines() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
}

void LogWriter::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

}  // namespace kelvari::app
