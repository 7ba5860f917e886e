/*
 * Stores pictures and packages under the data root with random file names, and maps a stored name
 * back to its path. Save draws 18 random digits, adds the extension, checks the result with
 * IsServiceFileName and writes it atomically with mode 0644. ImagePath and PackagePath run the
 * same check before joining, so a name with a slash or a second dot yields "". Prepare creates the
 * folders that Save writes into.
 */
#include "service/data_folder.h"

#include "core/platform/files.h"
#include "service/secrets.h"

namespace kelvari::service {
namespace {

constexpr std::string_view kImages = "images";
constexpr std::string_view kPackages = "packages";

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

bool IsServiceFileName(std::string_view name) {
    std::size_t dot = name.find('.');
    // Exactly one dot, neither first nor last, and at most 96 characters: "123.png" passes, while
    // ".png", "x.", "a.tar.gz" and "../x" fail.
    if (name.empty() || name.size() > 96 || dot == 0 || dot == std::string_view::npos ||
        dot + 1 == name.size() || name.find('.', dot + 1) != std::string_view::npos)
        return false;
    for (char c : name)
        if (c != '.' && !IsNameChar(c))
            return false;
    return true;
}

DataFolder::DataFolder(std::string root, std::string outbox)
    : root_(std::move(root)), outbox_(std::move(outbox)) {
    // Without an outbox, mail goes to ROOT/outbox.
    if (outbox_.empty())
        outbox_ = platform::JoinPath(root_, "outbox");
}

bool DataFolder::Prepare(std::string& error) const {
    // The root comes first in the list, ahead of the subfolders inside it.
    for (const std::string& folder : {root_, platform::JoinPath(root_, kImages),
                                      platform::JoinPath(root_, kPackages), outbox_}) {
        if (!platform::MakeFolders(folder)) {
            error = "cannot create the folder " + folder;
            return false;
        }
    }
    return true;
}

std::string DataFolder::Save(std::string_view folder, std::string_view bytes,
                             std::string_view extension) const {
    std::string token = RandomDigits(18);
    // An empty token counts as failure, and nothing is written.
    if (token.empty())
        return {};
    std::string name = token + "." + std::string(extension);
    // An extension with a dot or any character outside the name set, such as "tar.gz", fails here,
    // and nothing is written.
    if (!IsServiceFileName(name) ||
        !platform::WriteFileAtomically(PathOf(folder, name), bytes, 0644))
        return {};
    return name;
}

std::string DataFolder::PathOf(std::string_view folder, std::string_view name) const {
    return platform::JoinPath(platform::JoinPath(root_, folder), name);
}

std::string DataFolder::SaveImage(std::string_view bytes, std::string_view extension) const {
    return Save(kImages, bytes, extension);
}

std::string DataFolder::SavePackage(std::string_view bytes, std::string_view extension) const {
    return Save(kPackages, bytes, extension);
}

std::string DataFolder::ImagePath(std::string_view name) const {
    return IsServiceFileName(name) ? PathOf(kImages, name) : std::string();
}

std::string DataFolder::PackagePath(std::string_view name) const {
    return IsServiceFileName(name) ? PathOf(kPackages, name) : std::string();
}

}  // namespace kelvari::service
