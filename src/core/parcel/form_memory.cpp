/*
 * Keeps per-account form choices and the export wizard's settings in one config section. Every key
 * is 24 hex digits of the account name's SHA-256, a dot, and the name of the choice. A write loads
 * the whole section, changes one key, puts the section back and saves the file at once; a read
 * returns an empty text whenever nothing is stored.
 */
#include "core/parcel/form_memory.h"

#include <charconv>

#include "core/api/cipher.h"
#include "core/app/config_store.h"

namespace kelvari::parcel {
namespace {

constexpr std::string_view kSection = "form_choices";

std::string Key(std::string_view account, std::string_view what) {
    const std::string digest =
        api::HexText(api::Hash(api::HashAlgorithm::Sha256, account)).substr(0, 24);
    return digest + "." + std::string(what);
}

// Accepts only a text that is wholly a decimal int: "12a", "", "+3" and a value beyond int range
// give nothing.
std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::string RememberedChoice(const app::ConfigStore& config, std::string_view account,
                             std::string_view what) {
    app::TextMap section;
    // A missing section reads like an unset key, as an empty text.
    if (account.empty() || !config.GetSection(kSection, section))
        return {};
    return section.GetText(Key(account, what));
}

void RememberChoice(app::ConfigStore& config, std::string_view account, std::string_view what,
                    std::string_view value) {
    if (account.empty())
        return;
    app::TextMap section;
    // The result is not checked: without the section, writing starts from an empty one.
    config.GetSection(kSection, section);
    const std::string key = Key(account, what);
    // Skips the save when the key already holds this value; the Contains test makes an empty value
    // still get stored when the key is not there yet.
    if (section.GetText(key) == value && section.Contains(key))
        return;
    section.SetText(key, value);
    config.SetSection(kSection, section);
    config.Save();
}

std::string ExportChoiceKey(const std::vector<std::string>& columnTitles) {
    std::string joined;
    // Every title is followed by a tab, so the titles "ab","c" and "a","bc" hash different texts.
    for (const std::string& title : columnTitles)
        joined += title + '\t';
    return "export_" + api::HexText(api::Hash(api::HashAlgorithm::Sha256, joined)).substr(0, 12);
}

// "1,3,2|0|1|;": columns, title mode, all pages, then the separator as it is.
std::string ExportChoicesText(const ExportOptions& options) {
    std::string text;
    for (std::size_t i = 0; i < options.columns.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(options.columns[i]);
    }
    text += '|' + std::to_string(options.titleMode) + '|' + (options.allPages ? "1" : "0") + '|';
    text += options.separator;
    return text;
}

std::optional<ExportOptions> ParseExportChoices(std::string_view text) {
    // The first three bars end the three fixed fields; whatever follows the third bar, further
    // bars included, is the separator.
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const std::size_t bar = text.find('|');
        if (bar == std::string_view::npos)
            return std::nullopt;
        part = text.substr(0, bar);
        text.remove_prefix(bar + 1);
    }
    ExportOptions options;
    std::string_view columns = parts[0];
    // For "1,3,2|0|1|;" this yields columns 1, 3, 2, title mode 0, all pages and the separator
    // ";". An empty item, as in "1,,2", fails the number read and rejects the whole line.
    while (!columns.empty()) {
        const std::size_t comma = columns.find(',');
        const std::optional<int> id = Number(columns.substr(0, comma));
        if (!id || *id < 0)
            return std::nullopt;
        options.columns.push_back(*id);
        columns = comma == std::string_view::npos ? std::string_view() : columns.substr(comma + 1);
    }
    const std::optional<int> titles = Number(parts[1]);
    // A line with no columns, or with an all-pages field other than "0" or "1", is rejected; the
    // title mode only has to be a number.
    if (options.columns.empty() || !titles || (parts[2] != "0" && parts[2] != "1"))
        return std::nullopt;
    options.titleMode = *titles;
    options.allPages = parts[2] == "1";
    options.separator = std::string(text);
    return options;
}

}  // namespace kelvari::parcel
