#pragma once
// What the plugin tests share: the demo plugin's built libraries, zip archives made to order,
// whether a library is mapped into this process, and the files under a folder.

#include <link.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvari::plugins::testing {

// $KELVARI_BUILD_DIR/src/plugins/demo/v<N>/kelvari_demo.so.
inline std::string DemoLibrary(int version) {
    const char* build = std::getenv("KELVARI_BUILD_DIR");
    return std::string(build ? build : ".") + "/src/plugins/demo/v" + std::to_string(version) +
           "/kelvari_demo.so";
}

struct ZipEntry {
    enum Kind { kFile, kFolder, kLink };
    std::string name;
    std::string content;  // a link's target for kLink
    Kind kind = kFile;
};

// Writes the entries as a zip archive (stored, not compressed, when `stored`); false on failure.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries,
                     bool stored = false) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipEntry::kFolder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index =
                source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (stored && entry.kind != ZipEntry::kFolder)
            zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (entry.kind == ZipEntry::kLink)
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    return zip_close(archive) == 0;
}

// Whether a library of that path is mapped into this process.
inline bool IsMapped(const std::string& path) {
    struct Search {
        std::string wanted;
        bool found = false;
    } search{std::filesystem::path(path).lexically_normal().string()};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name &&
                std::filesystem::path(info->dlpi_name).lexically_normal().string() == s->wanted)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// Every path under the folder, relative to it, sorted ("" when it does not exist).
inline std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        out.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kelvari::plugins::testing
