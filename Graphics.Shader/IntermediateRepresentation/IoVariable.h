/*
 * Lists the shader variables that input and output accesses can name, as an X-macro from which the
 * enum is generated. Each value is a plain number from 0 to 41 that selects one variable; the
 * values are not flags and cannot be combined. Zero is Invalid, so a zero-initialised value names
 * no real variable.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// The built-in or user variable named by the first source of an input or output load or store.
#define FERROW_IO_VARIABLE_MEMBERS(X) \
    X(Invalid, 0)                     \
    X(BackColorDiffuse, 1)            \
    X(BackColorSpecular, 2)           \
    X(BaseInstance, 3)                \
    X(BaseVertex, 4)                  \
    X(ClipDistance, 5)                \
    X(CtaId, 6)                       \
    X(DrawIndex, 7)                   \
    X(FogCoord, 8)                    \
    X(FragmentCoord, 9)               \
    X(FragmentOutputColor, 10)        \
    X(FragmentOutputDepth, 11)        \
    X(FrontColorDiffuse, 12)          \
    X(FrontColorSpecular, 13)         \
    X(FrontFacing, 14)                \
    X(GlobalId, 15)                   \
    X(InstanceId, 16)                 \
    X(InstanceIndex, 17)              \
    X(InvocationId, 18)               \
    X(Layer, 19)                      \
    X(PatchVertices, 20)              \
    X(PointCoord, 21)                 \
    X(PointSize, 22)                  \
    X(Position, 23)                   \
    X(PrimitiveId, 24)                \
    X(SubgroupEqMask, 25)             \
    X(SubgroupGeMask, 26)             \
    X(SubgroupGtMask, 27)             \
    X(SubgroupLaneId, 28)             \
    X(SubgroupLeMask, 29)             \
    X(SubgroupLtMask, 30)             \
    X(TessellationCoord, 31)          \
    X(TessellationLevelInner, 32)     \
    X(TessellationLevelOuter, 33)     \
    X(TextureCoord, 34)               \
    X(ThreadId, 35)                   \
    X(ThreadKill, 36)                 \
    X(UserDefined, 37)                \
    X(VertexId, 38)                   \
    X(VertexIndex, 39)                \
    X(ViewportIndex, 40)              \
    X(ViewportMask, 41)
// Unlike Instruction, this enum gets no bit operators and has no closing count member; the highest
// value is ViewportMask, 41. When a variable's number is held in a constant operand, IrDump shows
// it as hexadecimal and not by name: Position, 23, reads c0x00000017.
FERROW_ENUM(IoVariable, int32_t, FERROW_IO_VARIABLE_MEMBERS)

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
