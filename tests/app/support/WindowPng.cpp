/*
 * Opens its own connection to the X server, copies the window's pixels into a packed RGB buffer,
 * three bytes each with no row padding, and hands that to the PNG writer.
 */
#include "tests/app/support/WindowPng.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <vector>

namespace ridaz::test {

namespace {

// Scales one colour field of a pixel to 0..255, whatever its width. With mask 0xF800 the shift is
// 11 and max is 31, so a field of 16 becomes 16 * 255 / 31 = 131.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask would leave the bit count undefined and max at zero, the divisor below.
    if (mask == 0) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool writeWindowPng(unsigned long xwindow, const std::string& path) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // Whatever the program sent before is drawn before the read.
    XSync(display, False);
    XWindowAttributes attributes{};
    bool written = false;
    if (xwindow != 0 && XGetWindowAttributes(display, xwindow, &attributes)) {
        XImage* image = XGetImage(display, xwindow, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image->width) * image->height * 3);
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x) {
                    unsigned long p = XGetPixel(image, x, y);
                    std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * image->width + x) * 3];
                    out[0] = channel(p, image->red_mask);
                    out[1] = channel(p, image->green_mask);
                    out[2] = channel(p, image->blue_mask);
                }
            written = stbi_write_png(path.c_str(), image->width, image->height, 3, rgb.data(), image->width * 3) != 0;
            XDestroyImage(image);
        }
    }
    // Reached on every path once the display is open, so a failed read closes the connection too.
    XCloseDisplay(display);
    return written;
}

}  // namespace ridaz::test
