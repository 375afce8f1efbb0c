#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The builder and goto elimination make Main, If, Else and DoWhile blocks only.
#define FERROW_AST_BLOCK_TYPE_MEMBERS(X) \
    X(DoWhile, 0)                        \
    X(If, 1)                             \
    X(Else, 2)                           \
    X(ElseIf, 3)                         \
    X(Main, 4)                           \
    X(While, 5)
FERROW_ENUM(AstBlockType, int32_t, FERROW_AST_BLOCK_TYPE_MEMBERS)

} // namespace Ferrow::Graphics::Shader::StructuredIr
