#include "service/demo.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>

#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "service/catalog.h"
#include "service/pictures.h"
#include "service/secrets.h"
#include "service/stores.h"

namespace kelvari::service {

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files) {
    // libzip writes archives to files; a temporary one is read back and removed.
    std::error_code ec;
    std::filesystem::path temp =
        std::filesystem::temp_directory_path(ec) / ("kelvari-zip-" + RandomDigits(12) + ".zip");
    if (ec)
        return {};
    int err = 0;
    zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive)
        return {};
    bool ok = true;
    for (const auto& [name, content] : files) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(archive);
        return {};
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        std::filesystem::remove(temp, ec);
        return {};
    }
    auto bytes = platform::ReadWholeFile(temp.string());
    std::filesystem::remove(temp, ec);
    return bytes.value_or("");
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
        if (!created || !stores.senders.AddAddress(created->id, sender, now)) {
            error = "cannot record the demo sender addresses";
            return false;
        }
    }
    return true;
}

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
        spec.package = ZipArchive({{std::string(p.name) + "/README.txt",
                                    std::string(p.title) + " " + std::to_string(p.version) +
                                        "\r\n" + p.description + "\r\n"}});
        if (spec.package.empty()) {
            error = "cannot build the demo plugin packages";
            return false;
        }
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
    const std::string leaf = "v" + std::to_string(version) + "/kelvari_demo.so";
    const std::string folders[] = {
        platform::JoinPath(platform::ExecutableDirectory(), "demo-plugin"),
        // Installed: PREFIX/bin/kelvari-service and PREFIX/lib/kelvari/demo-plugin.
        platform::JoinPath(platform::ExecutableDirectory(), "../lib/kelvari/demo-plugin"),
        KELVARI_DEMO_PLUGIN_DIR,
    };
    for (const std::string& folder : folders) {
        std::string path = platform::JoinPath(folder, leaf);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return {};
}

bool PublishDemoPlugin(Stores& stores, const DataFolder& data, int version, std::time_t now,
                       std::string& error) {
    const std::string path = DemoPluginLibrary(version);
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
