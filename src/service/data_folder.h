#pragma once
// The service's data folder: pictures under "images", plugin packages under "packages", mail
// under the outbox folder. Every file name in it is made by the service; a name read back from
// the database is checked again before it becomes a path, so no request can name a file.

#include <string>
#include <string_view>

namespace kelvari::service {

class DataFolder {
public:
    DataFolder() = default;
    DataFolder(std::string root, std::string outbox);

    // Creates the folders; false (with the reason) when one cannot be made.
    bool Prepare(std::string& error) const;

    const std::string& Root() const { return root_; }
    const std::string& Outbox() const { return outbox_; }

    // Stores bytes under a fresh name with the extension; returns the name, "" on failure.
    std::string SaveImage(std::string_view bytes, std::string_view extension) const;
    std::string SavePackage(std::string_view bytes, std::string_view extension) const;

    // The path of a stored file; "" for a name the service could not have made.
    std::string ImagePath(std::string_view name) const;
    std::string PackagePath(std::string_view name) const;

private:
    std::string Save(std::string_view folder, std::string_view bytes,
                     std::string_view extension) const;
    std::string PathOf(std::string_view folder, std::string_view name) const;

    std::string root_;
    std::string outbox_;
};

// Whether the text may be a file name the service made: letters, digits, "-", "_" and one ".",
// neither first nor last.
bool IsServiceFileName(std::string_view name);

}  // namespace kelvari::service
