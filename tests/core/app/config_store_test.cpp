/*
 * Tests TextMap and ConfigStore. TextMap is an ordered list of key and text pairs, written as
 * key=value lines with CRLF pairs escaped. ConfigStore keeps named sections of TextMaps, parses
 * and writes the bracketed-header file, and saves it as GB18030 with owner-only permissions. Saves
 * must replace the file whole: a failed write leaves the old bytes and no temporary file, and two
 * threads setting and saving while a third reads never show a partial file. The store saves on
 * destruction only when Open was asked to remember its path.
 */
#include "core/app/config_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/app/text_map.h"
#include "support/temp_dir.h"

namespace kelvari::app {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

std::vector<std::string> Names(const ConfigStore& store) {
    std::vector<std::string> names;
    store.SectionNames(names);
    return names;
}

// GetSection leaves the map alone when the section is missing, so a missing name gives an empty
// map here.
TextMap Section(const ConfigStore& store, std::string_view name) {
    TextMap map;
    store.GetSection(name, map);
    return map;
}

TEST(TextMap, LineBreaksAreEscapedOnOneLine) {
    TextMap map;
    map.SetText("note", "a\r\nb");
    // A CRLF pair is written as the literal {\r\n}, keeping the value on one line; every line ends
    // in CRLF.
    EXPECT_EQ(map.Serialise(), "note=a{\\r\\n}b\r\n");
    EXPECT_EQ(map.GetText("note"), "a\r\nb");
    // A lone CR or LF is no line break of the file and stays as it is.
    map.SetText("lone", "a\nb\rc");
    EXPECT_EQ(map.GetText("lone"), "a\nb\rc");
    // Two CRLF pairs in a row are escaped and restored separately.
    EXPECT_EQ(TextMap::Unescape(TextMap::Escape("x\r\n\r\ny")), "x\r\n\r\ny");
}

TEST(TextMap, Readings) {
    TextMap map;
    for (auto [key, value] : {std::pair{"zero", "0"},
                              {"false", "false"},
                              {"one", "1"},
                              {"False", "False"},
                              {"word", "yes"},
                              {"empty", ""},
                              {"int", "42"},
                              {"num", "2.5"}}) {
        map.SetText(key, value);
    }
    struct BoolCase {
        std::string_view key;
        bool fallback, expected;
    };
    // Only "0" and "false" read as false; "False" and any other non-empty text read as true. An
    // empty or missing value gives the fallback.
    const BoolCase bools[] = {
        {"zero", true, false},   {"false", true, false},  {"one", false, true},
        {"False", false, true},  {"word", false, true},   {"empty", true, true},
        {"empty", false, false}, {"missing", true, true},
    };
    for (const BoolCase& c : bools)
        EXPECT_EQ(map.GetBoolean(c.key, c.fallback), c.expected) << c.key << " " << c.fallback;

    EXPECT_EQ(map.GetInteger("int", 7), 42);
    EXPECT_EQ(map.GetInteger("empty", 7), 7);  // an empty value is no 0
    EXPECT_EQ(map.GetInteger("missing", 7), 7);
    EXPECT_DOUBLE_EQ(map.GetNumber("num", 1), 2.5);
    EXPECT_DOUBLE_EQ(map.GetNumber("empty", 1), 1);
    EXPECT_EQ(map.GetText("empty", "d"), "");  // text: only a missing key gives the default
    EXPECT_EQ(map.GetText("missing", "d"), "d");
}

TEST(TextMap, SettersAndTakes) {
    TextMap map;
    map.SetText("a", "1");
    map.SetInteger("b", -3);
    map.SetNumber("c", 2.5);
    map.SetBoolean("d", true);
    map.SetText("a", "2");  // replaces in place
    // Numbers are written as plain decimals and booleans as true, and every key keeps the position
    // where it was first set.
    EXPECT_EQ(map.Serialise(), "a=2\r\nb=-3\r\nc=2.5\r\nd=true\r\n");

    // Take reads and removes, so a second take of the same key gets the default.
    EXPECT_EQ(map.TakeText("a", "none"), "2");
    EXPECT_EQ(map.TakeText("a", "none"), "none");
    EXPECT_TRUE(map.TakeBoolean("d", false));
    EXPECT_EQ(map.TakeInteger("b", 0), -3);
    EXPECT_EQ(map.TakeInteger("b", 9), 9);
    // Keys clears the vector before filling it and returns the count; takes have left only "c".
    std::vector<std::string> keys{"stale"};
    EXPECT_EQ(map.Keys(keys), 1u);
    EXPECT_EQ(keys, std::vector<std::string>{"c"});
    EXPECT_TRUE(map.Remove("c"));
    EXPECT_FALSE(map.Remove("c"));
    EXPECT_EQ(map.Serialise(), "");
}

TEST(ConfigStore, LoadRules) {
    struct Case {
        std::string_view name;
        std::string_view contents;
        std::string_view written;  // ToBytes after Load
    };
    // The written column shows what Load kept. Keys lose surrounding blanks and lines lose
    // trailing blanks. With LF-only breaks the whole text is one header line, whose name loses its
    // last character as in the case above, giving zhan].
    const Case cases[] = {
        {"plain", "[login]\r\naccount=zhang\r\nauto=true\r\n",
         "[login]\r\naccount=zhang\r\nauto=true\r\n"},
        {"blanks around the key, value keeps its leading blank",
         "[login]\r\n  account = zhang \r\n", "[login]\r\naccount= zhang\r\n"},
        {"a repeated header replaces the earlier contents in its first position",
         "[login]\r\na=1\r\n[updater]\r\np=x\r\n[login]\r\nb=2\r\n",
         "[login]\r\nb=2\r\n[updater]\r\np=x\r\n"},
        {"a repeated key keeps its first position and takes the later value",
         "[s]\r\na=1\r\nb=2\r\na=3\r\n", "[s]\r\na=3\r\nb=2\r\n"},
        {"keys before the first header go to the first section", "early=1\r\n[s]\r\nlate=2\r\n",
         "[s]\r\nearly=1\r\nlate=2\r\n"},
        {"an empty header passes its keys on to the next section",
         "[a]\r\nx=1\r\n[]\r\ny=2\r\n[b]\r\nz=3\r\n", "[a]\r\nx=1\r\n[b]\r\ny=2\r\nz=3\r\n"},
        {"comments and blank lines are skipped", "; note\r\n\r\n[s]\r\n# c\r\nk=v\r\n",
         "[s]\r\nk=v\r\n"},
        {"the last character of a header goes whatever it is", "[login\r\nk=v\r\n",
         "[logi]\r\nk=v\r\n"},
        {"LF-only line ends make one line", "[login]\naccount=zhang\n",
         "[login]\naccount=zhan]\r\n"},
        {"no header: no section", "k=v\r\n", ""},
        {"a section without keys", "[empty]\r\n", "[empty]\r\n"},
        {"no final line break", "[s]\r\nk=v", "[s]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        ConfigStore store;
        // Each of these non-empty texts loads, even one that ends up with no section.
        EXPECT_TRUE(store.Load(c.contents)) << c.name;
        EXPECT_EQ(store.ToBytes(), c.written) << c.name;
    }
}

TEST(ConfigStore, EmptyContentsLeaveTheStoreAlone) {
    ConfigStore store;
    store.Load("[s]\r\nk=v\r\n");
    // Empty contents return false and keep the sections already loaded.
    EXPECT_FALSE(store.Load(""));
    EXPECT_EQ(Names(store), std::vector<std::string>{"s"});
}

TEST(ConfigStore, SectionsAndRemoval) {
    ConfigStore store;
    TextMap login;
    login.SetText("account", "zhang");
    login.SetText("password", "secret");
    store.SetSection("login", login);
    TextMap updater;
    updater.SetBoolean("activable", true);
    store.SetSection("updater", updater);

    TextMap replaced;
    replaced.SetText("account", "li");
    store.SetSection("login", replaced);  // keeps its position
    EXPECT_EQ(Names(store), (std::vector<std::string>{"login", "updater"}));
    EXPECT_EQ(Section(store, "login").GetText("account"), "li");

    TextMap untouched;
    untouched.SetText("mine", "1");
    // A missing section returns false and leaves the caller's map as it was.
    EXPECT_FALSE(store.GetSection("missing", untouched));
    EXPECT_EQ(untouched.GetText("mine"), "1");

    EXPECT_FALSE(store.Remove(""));
    EXPECT_FALSE(store.Remove("missing"));
    // False because SetSection replaced the whole section: the old password key is gone, not
    // merged.
    EXPECT_FALSE(store.Remove("login", "password"));
    EXPECT_TRUE(store.Remove("login", "account"));
    // Removing the last key leaves the section in place, so it must be removed by name.
    EXPECT_TRUE(store.Remove("login"));
    EXPECT_EQ(Names(store), std::vector<std::string>{"updater"});
}

TEST(ConfigStore, FileIsGb18030AndRoundTripsLineBreaks) {
    TempDir dir;
    const std::string path = dir.File("Config.ini");
    {
        ConfigStore store;
        TextMap login;
        login.SetText("account", "张三");
        login.SetText("note", "first\r\nsecond");
        store.SetSection("login", login);
        EXPECT_TRUE(store.Save(path));
    }
    // The account name is stored in local GB18030 bytes, not UTF-8, and the note's CRLF is
    // escaped.
    EXPECT_EQ(ReadFileBytes(path),
              "[login]\r\naccount=\xD5\xC5\xC8\xFD\r\nnote=first{\\r\\n}second\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the remembered login

    ConfigStore reopened;
    EXPECT_TRUE(reopened.Open(path));
    // Open converts the bytes back to UTF-8 and restores the line break.
    EXPECT_EQ(Section(reopened, "login").GetText("account"), "张三");
    EXPECT_EQ(Section(reopened, "login").GetText("note"), "first\r\nsecond");
}

TEST(ConfigStore, PathIsRememberedOnlyWhenAsked) {
    TempDir dir;
    const std::string path = dir.File("Config.ini");
    WriteFileBytes(path, "[login]\r\nauto=true\r\n");
    {
        ConfigStore store;
        EXPECT_TRUE(store.Open(path));
        store.Remove("login");
        // Without the second argument Open remembers no path, so Save() has nowhere to write and
        // the Remove never reaches the file.
        EXPECT_FALSE(store.Save());  // nothing remembered: nothing written, also not at the end
    }
    EXPECT_EQ(ReadFileBytes(path), "[login]\r\nauto=true\r\n");
    {
        ConfigStore store;
        // With true the path is remembered, and both Save() and the destructor write to it.
        EXPECT_TRUE(store.Open(path, true));
        TextMap updater;
        updater.SetBoolean("activable", true);
        store.SetSection("updater", updater);
    }  // the destroyer saves
    // The earlier Remove was never saved, so [login] is still there, and the new section follows
    // it.
    EXPECT_EQ(ReadFileBytes(path), "[login]\r\nauto=true\r\n[updater]\r\nactivable=true\r\n");

    ConfigStore missing;
    // Opening a missing file fails, but the path is still remembered, so a later save would create
    // it.
    EXPECT_FALSE(missing.Open(dir.File("absent.ini"), true));
    EXPECT_EQ(missing.RememberedPath(), dir.File("absent.ini"));
}

// A write that runs out of room (as on a full disk) must leave the old file whole.
TEST(ConfigStore, FailedSaveLeavesTheOldFileIntact) {
    TempDir dir;
    const std::string path = dir.File("Config.ini");
    WriteFileBytes(path, "[login]\r\naccount=old\r\n");

    ConfigStore store;
    TextMap big;
    // 64 KiB is far over the 1024-byte limit set below, so the write must fail part way.
    big.SetText("blob", std::string(64 * 1024, 'x'));
    store.SetSection("login", big);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns an oversized write into an error return instead of ending the
    // process.
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved_ok = store.Save(path);
    // The limit and handler are restored before any assertion, so a failure cannot leave them in
    // place.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadFileBytes(path), "[login]\r\naccount=old\r\n");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // Only Config.ini may remain, so whatever file Save wrote into was removed when it failed.
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";

    // A missing folder makes the save fail.
    EXPECT_FALSE(store.Save(dir.File("no-such-folder/Config.ini")));
}

// The start-up task writes [updater] and saves while the window thread writes [login] and
// saves; a reader must always find a whole, well-formed file.
TEST(ConfigStore, TwoThreadsSetAndSaveWhileTheFileStaysWellFormed) {
    TempDir dir;
    const std::string path = dir.File("Config.ini");
    ConfigStore store;
    // The file does not exist yet, so Open fails, but the path is remembered for Save().
    store.Open(path, true);

    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    // Each writer owns one section, which holds a counter and 200 bytes of padding, and saves
    // after every change.
    auto writer = [&](std::string section, std::string key) {
        for (int i = 0; i < kRounds; ++i) {
            TextMap map;
            map.SetInteger(key, i);
            map.SetText("padding", std::string(200, 'p'));
            store.SetSection(section, map);
            store.Save();
        }
    };
    int malformed = 0;
    std::thread reader([&] {
        while (!done) {
            std::string bytes = ReadFileBytes(path);
            // An empty read is skipped: the file may not exist before the first save.
            if (bytes.empty())
                continue;
            ConfigStore check;
            check.Load(bytes);
            std::vector<std::string> names;
            check.SectionNames(names);
            for (const std::string& n : names) {
                TextMap m;
                check.GetSection(n, m);
                // Each section seen must have exactly its two keys and the full padding, or a save
                // exposed a partial file.
                if (m.Size() != 2 || m.GetText("padding").size() != 200)
                    ++malformed;
            }
            // A file cut off mid-write would not end in CRLF.
            if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n")
                ++malformed;
        }
    });
    std::thread a(writer, "login", "account");
    std::thread b(writer, "updater", "package");
    a.join();
    b.join();
    // Set only after both writers are joined, so the reader keeps checking until the last save.
    done = true;
    reader.join();
    EXPECT_EQ(malformed, 0);

    ConfigStore final;
    ASSERT_TRUE(final.Open(path));
    // Each writer's last round is 199, and every save also wrote the other thread's newest
    // section, so both show the final value.
    EXPECT_EQ(Section(final, "login").GetInteger("account", -1), kRounds - 1);
    EXPECT_EQ(Section(final, "updater").GetInteger("package", -1), kRounds - 1);
}

}  // namespace
}  // namespace kelvari::app
