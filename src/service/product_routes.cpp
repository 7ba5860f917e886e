// The product: agent branding, notices, release notes, the update check, plugins and images.
#include <algorithm>
#include <filesystem>

#include "core/api/plugin_protocol.h"
#include "core/api/plugin_signature.h"
#include "core/api/product_protocol.h"
#include "core/api/protocol.h"
#include "core/text/date_time.h"
#include "service/catalog.h"
#include "service/paging.h"
#include "service/routes.h"

namespace kelvari::service {
namespace {

// Page size shared by the listing query and the page links built from it.
constexpr int kPluginsPerPage = 10;

// Escapes the five characters that are special in HTML text and attribute values; every other
// byte, UTF-8 included, is copied unchanged.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

Reply GetAgent(ServiceContext& ctx, Call& call) {
    // Without a name the default agent is returned; an unknown name gives 404.
    std::string name = call.Query("name").value_or("");
    auto agent =
        name.empty() ? ctx.stores.products.DefaultAgent() : ctx.stores.products.AgentByName(name);
    if (!agent)
        return Reply::Text(404, "代理商不存在");
    // The logo and icon are image ids, turned into URLs through the context.
    return Reply::Json(200, api::WriteAgentBranding({agent->name, agent->url, agent->qq,
                                                     ctx.ImageUrl(agent->logoImage),
                                                     ctx.ImageUrl(agent->iconImage)}));
}

Reply ListNotifications(ServiceContext& ctx, Call& call) {
    // Both filters default to empty strings when absent and are passed to the store as they are.
    std::string product = call.Query("product").value_or("");
    std::string agent = call.Query("agent").value_or("");
    std::vector<api::ServiceNotice> notices;
    for (const StoredNotice& notice : ctx.stores.products.Notices(product, agent))
        notices.push_back({notice.message, notice.description});
    return Reply::Json(200, api::WriteNotices(notices));
}

// The release-notes page shown in the client's HTML view.
Reply ReleaseNotes(ServiceContext& ctx, Call& call) {
    // A missing or empty product falls back to Kelvari.
    std::string product = call.Query("product", true).value_or("");
    if (product.empty())
        product = "Kelvari";
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>发布日志"
        "</title><style>body{font:13px sans-serif;color:#262626;margin:12px}"
        "h2{font-size:14px;color:#1890ff;margin:14px 0 4px}p{margin:0 0 6px;"
        "white-space:pre-wrap}small{color:#8c8c8c}</style></head><body>\n";
    auto releases = ctx.stores.products.Releases(product);
    // Sorted so that the newest version under CompareVersions comes first.
    std::sort(releases.begin(), releases.end(), [](const Release& a, const Release& b) {
        return CompareVersions(a.version, b.version) > 0;
    });
    if (releases.empty())
        html += "<p>暂无发布日志。</p>\n";
    for (const Release& r : releases) {
        // Product, version and notes are escaped because they are stored text. The date is taken
        // from publishedAt in local time, and a release with empty notes shows a stock line.
        html += "<h2>" + HtmlEscape(product) + " " + HtmlEscape(r.version) + " <small>" +
                text::FormatDateTime(text::LocalDateTime(r.publishedAt), "yyyy-MM-dd") +
                "</small></h2>\n<p>" + HtmlEscape(r.notes.empty() ? "问题修复与改进。" : r.notes) +
                "</p>\n";
    }
    html += "</body></html>\n";
    return Reply::Html(200, std::move(html));
}

Reply CheckUpdate(ServiceContext& ctx, Call& call) {
    std::string product = call.Query("product").value_or("");
    std::string version = call.Query("version").value_or("");
    if (product.empty() || version.empty())
        return Reply::Text(400, "缺少产品或版本号");
    // newest points into releases, which lives until the reply is built.
    const Release* newest = nullptr;
    auto releases = ctx.stores.products.Releases(product);
    for (const Release& r : releases)
        if (!newest || CompareVersions(r.version, newest->version) > 0)
            newest = &r;
    // Replies 204 with an empty body when there are no releases or the newest is not later than
    // the client's version; otherwise the body is the newest release's package text.
    if (!newest || CompareVersions(newest->version, version) <= 0)
        return Reply::Text(204, {});
    return Reply::Text(200, newest->package);
}

Reply ListPlugins(ServiceContext& ctx, Call& call) {
    std::string product = call.Query("product").value_or("");
    // The page number is checked before the product, so a bad page is reported even when the
    // product is also missing.
    auto page = RequestedPage(call);
    if (!page)
        return Reply::Text(400, "页码有误");
    if (product.empty())
        return Reply::Text(400, "缺少产品名称");
    // The total comes from a separate query and lets PlacePage build the page links.
    int total = ctx.stores.plugins.PluginCount(product);
    api::PluginPage out;
    for (const Plugin& p : ctx.stores.plugins.Plugins(
             product, static_cast<int>(PageOffset(*page, kPluginsPerPage)), kPluginsPerPage)) {
        api::PluginEntry entry{p.id,
                               p.name,
                               p.title,
                               p.description,
                               ctx.ImageUrl(p.logoImage),
                               p.size,
                               p.version,
                               Yuan(p.priceCents),
                               p.sha256};
        // Signed only after the other fields are set, because PluginSignedText is built from the
        // entry.
        entry.signature = ctx.pluginSigner->Sign(api::PluginSignedText(entry));
        out.data.push_back(std::move(entry));
    }
    // Page links carry the product form-encoded as UTF-8, so names with spaces or non-ASCII
    // letters survive the link.
    auto pageUrl = [&](int n) {
        return ctx.Url("/v2/plugin?product=" + api::FormEncode(product, api::FormBytes::Utf8) +
                       "&page=" + std::to_string(n));
    };
    PlacePage(out, *page, kPluginsPerPage, total, pageUrl);
    return Reply::Json(200, api::WritePluginPage(out));
}

// Builds a reply that names a file on disk with its size and content type.
Reply FileReply(const std::string& path, std::int64_t size, std::string contentType) {
    Reply reply;
    reply.filePath = path;
    reply.fileSize = size;
    reply.contentType = std::move(contentType);
    return reply;
}

Reply DownloadPlugin(ServiceContext& ctx, Call& call) {
    // A missing id becomes 0, which finds no plugin; no plugin and an empty package path both give
    // 404.
    auto plugin = ctx.stores.plugins.PluginById(PathId(call).value_or(0));
    std::string path = plugin ? ctx.data.PackagePath(plugin->file) : std::string();
    if (path.empty())
        return Reply::Text(404, "插件不存在");
    // Only file names ending in .zip are sent as zip archives.
    std::string type =
        plugin->fileName.ends_with(".zip") ? "application/zip" : "application/octet-stream";
    Reply reply = FileReply(path, plugin->size, type);
    // The name is a plugin name checked at publishing: no quotes, no folders.
    reply.headers.emplace_back("Content-Disposition",
                               "attachment; filename=\"" + plugin->fileName + "\"");
    // The stored digest lets the client check the download against the catalogue.
    reply.headers.emplace_back("X-Content-SHA256", plugin->sha256);
    return reply;
}

Reply GetImage(ServiceContext& ctx, Call& call) {
    const std::int64_t id = PathId(call).value_or(0);
    auto image = ctx.stores.images.ImageById(id);
    if (image && image->file.empty()) {  // a payment's QR code, drawn now
        // The QR code is rendered on every request; an empty rendering gives 404.
        Reply reply = Reply::Text(200, QrCodePicture(ctx, id));
        if (reply.body.empty())
            return Reply::Text(404, "图片不存在");
        reply.contentType = image->mime;
        // Clients may cache the picture for one day, which is 86400 seconds.
        reply.headers.emplace_back("Cache-Control", "max-age=86400");
        return reply;
    }
    std::string path = image ? ctx.data.ImagePath(image->file) : std::string();
    std::error_code ec;
    // Using the error-code overload, a missing or unreadable file is reported through ec instead
    // of throwing.
    auto size = path.empty() ? 0 : std::filesystem::file_size(path, ec);
    if (path.empty() || ec)
        return Reply::Text(404, "图片不存在");
    Reply reply = FileReply(path, static_cast<std::int64_t>(size), image->mime);
    reply.headers.emplace_back("Cache-Control", "max-age=86400");
    return reply;
}

}  // namespace

void AddProductRoutes(Router& router, ServiceContext& ctx) {
    auto bind = [&ctx](ContextRoute route) { return WithContext(ctx, route); };
    // The three routes given this spec reply with HTML, a file or an image; the others use the
    // default spec.
    const RouteSpec raw{Access::Public, Fields::Optional, Answer::Raw};
    router.Get("/v2/agent", {}, bind(GetAgent));
    router.Get("/v2/product/notification", {}, bind(ListNotifications));
    router.Get("/v2/product/notes", raw, bind(ReleaseNotes));
    router.Get("/v2/product/checkUpdate", {}, bind(CheckUpdate));
    router.Get("/v2/plugin", {}, bind(ListPlugins));
    // The digit pattern captures the id, which the handler reads back through PathId.
    router.Get(R"(/v2/plugin/download/(\d+))", raw, bind(DownloadPlugin));
    router.Get(R"(/v2/image/(\d+))", raw, bind(GetImage));
}

}  // namespace kelvari::service
