#pragma once
// Pictures the service makes itself: PNG encoding, the payment QR code, and the simple badges
// that stand for logos in the demo world.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::service {

// PNG bytes of an RGBA image (one 0xRRGGBBAA value per pixel, rows top to bottom); "" on failure.
std::string EncodePng(int width, int height, const std::vector<std::uint32_t>& pixels);

// A QR code of the text (error correction M), each module `scale` pixels, with the quiet zone
// of four modules; "" when the text does not fit.
std::string QrCodePng(std::string_view text, int scale = 4);

// A round badge of `size` pixels in the colour (0xRRGGBB) with a white inner ring.
std::string BadgePng(int size, std::uint32_t colour);

// The MIME type of picture bytes by their signature: PNG, JPEG, GIF, BMP or ICO; "" otherwise.
std::string PictureMimeType(std::string_view bytes);

// The file extension (without dot) for one of those MIME types.
std::string PictureExtension(std::string_view mime);

}  // namespace kelvari::service
