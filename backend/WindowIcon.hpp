// The window icon: a 512 x 512 PNG with an alpha channel, carried in the program.
#pragma once

#include <cstdint>
#include <span>

namespace ridaz::vodi {

std::span<const std::uint8_t> windowIconPng();

}  // namespace ridaz::vodi
