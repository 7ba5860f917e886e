/*
 * Stores and reads rows of the images table through the shared database: each call takes the
 * connection lock, runs one statement and gives back the new row id or the stored file and mime.
 */
#include "service/image_store.h"

namespace kelvari::service {

std::int64_t ImageStore::AddImage(std::string_view file, std::string_view mime) {
    Connection c = Lock();
    Statement st(c, "INSERT INTO images(file, mime) VALUES (?, ?)");
    st.Bind(1, file).Bind(2, mime);
    return st.Run() ? c.LastInsertId() : 0;
}

std::optional<Image> ImageStore::ImageById(std::int64_t id) {
    Connection c = Lock();
    Statement st(c, "SELECT file, mime FROM images WHERE id = ?");
    st.Bind(1, id);
    if (!st.Next())
        return std::nullopt;
    return Image{st.Text(0), st.Text(1)};
}

}  // namespace kelvari::service
