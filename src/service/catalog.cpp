/*
 * Provides the catalog helpers that the admin commands share: money as text and back in whole fen,
 * version comparison, and storing pictures, plugins and agent branding. AddPicture and
 * PublishPlugin save bytes into the data folder first and then record the file in the stores.
 * Their callers get 0 (or false) with a message in `error` when any step fails.
 */
#include "service/catalog.h"

#include "core/api/cipher.h"
#include "service/pictures.h"

namespace kelvari::service {
namespace {

// Allows one to eight lowercase letters or digits only; the admin command lowercases the extension
// before calling.
bool IsExtension(std::string_view ext) {
    if (ext.empty() || ext.size() > 8)
        return false;
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The number a version part starts with; parts without digits count 0.
long long PartValue(std::string_view part) {
    long long value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            break;
        // Digits after the value reaches 1e9 are ignored, so the value stays below 1e10 and cannot
        // overflow.
        if (value < 1000000000LL)
            value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::int64_t AddPicture(Stores& stores, const DataFolder& data, std::string_view bytes,
                        std::string& error) {
    // The picture type comes from the bytes themselves, not from a file name; an empty type means
    // the format is not recognised.
    std::string mime = PictureMimeType(bytes);
    if (mime.empty()) {
        error = "not a PNG, JPEG, GIF, BMP or ICO picture";
        return 0;
    }
    std::string file = data.SaveImage(bytes, PictureExtension(mime));
    if (file.empty()) {
        error = "cannot write into " + data.Root();
        return 0;
    }
    std::int64_t id = stores.images.AddImage(file, mime);
    if (id == 0)
        error = "cannot record the picture";
    return id;
}

bool SetAgentBranding(Stores& stores, const DataFolder& data, const AgentSpec& spec,
                      std::string& error) {
    Agent agent;
    // Starts from the stored agent, so its images and other fields survive unless replaced below.
    if (auto old = stores.products.AgentByName(spec.name))
        agent = *old;
    agent.name = spec.name;
    agent.url = spec.url;
    agent.qq = spec.qq;
    // Once an agent is default, this function cannot clear it.
    agent.isDefault = spec.isDefault || agent.isDefault;
    if (!spec.logo.empty() && (agent.logoImage = AddPicture(stores, data, spec.logo, error)) == 0)
        return false;
    if (!spec.icon.empty() && (agent.iconImage = AddPicture(stores, data, spec.icon, error)) == 0)
        return false;
    if (!stores.products.SaveAgent(agent)) {
        error = "cannot record the agent";
        return false;
    }
    return true;
}

bool IsPluginName(std::string_view name) {
    // A leading dot is refused; otherwise up to 64 letters, digits, '-', '_' or '.' are allowed.
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

std::int64_t PublishPlugin(Stores& stores, const DataFolder& data, const PluginSpec& spec,
                           std::time_t now, std::string& error) {
    if (!IsPluginName(spec.name)) {
        error = "a plugin name has letters, digits, '-', '_' and '.' only";
        return 0;
    }
    if (!IsExtension(spec.extension)) {
        error = "the package's extension must be letters and digits";
        return 0;
    }
    if (spec.package.empty()) {
        error = "the package is empty";
        return 0;
    }
    Plugin plugin;
    plugin.product = spec.product;
    plugin.name = spec.name;
    plugin.title = spec.title;
    plugin.description = spec.description;
    plugin.version = spec.version;
    plugin.priceCents = spec.priceCents;
    // The package is written before the images and the record, so a later failure returns 0 after
    // the file has already been saved.
    plugin.file = data.SavePackage(spec.package, spec.extension);
    if (plugin.file.empty()) {
        error = "cannot write into " + data.Root();
        return 0;
    }
    plugin.fileName = spec.name + "." + spec.extension;
    plugin.size = static_cast<std::int64_t>(spec.package.size());
    // The SHA-256 of the package bytes, in hex, is stored with the plugin.
    plugin.sha256 = api::HexText(api::Hash(api::HashAlgorithm::Sha256, spec.package));
    if (!spec.logo.empty() && (plugin.logoImage = AddPicture(stores, data, spec.logo, error)) == 0)
        return 0;
    auto id = stores.plugins.SavePlugin(plugin, now);
    if (!id) {
        error = "cannot record the plugin";
        return 0;
    }
    return *id;
}

int CompareVersions(std::string_view a, std::string_view b) {
    // Compares part by part, and a missing part counts 0. So "1.2" equals "1.2.0", "1.10" is newer
    // than "1.9", and "2.0rc" equals "2.0".
    while (!a.empty() || !b.empty()) {
        std::size_t da = a.find('.');
        std::size_t db = b.find('.');
        long long va = PartValue(a.substr(0, da));
        long long vb = PartValue(b.substr(0, db));
        if (va != vb)
            return va < vb ? -1 : 1;
        a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
        b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
    }
    return 0;
}

std::string CentsText(std::int64_t cents) {
    bool negative = cents < 0;
    std::uint64_t value =
        negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
    // Pads the fen to two digits: 1234 gives "12.34" and -5 gives "-0.05".
    std::string fraction = std::to_string(value % 100);
    if (fraction.size() < 2)
        fraction.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(value / 100) + "." + fraction;
}

bool ParseYuan(std::string_view text, std::int64_t& cents) {
    std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view part =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Rejects an empty whole part (".5"), a dot with nothing after it ("9."), more than two fen
    // digits, and more than twelve whole digits, which keeps value * 100 within int64.
    if (whole.empty() || whole.size() > 12 || part.size() > 2 ||
        (dot != std::string_view::npos && part.empty()))
        return false;
    std::int64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    std::int64_t fen = 0;
    // Missing fen digits count as 0, so "9.9" gives 990 and "9" gives 900. A second dot lands in
    // `part` and fails the digit check.
    for (std::size_t i = 0; i < 2; ++i) {
        char c = i < part.size() ? part[i] : '0';
        if (c < '0' || c > '9')
            return false;
        fen = fen * 10 + (c - '0');
    }
    cents = value * 100 + fen;
    return true;
}

}  // namespace kelvari::service
