/*
 * Tests ParseVersionStrings, which takes the bytes of a PE image and gives back its version string
 * table or nothing, VersionString, which looks up one key in that table, and ReadVersionStrings,
 * which does the same from a file path. Images come from the BuildPeImage support builder in both
 * the 32- and 64-bit layouts. The refusal test also cuts a good image short and damages it one
 * byte at a time, where the only check is that each call returns.
 */
#include "core/platform/pe_version.h"

#include <gtest/gtest.h>

#include "support/pe_image.h"
#include "support/temp_dir.h"

namespace kelvari::platform {
namespace {

using testing::BuildPeImage;

TEST(PeVersion, ReadsTheStringTableOf32And64BitImages) {
    for (bool wide : {false, true}) {
        // The values mix non-ASCII text, an empty value and raw multi-byte UTF-8, so the table
        // must keep every byte of a value and still count the empty one among the four entries.
        std::string image = BuildPeImage({.strings = {{"CompanyName", "某某科技"},
                                                      {"ProductName", "星辰Kelvari"},
                                                      {"Comments", ""},
                                                      {"Emoji", "x\xF0\x9F\x98\x80y"}},
                                          .pe32Plus = wide});
        auto strings = ParseVersionStrings(image);
        ASSERT_TRUE(strings) << wide;
        ASSERT_EQ(strings->size(), 4u);
        EXPECT_EQ(VersionString(*strings, "ProductName"), "星辰Kelvari");
        EXPECT_EQ(VersionString(*strings, "CompanyName"), "某某科技");
        EXPECT_EQ(VersionString(*strings, "Comments"), "");
        EXPECT_EQ(VersionString(*strings, "Emoji"), "x\xF0\x9F\x98\x80y");
        // A key that is not in the table reads as empty, the same as the present but empty
        // Comments.
        EXPECT_EQ(VersionString(*strings, "Missing"), "");
    }
}

TEST(PeVersion, RefusesWhatIsNoReadableImage) {
    std::string good = testing::PeWithProductName("Kelvari");
    std::string noResource = BuildPeImage({.withVersionResource = false});
    std::string notMz = good;
    notMz[0] = 'Z';
    std::string badPe = good;
    badPe[0x41] = 'X';
    std::string badHeaderOffset = good;
    // Byte 0x3C starts the DOS header's 32-bit little-endian offset of the PE header; 0xF0 in the
    // low byte and 0x7F in the high byte make that offset far larger than the image, so it must be
    // refused rather than followed.
    badHeaderOffset[0x3C] = '\xF0';
    badHeaderOffset[0x3F] = '\x7F';
    EXPECT_FALSE(ParseVersionStrings(""));
    // 63 bytes is one short of the 64-byte DOS header, so the header offset at 0x3C..0x3F cannot
    // be read whole.
    EXPECT_FALSE(ParseVersionStrings(std::string(63, 'M')));
    EXPECT_FALSE(ParseVersionStrings(noResource));
    EXPECT_FALSE(ParseVersionStrings(notMz));
    EXPECT_FALSE(ParseVersionStrings(badPe));
    EXPECT_FALSE(ParseVersionStrings(badHeaderOffset));
    // Every cut of the file is refused or read without running past its end.
    for (std::size_t n = 0; n < good.size(); n += 7)
        (void)ParseVersionStrings(good.substr(0, n));
    // So is every single damaged byte.
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string damaged = good;
        // XOR with 0xFF flips every bit, so each pass changes exactly one byte to a different
        // value.
        damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
        (void)ParseVersionStrings(damaged);
    }
}

TEST(PeVersion, ReadsFiles) {
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("uninst.exe"), testing::PeWithProductName("Kelvari"));
    auto strings = ReadVersionStrings(dir.File("uninst.exe"));
    ASSERT_TRUE(strings);
    EXPECT_EQ(VersionString(*strings, "ProductName"), "Kelvari");
    EXPECT_FALSE(ReadVersionStrings(dir.File("missing.exe")));
    // A directory path must fail just like a missing file.
    EXPECT_FALSE(ReadVersionStrings(dir.path()));
}

}  // namespace
}  // namespace kelvari::platform
