/*
 * Converts between an operand's packed 32-bit value and its register or constant buffer fields; no
 * getter checks the operand's type, so callers must know which packing applies.
 */
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

using Decoders::Register;
using Decoders::RegisterType;

Operand::Operand(Register reg)
    : type_(OperandType::Register),
      value_(static_cast<int32_t>(static_cast<uint32_t>(Common::ToUnderlying(reg.Type)) << 24 |
                                  (static_cast<uint32_t>(reg.Index) & 0xffffff))) {}

Register Operand::GetRegister() const { return Register(value_ & 0xffffff, static_cast<RegisterType>(value_ >> 24)); }

// The unsigned shift keeps slots 16 to 31 from coming out negative.
int32_t Operand::GetCbufSlot() const { return static_cast<int32_t>(static_cast<uint32_t>(value_) >> 27); }

int32_t Operand::GetCbufOffset() const { return value_ & 0x7ffffff; }

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
