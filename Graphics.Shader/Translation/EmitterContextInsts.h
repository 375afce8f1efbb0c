#pragma once
// One builder per IR operation. Each makes one operation (FPSaturate of FP64 makes three),
// appends it to the context and returns the new local that holds the result. Every builder
// appends, so never pass the results of two builders to one call: C++ does not fix the order in
// which arguments run. One builder call per statement keeps the list in the written order.
#include <cstdint>
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/TextureFormat.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Translation::EmitterContextInsts {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::TextureFlags;
using OperandPair = EmitterContext::OperandPair;

// The builders of the regular operations, one per builder named in the operation table:
// Operand* IAdd(context, a, b), Operand* FPAdd(context, a, b, fpType), ... A builder with an
// fpType takes Instruction::FP32 or Instruction::FP64 and does not check it.
#include "Graphics.Shader/Translation/EmitterContextInstsBuilders.h"

// Clamp to 0..1; the FP64 bounds are built with two PackDouble2x32 first.
Operand* FPSaturate(EmitterContext& context, Operand* value, Instruction fpType);
Operand* FPSwizzleAdd(EmitterContext& context, Operand* a, Operand* b, int32_t mask);
// The bit pattern of the double as two constant words.
Operand* PackDouble2x32(EmitterContext& context, double value);
// index 0 the low word, 1 the high word.
Operand* UnpackDouble2x32(EmitterContext& context, Operand* value, int32_t index);
Operand* UnpackHalf2x16(EmitterContext& context, Operand* value, int32_t index);
// Which 32-bit word of the ballot mask the result receives.
Operand* Ballot(EmitterContext& context, Operand* value, int32_t index);

// Appends nothing when the destination is a constant (a write to the zero register or the true
// predicate).
void Copy(EmitterContext& context, Operand* destination, Operand* source);

// Both return their label; the caller marks it.
Operand* BranchIfFalse(EmitterContext& context, Operand* label, Operand* condition);
Operand* BranchIfTrue(EmitterContext& context, Operand* label, Operand* condition);

// The return of a function that returns a value.
void Return(EmitterContext& context, Operand* value);
// Runs the shader epilogue and appends a plain return unless the epilogue ended the shader.
void Return(EmitterContext& context);

// The shuffled value and whether the source lane was valid.
OperandPair Shuffle(EmitterContext& context, Operand* value, Operand* index, Operand* mask);
OperandPair ShuffleDown(EmitterContext& context, Operand* value, Operand* delta, Operand* mask);
OperandPair ShuffleUp(EmitterContext& context, Operand* value, Operand* delta, Operand* mask);
OperandPair ShuffleXor(EmitterContext& context, Operand* value, Operand* laneMask, Operand* mask);

// Loads and stores. id becomes Constant source 0: a binding for buffers, a memory id for local
// and shared memory, an IoVariable for inputs and outputs.
Operand* Load(EmitterContext& context, StorageKind kind, Operand* a, Operand* b);
Operand* Load(EmitterContext& context, StorageKind kind, int32_t id);
Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0);
Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1);
Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, Operand* e2);
Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io);
Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0);
Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0, Operand* e1);
Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0, Operand* e1, Operand* e2);

// Every store returns null.
Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* value);
Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* value);
Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, Operand* value);
// A null array index is left out of the sources.
Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* value);
Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0,
               Operand* value);
Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0, Operand* e1,
               Operand* value);

// Atomics return the value before the operation. The forms with operands only are the
// global-memory ones; the others take a binding or memory id.

Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* compare,
                              Operand* value);
Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1,
                              Operand* compare, Operand* value);

// Texture and image operations; the texture reads and queries carry format Unknown.
void TextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding, int32_t mask,
                   std::span<Operand* const> dests, std::span<Operand* const> sources);
Operand* Lod(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding, int32_t component,
             std::span<Operand* const> sources);
Operand* TextureQuerySamples(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding,
                             std::span<Operand* const> sources);
Operand* TextureQuerySize(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding,
                          int32_t component, std::span<Operand* const> sources);
void ImageLoad(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
               SetBindingPair binding, int32_t mask, std::span<Operand* const> dests,
               std::span<Operand* const> sources);
void ImageStore(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                SetBindingPair binding, std::span<Operand* const> sources);
Operand* ImageAtomic(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                     SetBindingPair binding, std::span<Operand* const> sources);

} // namespace Ferrow::Graphics::Shader::Translation::EmitterContextInsts
