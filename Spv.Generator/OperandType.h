/*
 * Tags an operand with one of four kinds; the value 0 is Invalid.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Spv::Generator {

#define SPV_OPERAND_TYPE_MEMBERS(X) X(Invalid, 0) X(Number, 1) X(String, 2) X(Instruction, 3)
FERROW_ENUM(OperandType, int32_t, SPV_OPERAND_TYPE_MEMBERS)
#undef SPV_OPERAND_TYPE_MEMBERS

} // namespace Spv::Generator
