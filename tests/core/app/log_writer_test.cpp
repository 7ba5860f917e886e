/*
 * Drives a LogWriter with a fixed clock through buffering, line formatting, file naming and write
 * failures. Lines collect in memory until the buffer size is reached, Flush is called, or the
 * writer is destroyed. Each write appends every buffered line, in order, to the file named after
 * the date of that write. The Log calls return how many lines were written. The fixture's clock
 * reads the field now, so a test can move time across midnight between calls.
 */
#include "core/app/log_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace kelvari::app {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

class LogWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads now on every call, so assigning now later changes the timestamp of the
        // next line.
        log.SetClock([this] { return now; });
    }
    std::string Folder() const { return dir.path() + "/logs/"; }
    std::string DayFile(std::string_view day) const { return Folder() + std::string(day) + ".log"; }

    TempDir dir;
    text::DateTime now{2026, 1, 31, 8, 5, 9};
    LogWriter log;
};

TEST_F(LogWriterTest, FiftiethLineWritesTheWholeBatchInOrder) {
    log.Open(dir.path() + "/logs");
    for (int i = 1; i <= 49; ++i)
        EXPECT_EQ(log.LogWarning("line " + std::to_string(i)), 0);
    EXPECT_FALSE(std::filesystem::exists(DayFile("2026-01-31")));
    // The fiftieth line triggers the write, and the call returns the count written, 50.
    EXPECT_EQ(log.LogWarning("line 50"), 50);

    std::string expected;
    for (int i = 1; i <= 50; ++i)
        expected += "[2026-01-31 08:05:09] WARNING line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(ReadFileBytes(DayFile("2026-01-31")), expected);
    EXPECT_EQ(log.BufferedLines(), 0u);
}

TEST_F(LogWriterTest, SmallBufferSizesWriteEveryLineAtOnce) {
    // A buffer size of 1, 0 or a negative value means no buffering, so the first line is written
    // at once and the call returns 1.
    for (int size : {1, 0, -5}) {
        // Each size gets its own folder and writer, so the file holds only that pass's line.
        TempDir own;
        LogWriter writer;
        writer.SetClock([this] { return now; });
        writer.Open(own.path(), {}, size);
        EXPECT_EQ(writer.LogInfo("now"), 1) << size;
        EXPECT_EQ(ReadFileBytes(own.path() + "/2026-01-31.log"),
                  "[2026-01-31 08:05:09] INFO now\r\n");
    }
}

TEST_F(LogWriterTest, LineFormatPlaceholders) {
    struct Case {
        std::string_view format, level, message, line;
    };
    // %d is the timestamp, %l the level as given and %L the level in upper case. Only the first %m
    // takes the message. The message is put in last, so placeholders inside it stay as text. A
    // format without %m drops the message.
    const Case cases[] = {
        {"[%d] %L %m", "warning", "Cannot connect to server.",
         "[2026-01-31 08:05:09] WARNING Cannot connect to server.\r\n"},
        {"%l|%L|%m|%m", "debug", "x", "debug|DEBUG|x|%m\r\n"},  // first occurrence only
        {"%m", "error", "100%d %l %L", "100%d %l %L\r\n"},      // the message goes in last
        {"plain", "notice", "dropped", "plain\r\n"},
    };
    for (const Case& c : cases) {
        log.Open(dir.path(), {}, {}, std::string(c.format));
        EXPECT_EQ(log.FormatLine(c.level, c.message, ""), c.line) << c.format;
    }
    // Reopening with no format restores the default. A non-empty third argument adds a Stack trace
    // line and that text, each ended by CRLF.
    log.Open(dir.path());
    EXPECT_EQ(log.FormatLine("warning", "解析查询结果失败！", "{\"bad\""),
              "[2026-01-31 08:05:09] WARNING 解析查询结果失败！\r\nStack trace:\r\n{\"bad\"\r\n");
}

TEST_F(LogWriterTest, FileBytesAreGb18030) {
    // A buffer size of 1 writes at once, so the file can be read right after the call.
    log.Open(dir.path(), {}, 1);
    log.LogWarning("创建 Excel 对象失败");
    // The file holds the message converted from UTF-8 to GB18030 bytes.
    EXPECT_EQ(ReadFileBytes(dir.path() + "/2026-01-31.log"),
              "[2026-01-31 08:05:09] WARNING \xB4\xB4\xBD\xA8 Excel "
              "\xB6\xD4\xCF\xF3\xCA\xA7\xB0\xDC\r\n");
    // What the program logs (accounts, answers of the service) is its user's alone.
    namespace fs = std::filesystem;
    // Only the owner read and write bits may be set on the log file.
    EXPECT_EQ(fs::status(dir.path() + "/2026-01-31.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LogWriterTest, LinesLoggedBeforeMidnightGoToTheDayOfTheWrite) {
    // With a buffer of three, a and b stay in memory across the day change and go out together
    // with c.
    log.Open(Folder(), {}, 3);
    now = {2026, 1, 31, 23, 59, 59};
    log.LogInfo("a");
    log.LogInfo("b");
    now = {2026, 2, 1, 0, 0, 1};
    // The file is chosen at write time. All three lines land in the later day's file, each keeping
    // its own timestamp.
    EXPECT_EQ(log.LogInfo("c"), 3);
    EXPECT_FALSE(std::filesystem::exists(DayFile("2026-01-31")));
    EXPECT_EQ(ReadFileBytes(DayFile("2026-02-01")),
              "[2026-01-31 23:59:59] INFO a\r\n[2026-01-31 23:59:59] INFO b\r\n"
              "[2026-02-01 00:00:01] INFO c\r\n");
}

TEST_F(LogWriterTest, FolderGetsPlatformSeparatorsAndIsCreated) {
    // Backslashes become forward slashes, a trailing slash is added, and every missing level of
    // the folder is created.
    log.Open(dir.path() + "\\deep/er\\logs");
    EXPECT_EQ(log.Folder(), dir.path() + "/deep/er/logs/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/deep/er/logs"));
    // The second argument is the date format used for file names.
    log.Open(dir.path() + "/x/", "yyyyMMdd");
    EXPECT_EQ(log.CurrentFilePath(), dir.path() + "/x/20260131.log");
}

// While the folder cannot hold the file, lines stay in memory, and a later write puts every one
// of them there in order.
TEST_F(LogWriterTest, NothingIsLostWhileTheFolderIsUnwritable) {
    // A regular file at the folder's path makes the folder impossible to create.
    const std::string blocked = dir.path() + "/logs";
    testing::WriteFileBytes(blocked, "a file where the folder should be");
    log.Open(blocked, {}, 2);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(log.LogError("e" + std::to_string(i)), 0);
    EXPECT_EQ(log.BufferedLines(), 5u);
    // Flush fails too and reports 0, and all five lines stay in memory.
    EXPECT_EQ(log.Flush(), 0);

    std::filesystem::remove(blocked);
    std::filesystem::create_directory(blocked);
    // Once the folder exists, the sixth line's write carries the five held lines too, so the call
    // returns 6.
    EXPECT_EQ(log.LogError("e6"), 6);
    std::string expected;
    for (int i = 1; i <= 6; ++i)
        expected += "[2026-01-31 08:05:09] ERROR e" + std::to_string(i) + "\r\n";
    EXPECT_EQ(ReadFileBytes(DayFile("2026-01-31")), expected);
}

TEST_F(LogWriterTest, DestroyerAndFlushWriteWhatIsBuffered) {
    {
        LogWriter writer;
        writer.SetClock([this] { return now; });
        writer.Open(dir.path());
        writer.LogNotice("kept");
        EXPECT_EQ(writer.Flush(), 1);
        // With nothing left in the buffer, a second Flush writes 0 lines.
        EXPECT_EQ(writer.Flush(), 0);
        // This line stays in the buffer, and the writer's destructor writes it to the file.
        writer.LogAlert("at exit");
    }
    EXPECT_EQ(ReadFileBytes(dir.path() + "/2026-01-31.log"),
              "[2026-01-31 08:05:09] NOTICE kept\r\n[2026-01-31 08:05:09] ALERT at exit\r\n");
}

TEST_F(LogWriterTest, LinesBeforeOpenWaitForIt) {
    // Before Open there is no folder, so Flush writes nothing. The line is kept for the first
    // Flush after Open.
    log.LogEmergency("early");
    EXPECT_EQ(log.Flush(), 0);
    log.Open(dir.path());
    EXPECT_EQ(log.Flush(), 1);
}

}  // namespace
}  // namespace kelvari::app
