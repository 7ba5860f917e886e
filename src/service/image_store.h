#pragma once
// Images: pictures kept in the data folder under names the service makes, and the image ids of
// QR codes that are drawn when they are asked for. Requests name an image by its id only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/database.h"

namespace kelvari::service {

struct Image {
    std::string file;  // inside the data folder's images folder; "": a QR code drawn on request
    std::string mime;
};

class ImageStore : SqlStore {
public:
    explicit ImageStore(Database& database) : SqlStore(database) {}

    // The new image's id; 0 when the database fails.
    std::int64_t AddImage(std::string_view file, std::string_view mime);
    std::optional<Image> ImageById(std::int64_t id);
};

}  // namespace kelvari::service
