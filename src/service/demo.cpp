/*
 * Builds the demo records through the stores, and writes zip archives with zlib alone for plugin
 * packages. SeedDemoWorld runs these steps in order: the account with two senders, the agent
 * branding, two notices, three plugins whose packages hold only a README, the courier companies,
 * the demo plugin library, and the release. The first failure sets error and stops, except for the
 * demo plugin: its absence only prints a warning. ZipArchive packs each file as a local header and
 * its data, gathers the central directory separately, and appends it with the end record.
 */
#include "service/demo.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "service/catalog.h"
#include "service/pictures.h"
#include "service/secrets.h"
#include "service/stores.h"

namespace kelvari::service {

namespace {

// Least significant byte first: PutLe(out, 0x0201, 2) appends 0x01, then 0x02.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Raw deflate (no zlib header), as a zip entry holds it; nullopt when zlib fails.
std::optional<std::string> Deflate(const std::string& content) {
    // Zero-initialising leaves zalloc and zfree null, so zlib uses its own allocator.
    z_stream z{};
    // Negative window bits ask zlib for a raw deflate stream with no header or trailer.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return std::nullopt;
    // deflateBound gives an upper bound on the output, so one deflate call with Z_FINISH can write
    // everything.
    std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

}  // namespace

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    // Written with zlib alone, so that the service links no zip library. Classic zip without
    // zip64: every size and offset must fit in 32 bits.
    constexpr std::uint64_t kLimit = 0xFFFFFFFFu;
    // The entry counts in the end record are 2-byte fields.
    if (files.size() > 0xFFFF)
        return {};
    constexpr std::uint32_t kUtf8Names = 0x0800;
    // The high byte 3 marks Unix attributes, and the low byte 20 is the format version 2.0.
    constexpr std::uint32_t kMadeByUnix = (3u << 8) | 20;
    // The Unix mode sits in the high 16 bits of the external attributes: a regular file with mode
    // 0644.
    constexpr std::uint32_t kRegularFile = 0100644u << 16;
    constexpr std::uint32_t kDosDate = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01 00:00
    std::string archive;
    std::string directory;
    for (const auto& [name, content] : files) {
        // The name length is a 2-byte field, and an empty name would give an entry with no path.
        if (name.empty() || name.size() > 0xFFFF || content.size() >= kLimit)
            return {};
        std::optional<std::string> packed = Deflate(content);
        if (!packed)
            return {};
        // Content is stored unpacked (method 0) when deflate does not make it smaller. Empty
        // content, for example, deflates to a few bytes, so it is stored.
        const bool deflated = packed->size() < content.size();
        const std::string& stored = deflated ? *packed : content;
        // The CRC always covers the unpacked content, whichever form is stored.
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const std::uint64_t offset = archive.size();
        // 30 is the fixed local header size: a 4-byte signature plus the 26 shared bytes written
        // below.
        if (offset + 30 + name.size() + stored.size() >= kLimit)
            return {};
        // What the local header and the central directory entry share, from "version needed".
        std::string common;
        // The fields are version needed, flags, method (8 for deflate), a time of 0, and the date.
        // Then come the CRC, the stored size before the unpacked size, the name length, and the
        // extra length.
        PutLe(common, 20, 2);
        PutLe(common, kUtf8Names, 2);
        PutLe(common, deflated ? 8 : 0, 2);
        PutLe(common, 0, 2);
        PutLe(common, kDosDate, 2);
        PutLe(common, crc, 4);
        PutLe(common, static_cast<std::uint32_t>(stored.size()), 4);
        PutLe(common, static_cast<std::uint32_t>(content.size()), 4);
        PutLe(common, static_cast<std::uint32_t>(name.size()), 2);
        PutLe(common, 0, 2);  // extra field

        PutLe(archive, 0x04034B50, 4);
        archive += common;
        archive += name;
        archive += stored;

        // A central entry is its signature, made-by and the same 26 bytes, then its own fields. It
        // ends with the offset of its local header and the name.
        PutLe(directory, 0x02014B50, 4);
        PutLe(directory, kMadeByUnix, 2);
        directory += common;
        PutLe(directory, 0, 2);  // comment
        PutLe(directory, 0, 2);  // disk
        PutLe(directory, 0, 2);  // internal attributes
        PutLe(directory, kRegularFile, 4);
        PutLe(directory, static_cast<std::uint32_t>(offset), 4);
        directory += name;
    }
    // The directory's offset and size must fit in 32 bits as well.
    if (archive.size() + directory.size() >= kLimit)
        return {};
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    PutLe(archive, 0x06054B50, 4);
    // Both disk numbers are 0, and the entries on this disk equal the total.
    PutLe(archive, 0, 2);
    PutLe(archive, 0, 2);
    PutLe(archive, static_cast<std::uint32_t>(files.size()), 2);
    PutLe(archive, static_cast<std::uint32_t>(files.size()), 2);
    PutLe(archive, static_cast<std::uint32_t>(directory.size()), 4);
    PutLe(archive, directoryOffset, 4);
    PutLe(archive, 0, 2);  // comment
    return archive;
}

namespace {

bool SeedAccount(Stores& stores, int passwordIterations, std::time_t now, std::string& error) {
    NewUser user;
    user.userName = kDemoUserName;
    user.email = "demo1@example.com";
    user.qq = "10001";
    user.balanceCents = 100000;
    user.tier = 2;
    user.product = "Kelvari";
    // An empty hash is taken as a failure of hashing.
    user.passwordHash = HashPassword(kDemoPassword, passwordIterations);
    if (user.passwordHash.empty() ||
        stores.accounts.CreateUser(user, now) != CreateUserResult::Created) {
        error = "cannot create the demo account";
        return false;
    }
    // Two senders, so that a newcomer can order at once.
    const std::optional<User> created = stores.accounts.UserByName(kDemoUserName);
    const StoredSender senders[] = {
        {0, "王发货", "13912345678", "浙江省 杭州市 余杭区 文一西路1号", "311100"},
        {0, "李店长", "0571-88886666", "浙江省 杭州市 西湖区 文三路90号", "310012"},
    };
    for (const StoredSender& sender : senders) {
        // A failed lookup is reported at the first sender, before any address is stored.
        if (!created || !stores.senders.AddAddress(created->id, sender, now)) {
            error = "cannot record the demo sender addresses";
            return false;
        }
    }
    return true;
}

// One row of kPlugins. SeedPlugins turns it into a PluginSpec, with a badge logo drawn in its
// colour.
struct DemoPlugin {
    const char* name;
    const char* title;
    const char* description;
    int version;
    std::int64_t priceCents;
    std::uint32_t colour;
};

constexpr DemoPlugin kPlugins[] = {
    {"taobao_orders", "淘宝订单助手", "自动提取淘宝店铺中待发货的订单", 3, 0, 0xFF6A00},
    {"pdd_orders", "拼多多订单助手", "一键导入拼多多待发货订单", 2, 990, 0xE02E24},
    {"jd_orders", "京东订单助手", "同步京东店铺订单与收货地址", 1, 1990, 0xC91623},
};

bool SeedPlugins(Stores& stores, const DataFolder& data, std::time_t now, std::string& error) {
    for (const DemoPlugin& p : kPlugins) {
        PluginSpec spec;
        spec.name = p.name;
        spec.title = p.title;
        spec.description = p.description;
        spec.version = p.version;
        spec.priceCents = p.priceCents;
        spec.logo = BadgePng(48, p.colour);
        // For example, the first row gives an entry named "taobao_orders/README.txt", holding the
        // title, a space, "3", CRLF, the description and CRLF.
        spec.package = ZipArchive({{std::string(p.name) + "/README.txt",
                                    std::string(p.title) + " " + std::to_string(p.version) +
                                        "\r\n" + p.description + "\r\n"}});
        if (spec.package.empty()) {
            error = "cannot build the demo plugin packages";
            return false;
        }
        // A zero from PublishPlugin counts as failure; error is not set here.
        if (PublishPlugin(stores, data, spec, now, error) == 0)
            return false;
    }
    return true;
}

bool SeedCompanies(Stores& stores, std::string& error) {
    // Waybill numbers are the prefix and that many digits, in the forms these companies use.
    const Company companies[] = {
        {"yto", "圆通速递", 250, 230, 210, 100000, "YT", 13},
        {"zto", "中通快递", 260, 240, 220, 100000, "7", 13},
        {"sto", "申通快递", 240, 220, 200, 100000, "77", 12},
        {"yunda", "韵达快递", 245, 225, 205, 100000, "43", 13},
        {"jtexpress", "极兔速递", 230, 210, 190, 100000, "JT", 13},
        {"ems", "邮政EMS", 350, 320, 300, 50000, "1", 12},
    };
    for (const Company& c : companies) {
        if (!stores.companies.SaveCompany(c)) {
            error = "cannot record the demo courier companies";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string DemoPluginLibrary(int version) {
    // For example, version 2 gives "v2/kelvari_demo.so", which is tried in each folder in turn.
    const std::string leaf = "v" + std::to_string(version) + "/kelvari_demo.so";
    const std::string folders[] = {
        platform::JoinPath(platform::ExecutableDirectory(), "demo-plugin"),
        // Installed: PREFIX/bin/kelvari-service and PREFIX/lib/kelvari/demo-plugin.
        platform::JoinPath(platform::ExecutableDirectory(), "../lib/kelvari/demo-plugin"),
        KELVARI_DEMO_PLUGIN_DIR,
    };
    for (const std::string& folder : folders) {
        std::string path = platform::JoinPath(folder, leaf);
        // The error_code overload never throws: an unreadable folder simply counts as not holding
        // the file.
        std::error_code ec;
        // The first folder holding a regular file wins, so one beside the executable takes
        // precedence over the build location.
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return {};
}

bool PublishDemoPlugin(Stores& stores, const DataFolder& data, int version, std::time_t now,
                       std::string& error) {
    const std::string path = DemoPluginLibrary(version);
    // A path that was not found and a file that cannot be read both end in the same error.
    std::optional<std::string> library =
        path.empty() ? std::nullopt : platform::ReadWholeFile(path);
    if (!library) {
        error = "the demo plugin's library of version " + std::to_string(version) + " is not built";
        return false;
    }
    PluginSpec spec;
    spec.name = kDemoPluginName;
    spec.title = "演示插件";
    spec.description = "报告版本与状态，统计自己被加载的次数";
    spec.version = version;
    spec.logo = BadgePng(48, 0x52C41A);
    spec.package =
        ZipArchive({{"kelvari_demo.so", *library},
                    {"README.txt", "演示插件 " + std::to_string(version) +
                                       "\r\n加载时报告版本与状态，状态是它被加载的次数。\r\n"}});
    if (spec.package.empty()) {
        error = "cannot build the demo plugin's package";
        return false;
    }
    return PublishPlugin(stores, data, spec, now, error) != 0;
}

bool SeedDemoWorld(Stores& stores, const DataFolder& data, int passwordIterations, std::time_t now,
                   std::string& error) {
    if (!SeedAccount(stores, passwordIterations, now, error))
        return false;
    AgentSpec agent;
    agent.name = "星河";
    agent.url = "https://www.example.com/kelvari";
    agent.qq = "客服小星:10001,售后:10002";
    agent.logo = BadgePng(100, 0x1890FF);
    agent.icon = BadgePng(32, 0x1890FF);
    agent.isDefault = true;
    if (!SetAgentBranding(stores, data, agent, error))
        return false;
    if (!stores.products.AddNotice(
            "Kelvari", "", {"欢迎使用 Kelvari", "<p>演示环境已就绪，账户余额可用于下单测试。</p>"},
            now) ||
        !stores.products.AddNotice(
            "Kelvari", "", {"充值说明", "<p>扫码支付后，在充值窗口填写交易号即可到账。</p>"},
            now)) {
        error = "cannot record the demo notices";
        return false;
    }
    if (!SeedPlugins(stores, data, now, error) || !SeedCompanies(stores, error))
        return false;
    // A service moved away from its build may lack the library: the world goes without it.
    if (std::string missing; !PublishDemoPlugin(stores, data, 1, now, missing))
        std::fprintf(stderr, "warning: %s; the catalogue goes without the demo plugin\n",
                     missing.c_str());
    Release current{"1.3.0", "", "首个演示版本：批量下单、订单查询、地址管理、插件管理。", now};
    if (!stores.products.SaveRelease("Kelvari", current)) {
        error = "cannot record the demo release";
        return false;
    }
    return true;
}

}  // namespace kelvari::service
