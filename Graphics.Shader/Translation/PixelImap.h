#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

// How one component of a fragment input is interpolated (two bits of the header's input map).
#define FERROW_PIXEL_IMAP_MEMBERS(X) \
    X(None, 0)                       \
    X(Flat, 1)                       \
    X(Perspective, 2)                \
    X(NoPerspective, 3)
FERROW_ENUM(PixelImap, uint8_t, FERROW_PIXEL_IMAP_MEMBERS)

} // namespace Ferrow::Graphics::Shader::Translation
