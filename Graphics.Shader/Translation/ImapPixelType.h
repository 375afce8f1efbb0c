/*
 * Holds one interpolation mode for each component of an input location and picks out the first one
 * in use.
 */
#pragma once
#include "Graphics.Shader/Translation/PixelImap.h"

namespace Ferrow::Graphics::Shader::Translation {

// The interpolation of the four components of one user input location.
struct ImapPixelType {
    PixelImap X = PixelImap::None;
    PixelImap Y = PixelImap::None;
    PixelImap Z = PixelImap::None;
    PixelImap W = PixelImap::None;

    constexpr ImapPixelType() = default;
    constexpr ImapPixelType(PixelImap x, PixelImap y, PixelImap z, PixelImap w) : X(x), Y(y), Z(z), W(w) {}

    // Tests the components in the order X, Y, Z, W, so {None, None, a, b} gives a when a is not
    // None. None comes back when all four are None.
    constexpr PixelImap GetFirstUsedType() const {
        if (X != PixelImap::None) return X;
        if (Y != PixelImap::None) return Y;
        if (Z != PixelImap::None) return Z;
        return W;
    }

    friend constexpr bool operator==(const ImapPixelType&, const ImapPixelType&) = default;
};

} // namespace Ferrow::Graphics::Shader::Translation
