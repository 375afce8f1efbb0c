/*
 * Defines the translation switches as separate bits, so that one value can combine several and
 * each can be tested by itself.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

#define FERROW_TRANSLATION_FLAGS_MEMBERS(X) \
    X(None, 0)                              \
    X(VertexA, 1 << 0)                      \
    X(Compute, 1 << 1)                      \
    X(DebugMode, 1 << 2)
FERROW_FLAGS(TranslationFlags, int32_t, FERROW_TRANSLATION_FLAGS_MEMBERS)

} // namespace Ferrow::Graphics::Shader::Translation
