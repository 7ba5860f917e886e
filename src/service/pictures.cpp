/*
 * Renders images in memory as PNG bytes. EncodePng is the single encoder: QrCodePng and BadgePng
 * each fill an RGBA pixel buffer and hand it to it. PictureMimeType and PictureExtension work the
 * other way round, naming the format of given bytes by their leading signature and picking a file
 * extension for that type.
 */
#include "service/pictures.h"

#include <png.h>
#include <qrencode.h>

#include <cmath>
#include <memory>

namespace kelvari::service {
namespace {

// libpng write callback: the io pointer is the std::string given to png_set_write_fn, so every
// chunk libpng produces is appended to it.
void AppendToString(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Output goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<std::uint32_t>& pixels) {
    // A buffer whose length is not width times height is rejected; for example, 3 by 2 needs
    // exactly 6 pixels.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    std::string out;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 4);
    // libpng reports errors by jumping back to this setjmp; that path frees the write structures
    // and yields an empty string.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, AppendToString, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            png_byte* px = &row[static_cast<std::size_t>(x) * 4];
            // Unpacks 0xRRGGBBAA into bytes in R, G, B, A order; for example, 0x1890FFFF gives
            // 0x18, 0x90, 0xFF, 0xFF.
            px[0] = static_cast<png_byte>(p >> 24);
            px[1] = static_cast<png_byte>(p >> 16);
            px[2] = static_cast<png_byte>(p >> 8);
            px[3] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string QrCodePng(std::string_view text, int scale) {
    std::string input(text);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || scale < 1)
        return {};
    constexpr int kQuiet = 4;
    // A version 1 symbol is 21 modules wide, so with the quiet zone it spans 29 modules, and at
    // scale 4 the image is 116 pixels square.
    const int modules = code->width + 2 * kQuiet;
    const int size = modules * scale;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0xFFFFFFFFu);
    for (int my = 0; my < code->width; ++my) {
        for (int mx = 0; mx < code->width; ++mx) {
            // Bit 0 of each module byte marks a dark module; all other pixels stay opaque white.
            if (!(code->data[my * code->width + mx] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    pixels[static_cast<std::size_t>((my + kQuiet) * scale + dy) * size +
                           (mx + kQuiet) * scale + dx] = 0x000000FFu;
        }
    }
    return EncodePng(size, size, pixels);
}

std::string BadgePng(int size, std::uint32_t colour) {
    if (size <= 0)
        return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);
    // For size 64 the centre is 31.5 and the radius 32, so the white ring covers distances from
    // 9.6 to 13.44 pixels; corners beyond the radius stay fully transparent.
    const double c = (size - 1) / 2.0;
    const double outer = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - c, y - c);
            std::uint32_t p = 0;
            // The ring test comes first, so the ring is painted instead of the colour. The colour
            // is shifted into the top three bytes with full alpha, so 0x1890FF becomes 0x1890FFFF,
            // and any bits above the low 24 are dropped.
            if (d <= outer * 0.42 && d >= outer * 0.30)
                p = 0xFFFFFFFFu;
            else if (d <= outer)
                p = (colour << 8) | 0xFFu;
            pixels[static_cast<std::size_t>(y) * size + x] = p;
        }
    }
    return EncodePng(size, size, pixels);
}

// Signatures are tried in order and the first match wins; bytes shorter than a signature never
// match it.
std::string PictureMimeType(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return "image/png";
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF")
        return "image/jpeg";
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
        return "image/gif";
    if (b.size() >= 2 && b.substr(0, 2) == "BM")
        return "image/bmp";
    if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\0\0\1\0", 4))
        return "image/x-icon";
    return {};
}

std::string PictureExtension(std::string_view mime) {
    if (mime == "image/png")
        return "png";
    if (mime == "image/jpeg")
        return "jpg";
    if (mime == "image/gif")
        return "gif";
    if (mime == "image/bmp")
        return "bmp";
    if (mime == "image/x-icon")
        return "ico";
    // Any other value, including an empty type, gets bin.
    return "bin";
}

}  // namespace kelvari::service
