#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

// How an operation prints: the low byte counts its operands, the flags say operator, call,
// atomic call or hand-written printer.
#define FERROW_GLSL_INST_TYPE_MEMBERS(X) \
    X(OpNullary, 512)                    \
    X(OpUnary, 513)                      \
    X(OpBinary, 514)                     \
    X(OpBinaryCom, 770)                  \
    X(OpTernary, 515)                    \
    X(CallNullary, 1024)                 \
    X(CallUnary, 1025)                   \
    X(CallBinary, 1026)                  \
    X(CallTernary, 1027)                 \
    X(CallQuaternary, 1028)              \
    X(AtomicBinary, 3075)                \
    X(AtomicTernary, 3076)               \
    X(Commutative, 256)                  \
    X(Op, 512)                           \
    X(Call, 1024)                        \
    X(Atomic, 2048)                      \
    X(Special, 4096)                     \
    X(ArityMask, 255)
FERROW_FLAGS(InstType, int32_t, FERROW_GLSL_INST_TYPE_MEMBERS)

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
