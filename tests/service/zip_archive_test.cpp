// The zip archives the service packs plugins into, read back by the client's own unpacker.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/plugins/package_install.h"
#include "service/demo.h"
#include "support/temp_dir.h"

namespace kelvari::service {
namespace {

// Packs four files that cover each case (random bytes, repetitive text, a non-ASCII name inside a
// subfolder, an empty file), unpacks them with the client's UnpackArchive and checks that every
// file comes back byte for byte.
TEST(ZipArchiveTest, TheClientUnpacksEveryFileAsItWasPacked) {
    // A fixed seed gives the same noise, and so the same archive, on every run.
    std::mt19937 random(7);
    std::string noise(100000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "kelvari demo plugin line " + std::to_string(i % 17) + "\n";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"kelvari_demo.so", noise},  // does not shrink: stored as it is
        {"README.txt", text},        // shrinks: deflated
        {"docs/说明.txt", "中文说明"},
        {"empty.txt", ""},
    };
    const std::string archive = ZipArchive(files);
    ASSERT_FALSE(archive.empty());
    // The noise alone is 100000 bytes, so this passes only if the text, which repeats 17 distinct
    // lines, was deflated to less than a quarter of its size, headers included.
    EXPECT_LT(archive.size(), noise.size() + text.size() / 4);

    testing::TempDir dir;
    const std::string package = dir.File("package.zip");
    testing::WriteFileBytes(package, archive);
    const std::string folder = dir.File("unpacked");
    std::filesystem::create_directory(folder);
    const plugins::UnpackResult unpacked = plugins::UnpackArchive(package, folder, {});
    ASSERT_TRUE(unpacked.ok) << unpacked.message;
    for (const auto& [name, content] : files)
        EXPECT_EQ(testing::ReadFileBytes(dir.File("unpacked/" + name)), content) << name;
}

// One entry with an empty name makes the whole result an empty string, even with a valid entry
// before it.
TEST(ZipArchiveTest, AnEmptyNameGivesNoArchive) {
    EXPECT_EQ(ZipArchive({{"a.txt", "a"}, {"", "b"}}), "");
}

}  // namespace
}  // namespace kelvari::service
