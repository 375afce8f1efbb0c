/*
 * Lists the operand kinds and their values once, as a macro from which FERROW_ENUM declares the
 * enum; the kind determines how an operand's 32-bit value is read.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

#define FERROW_OPERAND_TYPE_MEMBERS(X) \
    X(Argument, 0)                     \
    X(Constant, 1)                     \
    X(ConstantBuffer, 2)               \
    X(Label, 3)                        \
    X(LocalVariable, 4)                \
    X(Register, 5)                     \
    X(Undefined, 6)
FERROW_ENUM(OperandType, int32_t, FERROW_OPERAND_TYPE_MEMBERS)

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
