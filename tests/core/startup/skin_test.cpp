/*
 * Tests the skin-kit calls made at startup. MapSkinKit maps the kit from the program folder into
 * globals.skinLibrary, and AttachSkin fills globals.skinData from the skin file and passes it to
 * the kit. Separate helpers call the kit's colour exports. Kits are built in memory with
 * BuildLibraryImage. While the mapped kit can't run its code, the calls are skipped but the
 * SkinData record is still filled. On x86-64 a second test builds a kit whose exports jump through
 * imports resolved to local ms_abi recorders, so every call and its arguments land in kitCalls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup/app_globals.h"
#include "core/startup/startup.h"
#include "support/pe_image.h"
#include "support/temp_dir.h"

namespace kelvari::startup {
namespace {

using platform::ImportTable;
using platform::InMemoryLibrary;
using testing::BuildLibraryImage;
using testing::LibraryImageOptions;

// A kit with the three exports; their code is ud2, which ends the test if it is ever run.
std::string ForeignKit() {
    LibraryImageOptions o;
    // Three functions of two bytes each; every export pairs a name with the index of one of these
    // functions.
    o.functions = {{"\x0F\x0B"}, {"\x0F\x0B"}, {"\x0F\x0B"}};
    o.exports = {{"SkinH_AttachRes", 0}, {"SkinH_SetForeColor", 1}, {"SkinH_SetBackColor", 2}};
    return BuildLibraryImage(o).bytes;
}

TEST(Skin, CallsAreSkippedWhileNoKitCanRun) {
    testing::TempDir folder;
    AppGlobals globals;
    // No kit file is in the folder yet, so mapping fails and AttachSkin leaves the skin empty.
    EXPECT_FALSE(MapSkinKit(globals, folder.path()));  // none is shipped
    AttachSkin(globals, folder.path());
    EXPECT_EQ(globals.skinData.skin, "");

    // A 32-bit kit beside the program is mapped, but its exports are never called.
    testing::WriteFileBytes(folder.File(std::string(kSkinKitFileName)), ForeignKit());
    testing::WriteFileBytes(folder.File(std::string(kSkinFileName)), ".SHE skin");
    ASSERT_TRUE(MapSkinKit(globals, folder.path()));
    // A nonzero export address shows the image was mapped and its export table read.
    EXPECT_NE(globals.skinLibrary.GetExport("SkinH_AttachRes"), 0u);
    AttachSkin(globals, folder.path());
    // These calls go to a kit that can't run here, so they must return without jumping into its
    // code.
    SkinColourCheckBox(globals.skinLibrary, 42);
    SkinSetForeColor(globals.skinLibrary, 42, 1, 2, 3);
    // The skin text is recorded even though the kit itself was not called.
    EXPECT_EQ(globals.skinData.skin, ".SHE skin");

    InMemoryLibrary empty;
    SkinData record;
    // A library with no image loaded still lets SkinAttach store the skin and saturation in the
    // record.
    SkinAttach(empty, record, "skin", "secret", 1, -2, 3);
    SkinColourCheckBox(empty, 42);
    EXPECT_EQ(record.skin, "skin");
    EXPECT_EQ(record.saturation, -2);
}

#if defined(__x86_64__)

struct KitCall {
    std::string function;
    std::vector<std::uintptr_t> arguments;
};
// These globals are shared by the recorders and the test, which clears kitCalls before each group
// of calls.
std::vector<KitCall> kitCalls;
std::string passwordSeen;

// ms_abi gives these functions the Microsoft x64 calling convention used by code in an x64 PE
// image; every argument is taken as a full uintptr_t.
__attribute__((ms_abi)) std::uintptr_t AttachRes(std::uintptr_t skin, std::uintptr_t length,
                                                 std::uintptr_t password, std::uintptr_t hue,
                                                 std::uintptr_t saturation,
                                                 std::uintptr_t brightness) {
    kitCalls.push_back({"AttachRes", {skin, length, password, hue, saturation, brightness}});
    // The password text is copied while the call is running; a zero address is recorded as an
    // empty string.
    passwordSeen = password ? reinterpret_cast<const char*>(password) : "";
    return 1;
}

__attribute__((ms_abi)) std::uintptr_t SetForeColor(std::uintptr_t window, std::uintptr_t r,
                                                    std::uintptr_t g, std::uintptr_t b) {
    // Only the low 32 bits of each colour are kept, so whatever the upper half of the register
    // holds doesn't affect the comparison.
    kitCalls.push_back({"SetForeColor", {window, r & 0xFFFFFFFF, g & 0xFFFFFFFF, b & 0xFFFFFFFF}});
    return 1;
}

__attribute__((ms_abi)) std::uintptr_t SetBackColor(std::uintptr_t window, std::uintptr_t r,
                                                    std::uintptr_t g, std::uintptr_t b) {
    kitCalls.push_back({"SetBackColor", {window, r & 0xFFFFFFFF, g & 0xFFFFFFFF, b & 0xFFFFFFFF}});
    return 1;
}

// An x86-64 kit whose exports jump into the recorders above.
InMemoryLibrary& LoadRecordingKit(InMemoryLibrary& kit, bool withBackColour) {
    LibraryImageOptions o{.x64 = true, .dll = false};
    o.imports = {
        {"host.dll", "AttachRes"}, {"host.dll", "SetForeColor"}, {"host.dll", "SetBackColor"}};
    // Each function's code jumps through import slot 0, 1 or 2, and the exports map names to these
    // functions.
    o.functions = {{.jumpToImport = 0}, {.jumpToImport = 1}, {.jumpToImport = 2}};
    o.exports = {{"SkinH_AttachRes", 0}, {"SkinH_SetForeColor", 1}};
    // Leaving this export out gives a kit without SkinH_SetBackColor, which shows a missing export
    // is skipped.
    if (withBackColour)
        o.exports.push_back({"SkinH_SetBackColor", 2});
    EXPECT_TRUE(kit.LoadImage(BuildLibraryImage(o).bytes));
    return kit;
}

ImportTable Recorders() {
    ImportTable table;
    table.Add("host.dll", "AttachRes", reinterpret_cast<std::uintptr_t>(&AttachRes));
    table.Add("host.dll", "SetForeColor", reinterpret_cast<std::uintptr_t>(&SetForeColor));
    table.Add("host.dll", "SetBackColor", reinterpret_cast<std::uintptr_t>(&SetBackColor));
    return table;
}

TEST(Skin, CallsReachTheKitsExportsWithTheirArguments) {
    // The resolver fills the kit's imports with the recorders' addresses when the image is loaded.
    InMemoryLibrary kit({.resolver = Recorders().Resolver()});
    LoadRecordingKit(kit, true);
    ASSERT_TRUE(kit.CanRunCode());
    kitCalls.clear();

    SkinData record;
    // The 9-byte skin holds an embedded NUL, so a length of 9 shows the length comes from the
    // string's size and not from its first NUL.
    SkinAttach(kit, record, std::string(".SHE\0data", 9), "", 0, 0, 0);
    SkinAttach(kit, record, ".SHE", "pw", -1, 2, 3);
    ASSERT_EQ(kitCalls.size(), 2u);
    // The kit is given the record's copy of the skin, and no password address for no password.
    EXPECT_EQ(kitCalls[0].arguments[1], 9u);
    EXPECT_EQ(kitCalls[0].arguments[2], 0u);
    EXPECT_EQ(kitCalls[1].arguments[0], reinterpret_cast<std::uintptr_t>(record.skin.data()));
    EXPECT_EQ(kitCalls[1].arguments[1], 4u);
    EXPECT_EQ(passwordSeen, "pw");
    // A hue of -1 arrives as 0xFFFFFFFF in the low 32 bits.
    EXPECT_EQ(kitCalls[1].arguments[3] & 0xFFFFFFFF, 0xFFFFFFFFu);
    EXPECT_EQ(kitCalls[1].arguments[5] & 0xFFFFFFFF, 3u);

    kitCalls.clear();
    // SkinColourCheckBox calls SetForeColor with 89,89,89 and then SetBackColor with 255,255,255
    // for the same window.
    SkinColourCheckBox(kit, 0x5150);
    ASSERT_EQ(kitCalls.size(), 2u);
    EXPECT_EQ(kitCalls[0].function, "SetForeColor");
    EXPECT_EQ(kitCalls[0].arguments, (std::vector<std::uintptr_t>{0x5150, 89, 89, 89}));
    EXPECT_EQ(kitCalls[1].function, "SetBackColor");
    EXPECT_EQ(kitCalls[1].arguments, (std::vector<std::uintptr_t>{0x5150, 255, 255, 255}));

    // An export the kit lacks is skipped; the others still run.
    InMemoryLibrary partial({.resolver = Recorders().Resolver()});
    LoadRecordingKit(partial, false);
    kitCalls.clear();
    // The partial kit lacks SkinH_SetBackColor, so only the foreground call is recorded.
    SkinColourCheckBox(partial, 7);
    ASSERT_EQ(kitCalls.size(), 1u);
    EXPECT_EQ(kitCalls[0].function, "SetForeColor");
}

#endif

}  // namespace
}  // namespace kelvari::startup
