/*
 * Manages the calloc'd state block handed to plugin libraries and builds the texts a plugin card
 * shows. These cover sizes, download percentages, the state line, questions, and failure and
 * in-use messages.
 */
#include "core/plugins/plugin_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text/number_format.h"

namespace kelvari::plugins {

void StateBlockDeleter::operator()(PluginStateBlock* block) const {
    if (!block)
        return;
    // free accepts null, so a block made with an empty name is freed without a special case.
    std::free(block->name);
    std::free(block);
}

StateBlockPtr NewStateBlock(std::string_view name) {
    auto* block = static_cast<PluginStateBlock*>(std::calloc(1, sizeof(PluginStateBlock)));
    if (!block)
        return nullptr;
    // Ownership is taken before the name is allocated, so returning null after a failed name
    // calloc frees the block through the deleter.
    StateBlockPtr owned(block, StateBlockDeleter{});
    if (!name.empty()) {
        // The extra zero byte from calloc terminates the copy.
        block->name = static_cast<char*>(std::calloc(name.size() + 1, 1));
        if (!block->name)
            return nullptr;
        std::memcpy(block->name, name.data(), name.size());
    }
    return owned;
}

std::string StateBlockName(const PluginStateBlock* block) {
    return block && block->name ? std::string(block->name) : std::string();
}

std::string FormatSize(std::int64_t bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // At most five divisions, so the unit stops at PB; a negative count is never divided and keeps
    // "B".
    while (value >= 1024 && unit + 1 < 6) {
        value /= 1024;
        ++unit;
    }
    // Rounding comes after the unit is chosen, so 1048575 gives 1023.999… → 1024.00 → "1024KB".
    value = std::round(value * 100) / 100;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    // The '.' stops the zero stripping, so "100.00" becomes "100." and then "100".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    if (out == "-0")
        out = "0";
    return out + kUnits[unit];
}

int DownloadPercent(std::int64_t done, std::int64_t total) {
    if (total <= 0)
        return 0;
    // The result is not clamped: 6000 of 5000 gives 1.2, so 120, and 1 of 3 gives 33.33 → 0.33 →
    // 33.
    const double fraction =
        std::round(static_cast<double>(done) / static_cast<double>(total) * 100) / 100;
    return static_cast<int>(std::lround(fraction * 100));
}

std::string DownloadedText(std::int64_t done, std::int64_t total) {
    return "已下载" + std::to_string(DownloadPercent(done, total)) + "%";
}

std::string InUseRemoveMessage(std::string_view title) {
    return "『" + std::string(title) + "』插件正在使用，请任务结束后再进行卸载！";
}

std::string InUseUpdateMessage(std::string_view title) {
    return "『" + std::string(title) + "』插件正在使用，请任务结束后再进行更新！";
}

std::string StateText(const PluginRecord& record) {
    // The update bit is tested first, so an updatable plugin shows the catalogue version, not the
    // installed one.
    if (record.status & kUpdateAvailable)
        return "可更新到 v" + std::to_string(record.version);
    if (record.status & kInstalled)
        return record.installedVersion > 0 ? "已安装 v" + std::to_string(record.installedVersion)
                                           : std::string("已安装");
    return "未安装";
}

bool IsPaid(const PluginRecord& record) {
    // The threshold keeps a price that is near zero but not exactly zero from counting as paid.
    return record.price > 0.001;
}

std::string PaidInstallQuestion(std::string_view title, double price) {
    return "『" + std::string(title) + "』是付费插件，价格 " + text::MoneyText(price) +
           " 元。\r\n\r\n是否安装？";
}

std::string RemoveQuestion(std::string_view title) {
    return "确定要卸载『" + std::string(title) + "』插件吗？";
}

std::string ActionFailedMessage(std::string_view failed, std::string_view title,
                                std::string_view reason) {
    std::string text = "『" + std::string(title) + "』" + std::string(failed);
    // The reason and its separator are added only when a reason is given.
    if (!reason.empty())
        text += "：" + std::string(reason);
    return text;
}

}  // namespace kelvari::plugins
