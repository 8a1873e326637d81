#include "menu/qr_png.h"

#include <png.h>
#include <qrencode.h>

#include <memory>
#include <vector>

namespace velmora::menu {
namespace {

constexpr int kQuietModules = 4;

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

Result<std::string> makeQrPng(std::string_view text) {
  std::string input(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return fail("qr: text does not fit a code");
  const int modules = code->width + 2 * kQuietModules;

  // Each output pixel maps back to a module, so the image is exactly 256 px wide even when
  // the module count does not divide it.
  std::vector<png_byte> rows(static_cast<size_t>(kQrPixels) * kQrPixels);
  for (int y = 0; y < kQrPixels; ++y) {
    for (int x = 0; x < kQrPixels; ++x) {
      int mx = x * modules / kQrPixels - kQuietModules;
      int my = y * modules / kQrPixels - kQuietModules;
      bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                  (code->data[my * code->width + mx] & 1) != 0;
      rows[static_cast<size_t>(y) * kQrPixels + x] = dark ? 0 : 255;
    }
  }

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return fail("qr: png writer unavailable");
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("qr: png encoding failed");
  }
  png_set_write_fn(png, &out, appendBytes, noFlush);
  png_set_IHDR(png, info, kQrPixels, kQrPixels, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kQrPixels; ++y) png_write_row(png, &rows[static_cast<size_t>(y) * kQrPixels]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace velmora::menu
