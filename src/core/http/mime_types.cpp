/*
 * Turns a response's content type into a file extension by walking one constant table of type and
 * extension pairs from the top and taking the first row whose type matches exactly. ExtensionFor
 * does the lookup and puts the dot in front. MimeTable hands out the same array read-only, so
 * other code sees the pairs in the order the lookup uses. Nothing is built at run time, and no
 * call changes any state.
 */
#include "core/http/mime_types.h"

#include <utility>

namespace kelvari::http {
namespace {

// Searched from the top; the first row with the type wins, so application/octet-stream always
// gives "bin" and the later rows with that type are never reached.
constexpr std::pair<std::string_view, std::string_view> kMimeTable[] = {
    {"application/x-dosexec", "dll"},
    {"application/zip", "zip"},
    {"application/x-rar-compressed", "rar"},
    {"application/x-7z-compressed", "7z"},
    {"text/html", "html"},
    {"text/xml", "xml"},
    {"application/javascript", "js"},
    {"application/json", "json"},
    {"text/css", "css"},
    {"image/gif", "gif"},
    {"image/jpeg", "jpg"},
    {"image/png", "png"},
    {"image/x-ms-bmp", "bmp"},
    {"image/tiff", "tif"},
    {"image/vnd.wap.wbmp", "wbmp"},
    {"image/x-icon", "ico"},
    {"image/svg+xml", "svg"},
    {"image/x-jng", "jng"},
    {"image/webp", "webp"},
    {"application/atom+xml", "atom"},
    {"application/rss+xml", "rss"},
    {"text/mathml", "mml"},
    {"text/plain", "txt"},
    {"text/vnd.sun.j2me.app-descriptor", "jad"},
    {"text/vnd.wap.wml", "wml"},
    {"text/x-component", "htc"},
    {"application/font-woff", "woff"},
    {"application/java-archive", "jar"},
    {"application/mac-binhex40", "hqx"},
    {"application/msword", "doc"},
    {"application/pdf", "pdf"},
    {"application/postscript", "ps"},
    {"application/rtf", "rtf"},
    {"application/vnd.apple.mpegurl", "m3u8"},
    {"application/vnd.ms-excel", "xls"},
    {"application/vnd.ms-fontobject", "eot"},
    {"application/vnd.ms-powerpoint", "ppt"},
    {"application/vnd.wap.wmlc", "wmlc"},
    {"application/vnd.google-earth.kml+xml", "kml"},
    {"application/vnd.google-earth.kmz", "kmz"},
    {"application/x-cocoa", "cco"},
    {"application/x-java-archive-diff", "jardiff"},
    {"application/x-java-jnlp-file", "jnlp"},
    {"application/x-makeself", "run"},
    {"application/x-perl", "pl"},
    {"application/x-pilot", "prc"},
    {"application/x-redhat-package-manager", "rpm"},
    {"application/x-sea", "sea"},
    {"application/x-shockwave-flash", "swf"},
    {"application/x-stuffit", "sit"},
    {"application/x-tcl", "tcl"},
    {"application/x-x509-ca-cert", "der"},
    {"application/x-xpinstall", "xpi"},
    {"application/xhtml+xml", "xhtml"},
    {"application/xspf+xml", "xspf"},
    {"application/octet-stream", "bin"},
    {"application/octet-stream", "deb"},
    {"application/octet-stream", "dmg"},
    {"application/octet-stream", "iso"},
    {"application/octet-stream", "msi"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"audio/midi", "mid"},
    {"audio/mpeg", "mp3"},
    {"audio/ogg", "ogg"},
    {"audio/x-m4a", "m4a"},
    {"audio/x-realaudio", "ra"},
    {"video/3gpp", "3gpp"},
    {"video/mp2t", "ts"},
    {"video/mp4", "mp4"},
    {"video/mpeg", "mpeg"},
    {"video/quicktime", "mov"},
    {"video/webm", "webm"},
    {"video/x-flv", "flv"},
    {"video/x-m4v", "m4v"},
    {"video/x-mng", "mng"},
    {"video/x-ms-asf", "asx"},
    {"video/x-ms-wmv", "wmv"},
    {"video/x-msvideo", "avi"},
};

}  // namespace

// The span views the namespace-level constexpr array, which lives for the whole program, so a
// caller may keep the span as long as it likes.
std::span<const std::pair<std::string_view, std::string_view>> MimeTable() {
    return kMimeTable;
}

// This is a linear scan with plain == on the whole text. Nothing is trimmed or lower-cased and no
// parameters are stripped, so "Image/PNG" or " image/png" find nothing.
std::string ExtensionFor(std::string_view contentType) {
    // No row has an empty type, so this early return only skips the scan; the result is the same
    // empty string either way.
    if (contentType.empty())
        return {};
    // The scan returns on the first equal type: "image/jpeg" gives ".jpg". A type repeated further
    // down the table can never change that answer.
    for (const auto& [type, extension] : kMimeTable)
        if (type == contentType)
            return "." + std::string(extension);
    // An unknown type gives an empty string rather than a default extension, which leaves the
    // caller to decide how to name such a file.
    return {};
}

}  // namespace kelvari::http
