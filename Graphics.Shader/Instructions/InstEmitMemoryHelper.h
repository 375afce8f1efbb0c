#pragma once
// The shared pieces of the memory emitters: global addresses, the word loops of each memory,
// sub-word extraction and insertion, and the atomic operation table.
#include <cstdint>
#include <utility>

#include "Graphics.Shader/Decoders/AtomOp.h"
#include "Graphics.Shader/Decoders/AtomSize.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;

// The global storage kind and word count of an LDG size (0..7) or STG size.
StorageKind GetStorageKind(int32_t size);
int32_t GetVectorCount(int32_t size);

// (low, high) words of register reg plus a signed offset; extended, the high word is the next
// register carrying the 64-bit sum.
std::pair<Operand*, Operand*> Get40BitsAddress(Translation::EmitterContext& context, int32_t reg, bool extended,
                                               int32_t offset);

void EmitLdg(Translation::EmitterContext& context, int32_t size, int32_t addressReg, int32_t rd, int32_t offset,
             bool extended);
void EmitStg(Translation::EmitterContext& context, Decoders::LsSize2 size, int32_t addressReg, int32_t valueReg,
             int32_t offset, bool extended);
void EmitLoad(Translation::EmitterContext& context, StorageKind kind, Decoders::LsSize2 size, Operand* address,
              int32_t rd, int32_t offset);
void EmitStore(Translation::EmitterContext& context, StorageKind kind, Decoders::LsSize2 size, Operand* address,
               int32_t valueReg, int32_t offset);
Operand* EmitLoadConstant(Translation::EmitterContext& context, Operand* slot, Operand* word);

// The atomic's result; an operation or size without an atomic logs and gives the constant 0.
Operand* EmitAtomicOp(Translation::EmitterContext& context, StorageKind kind, Decoders::AtomOp op,
                      Decoders::AtomSize size, Operand* first, Operand* second, Operand* value);

Operand* ExtractSmallInt(Translation::EmitterContext& context, Decoders::LsSize2 size, Operand* bitOffset,
                         Operand* word);
Operand* InsertSmallInt(Translation::EmitterContext& context, Decoders::LsSize2 size, Operand* bitOffset, Operand* word,
                        Operand* value);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
