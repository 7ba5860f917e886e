/*
 * Builds the plugin trust settings from key text or from environment variables, and decides
 * whether packages may be downloaded from a base URL. FromText turns the key text into raw bytes
 * through api::ParsePluginKey and records why publicKey stays empty when the text is empty or no
 * key; FromEnvironment feeds it the two settings. DownloadRefusal looks only at the URL's scheme
 * and host: https passes, plain http passes when allowed or when the host is loopback, and every
 * other case returns a message.
 */
#include "core/plugins/plugin_trust.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/api/plugin_signature.h"
#include "core/platform/paths.h"

namespace kelvari::plugins {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsLoopbackHost(const std::string& host) {
    // "[::1]" keeps its brackets because DownloadRefusal extracts a bracketed host together with
    // both brackets.
    if (host == "localhost" || host == "[::1]")
        return true;
    // 127.a.b.c written as a dotted quad of decimal numbers.
    if (!host.starts_with("127."))
        return false;
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        // The last part has no following dot, so find returns npos and min clamps it to the end of
        // the text.
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view part(host.data() + start, end - start);
        // The length check comes before stoi, so stoi only ever sees one to three digits.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

}  // namespace

PluginTrust PluginTrust::FromText(std::string_view keyText, bool allowPlainHttp) {
    PluginTrust trust;
    trust.allowPlainHttp = allowPlainHttp;
    if (keyText.empty()) {
        trust.keyProblem = "no plugin key is configured (KELVARI_PLUGIN_KEY)";
    } else if (std::optional<std::string> key = api::ParsePluginKey(keyText)) {
        trust.publicKey = std::move(*key);
    } else {
        trust.keyProblem =
            "the plugin key (KELVARI_PLUGIN_KEY) is neither 64 hex digits nor Base64 of 32 bytes";
    }
    return trust;
}

PluginTrust PluginTrust::FromEnvironment() {
    return FromText(platform::EnvironmentSetting("KELVARI_PLUGIN_KEY", ""),
                    platform::EnvironmentSetting("KELVARI_PLUGIN_ALLOW_HTTP", "") == "1");
}

std::string DownloadRefusal(std::string_view baseUrl, bool allowPlainHttp) {
    const std::size_t colon = baseUrl.find("://");
    const std::string scheme = Lower(baseUrl.substr(0, colon));
    if (colon == std::string_view::npos || (scheme != "https" && scheme != "http"))
        return "packages are fetched only over https";
    if (scheme == "https" || allowPlainHttp)
        return {};
    std::string_view authority = baseUrl.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host;
    if (authority.starts_with('[')) {
        // Without a ']' find gives npos, npos + 1 wraps to 0, the host is empty and the URL is
        // refused.
        host = Lower(authority.substr(0, authority.find(']') + 1));
    } else {
        // Cutting at ':' drops the port.
        host = Lower(authority.substr(0, authority.find(':')));
    }
    if (IsLoopbackHost(host))
        return {};
    return "packages from " + host +
           " are fetched only over https (KELVARI_PLUGIN_ALLOW_HTTP=1 allows plain http)";
}

}  // namespace kelvari::plugins
