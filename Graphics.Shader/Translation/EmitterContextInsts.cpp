/*
 * Turns calls from the emitters into operations and appends them to an EmitterContext. The
 * builders share a few local helpers that allocate the operation in the current arena, give it a
 * new local as destination where it has a result, and pass it to Append, where the stage check
 * takes place. The order of the sources is the contract with whatever reads the operations later:
 * the id or variable first, then the indices, then the value. Return is the one builder that also
 * asks the context for the shader epilogue.
 */
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

#include <array>
#include <bit>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"

namespace Ferrow::Graphics::Shader::Translation::EmitterContextInsts {

using IntermediateRepresentation::OperandList;
using IntermediateRepresentation::OperandListView;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::Operation;
using IntermediateRepresentation::TextureOperation;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

Operand* Const(int32_t value) { return OperandHelper::Constant(value); }

// Append may throw when the shader's stage cannot hold the operation, in which case the builder
// returns no operand to its caller.
Operation* AppendNew(EmitterContext& context, Operation* operation) {
    context.Append(operation);
    return operation;
}

// One operation with a new local destination, returned.
Operand* Value(EmitterContext& context, Instruction inst, OperandListView sources) {
    Operand* dest = OperandHelper::Local();
    AppendNew(context, Common::Arena::Current().New<Operation>(inst, dest, sources));
    return dest;
}

// The index is stored in the operation and is not a source operand, so it has to be known during
// translation. The unpack builders use it to choose the part of the result.
Operand* ValueAt(EmitterContext& context, Instruction inst, int32_t index, OperandListView sources) {
    Operand* dest = OperandHelper::Local();
    Operand* dests[] = {dest};
    AppendNew(context, Common::Arena::Current().New<Operation>(inst, index, OperandListView(dests), sources));
    return dest;
}

// A load or atomic of a storage kind, with a new local destination.
Operand* Memory(EmitterContext& context, Instruction inst, StorageKind kind, OperandListView sources) {
    Operand* dest = OperandHelper::Local();
    AppendNew(context, Common::Arena::Current().New<Operation>(inst, kind, dest, sources));
    return dest;
}

// A store has no destination, so the result is null and must not be used as an operand.
Operand* StoreOp(EmitterContext& context, StorageKind kind, OperandListView sources) {
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Store, kind, nullptr, sources));
    return nullptr;
}

// A store to an IO variable: the variable, then the array index when there is one, then the rest.
Operand* IoStore(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex,
                 std::initializer_list<Operand*> rest) {
    // Five slots fit the largest store here: the variable, an array index, two element indices and
    // the value. A longer list makes at() throw instead of writing past the array.
    std::array<Operand*, 5> sources;
    size_t count = 0;
    sources[count++] = Const(static_cast<int32_t>(io));
    // A missing array index is left out, not stored as null, so the later sources move up. Storing
    // component 1 of colour target 2 without one gives variable, 2, 1, value.
    if (arrayIndex != nullptr) sources[count++] = arrayIndex;
    for (Operand* operand : rest) sources.at(count++) = operand;
    return StoreOp(context, kind, OperandListView(std::span<Operand* const>(sources.data(), count)));
}

// A destination of the zero register is a constant: like a copy into it, its write is dropped.
// The component keeps its place in the list with a local that nothing reads.
OperandList Writable(std::span<Operand* const> dests) {
    // Works on a copy, so the caller's own destination list keeps its constants.
    OperandList writable(dests.begin(), dests.end());
    for (Operand*& dest : writable) {
        // Removing the entry instead would shift the later destinations onto the wrong components.
        if (dest->Type() == OperandType::Constant) dest = OperandHelper::Local();
    }
    return writable;
}

// Shared by the sampling, query and image builders. The index slot means different things to them:
// a component mask for sampling and image loads, a single component for Lod and size queries, and
// 0 where neither applies.
void Texture(EmitterContext& context, Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
             SetBindingPair binding, int32_t index, OperandList dests, std::span<Operand* const> sources) {
    AppendNew(context, Common::Arena::Current().New<TextureOperation>(inst, type, format, flags, binding.SetIndex,
                                                                      binding.Binding, index, std::move(dests),
                                                                      OperandList(sources.begin(), sources.end())));
}

OperandPair ShuffleOp(EmitterContext& context, Instruction inst, Operand* value, Operand* index, Operand* mask) {
    // The first local receives the shuffled value and the second the flag that tells whether the
    // source lane was valid.
    OperandPair dests{OperandHelper::Local(), OperandHelper::Local()};
    return context.Add(inst, dests, {value, index, mask});
}

} // namespace

#include "Graphics.Shader/Translation/EmitterContextInstsBuilders.inc"

// Emits a clamp between 0 and 1, with the bounds in the same type as the value. The type is also
// combined into the instruction, so fpType must match what the operand holds.
Operand* FPSaturate(EmitterContext& context, Operand* value, Instruction fpType) {
    Operand* dest = OperandHelper::Local();
    OperandList sources;
    if (fpType == Instruction::FP64) {
        // A constant operand has 32 bits, so each 64-bit bound is first built by a pack operation,
        // which has to stand ahead of the clamp in the list.
        Operand* zero = PackDouble2x32(context, 0.0);
        Operand* one = PackDouble2x32(context, 1.0);
        sources = {value, zero, one};
    } else {
        // Integer 0 has the same bits as 0.0f, and 0x3F800000 is 1.0f.
        sources = {value, Const(0), Const(0x3F800000)};
    }
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Clamp | fpType, dest, std::move(sources)));
    return dest;
}

// The mask becomes a constant source, unlike the index of the unpack builders, which sits in the
// operation.
Operand* FPSwizzleAdd(EmitterContext& context, Operand* a, Operand* b, int32_t mask) {
    return Value(context, Instruction::SwizzleAdd, {a, b, Const(mask)});
}

Operand* PackDouble2x32(EmitterContext& context, double value) {
    // The low word goes first. The double 1.0 is 0x3FF0000000000000, so its sources are 0 and
    // 0x3FF00000.
    uint64_t bits = std::bit_cast<uint64_t>(value);
    return Value(context, Instruction::PackDouble2x32,
                 {Const(static_cast<int32_t>(static_cast<uint32_t>(bits))), Const(static_cast<int32_t>(bits >> 32))});
}

Operand* UnpackDouble2x32(EmitterContext& context, Operand* value, int32_t index) {
    return ValueAt(context, Instruction::UnpackDouble2x32, index, {value});
}

Operand* UnpackHalf2x16(EmitterContext& context, Operand* value, int32_t index) {
    return ValueAt(context, Instruction::UnpackHalf2x16, index, {value});
}

// The index picks one component of the ballot result; a caller that wants several has to emit one
// operation for each.
Operand* Ballot(EmitterContext& context, Operand* value, int32_t index) {
    return ValueAt(context, Instruction::Ballot, index, {value});
}

void Copy(EmitterContext& context, Operand* destination, Operand* source) {
    // A constant destination stands for the zero register, whose writes are dropped, so no
    // operation is appended. Writable handles the same case for texture results.
    if (destination->Type() == OperandType::Constant) return;
    AppendNew(context,
              Common::Arena::Current().New<Operation>(Instruction::Copy, destination, OperandListView{source}));
}

// The label takes the destination slot, as it does for Branch and MarkLabel. This places no label:
// the caller has to mark it in the list for the branch to have a target.
Operand* BranchIfFalse(EmitterContext& context, Operand* label, Operand* condition) {
    AppendNew(context,
              Common::Arena::Current().New<Operation>(Instruction::BranchIfFalse, label, OperandListView{condition}));
    return label;
}

Operand* BranchIfTrue(EmitterContext& context, Operand* label, Operand* condition) {
    AppendNew(context,
              Common::Arena::Current().New<Operation>(Instruction::BranchIfTrue, label, OperandListView{condition}));
    return label;
}

// Returns a value without calling PrepareForReturn, so no epilogue is emitted. It suits functions
// that hand a result to their caller, not the end of a shader.
void Return(EmitterContext& context, Operand* value) {
    AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Return, nullptr, OperandListView{value}));
}

// The epilogue is emitted again at every return, directly in front of it. When PrepareForReturn
// gives false, the list already ends in an unconditional discard and nothing more is appended.
void Return(EmitterContext& context) {
    if (context.PrepareForReturn()) {
        AppendNew(context, Common::Arena::Current().New<Operation>(Instruction::Return, nullptr, OperandListView{}));
    }
}

OperandPair Shuffle(EmitterContext& context, Operand* value, Operand* index, Operand* mask) {
    return ShuffleOp(context, Instruction::Shuffle, value, index, mask);
}

// The shuffles differ in the instruction and in the meaning of the second source: a lane index for
// Shuffle, a distance for the down and up forms, and a mask combined with the lane number for the
// xor form.
OperandPair ShuffleDown(EmitterContext& context, Operand* value, Operand* delta, Operand* mask) {
    return ShuffleOp(context, Instruction::ShuffleDown, value, delta, mask);
}

OperandPair ShuffleUp(EmitterContext& context, Operand* value, Operand* delta, Operand* mask) {
    return ShuffleOp(context, Instruction::ShuffleUp, value, delta, mask);
}

OperandPair ShuffleXor(EmitterContext& context, Operand* value, Operand* laneMask, Operand* mask) {
    return ShuffleOp(context, Instruction::ShuffleXor, value, laneMask, mask);
}

// Has no constant id: both sources are operands, so the location can be computed at run time.
Operand* Load(EmitterContext& context, StorageKind kind, Operand* a, Operand* b) {
    return Memory(context, Instruction::Load, kind, {a, b});
}

// The id is wrapped as constant source 0. The stage check depends on that position when it reads
// the variable of an input or output access.
Operand* Load(EmitterContext& context, StorageKind kind, int32_t id) {
    return Memory(context, Instruction::Load, kind, {Const(id)});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0) {
    return Memory(context, Instruction::Load, kind, {Const(id), e0});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1) {
    return Memory(context, Instruction::Load, kind, {Const(id), e0, e1});
}

Operand* Load(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, Operand* e2) {
    return Memory(context, Instruction::Load, kind, {Const(id), e0, e1, e2});
}

// A variable and a binding number look alike once converted to a constant; the storage kind is
// what tells them apart.
Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io) {
    return Load(context, kind, static_cast<int32_t>(io));
}

// Here e0 goes straight into the list and must not be null. The variable stores differ: they take
// an array index that may be null and is then skipped.
Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0) {
    return Load(context, kind, static_cast<int32_t>(io), e0);
}

Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0, Operand* e1) {
    return Load(context, kind, static_cast<int32_t>(io), e0, e1);
}

Operand* Load(EmitterContext& context, StorageKind kind, IoVariable io, Operand* e0, Operand* e1, Operand* e2) {
    return Load(context, kind, static_cast<int32_t>(io), e0, e1, e2);
}

// The value is the last source in all the stores, after however many element indices there are.
Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* value) {
    return StoreOp(context, kind, {Const(id), value});
}

Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* value) {
    return StoreOp(context, kind, {Const(id), e0, value});
}

Operand* Store(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1, Operand* value) {
    return StoreOp(context, kind, {Const(id), e0, e1, value});
}

// Pass null as arrayIndex when the variable has none. It is a separate parameter so that an
// element index cannot be mistaken for it, which matters since both end up as plain sources.
Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* value) {
    return IoStore(context, kind, io, arrayIndex, {value});
}

Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0,
               Operand* value) {
    return IoStore(context, kind, io, arrayIndex, {e0, value});
}

Operand* Store(EmitterContext& context, StorageKind kind, IoVariable io, Operand* arrayIndex, Operand* e0, Operand* e1,
               Operand* value) {
    return IoStore(context, kind, io, arrayIndex, {e0, e1, value});
}

// The compare operand stands before the new value; swapping them would still build a valid-looking
// operation. The result comes back in a new local.
Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* compare,
                              Operand* value) {
    return Memory(context, Instruction::AtomicCompareAndSwap, kind, {Const(id), e0, compare, value});
}

Operand* AtomicCompareAndSwap(EmitterContext& context, StorageKind kind, int32_t id, Operand* e0, Operand* e1,
                              Operand* compare, Operand* value) {
    return Memory(context, Instruction::AtomicCompareAndSwap, kind, {Const(id), e0, e1, compare, value});
}

// The mask tells which components are wanted, and dests lists their operands. The compute prologue
// passes mask 1 with a single local to fetch one index. Destinations pass through Writable because
// a caller may hand in the zero register.
void TextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding, int32_t mask,
                   std::span<Operand* const> dests, std::span<Operand* const> sources) {
    Texture(context, Instruction::TextureSample, type, TextureFormat::Unknown, flags, binding, mask, Writable(dests),
            sources);
}

Operand* Lod(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding, int32_t component,
             std::span<Operand* const> sources) {
    // The destination is a new local and never a constant, so Writable is not needed here or in
    // the queries below.
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::Lod, type, TextureFormat::Unknown, flags, binding, component, {dest}, sources);
    return dest;
}

Operand* TextureQuerySamples(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding,
                             std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::TextureQuerySamples, type, TextureFormat::Unknown, flags, binding, 0, {dest},
            sources);
    return dest;
}

// Returns one component of the size per call, chosen by component.
Operand* TextureQuerySize(EmitterContext& context, SamplerType type, TextureFlags flags, SetBindingPair binding,
                          int32_t component, std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::TextureQuerySize, type, TextureFormat::Unknown, flags, binding, component, {dest},
            sources);
    return dest;
}

void ImageLoad(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
               SetBindingPair binding, int32_t mask, std::span<Operand* const> dests,
               std::span<Operand* const> sources) {
    // Unlike sampling, image access carries an explicit format; the destinations get the same
    // zero-register treatment.
    Texture(context, Instruction::ImageLoad, type, format, flags, binding, mask, Writable(dests), sources);
}

void ImageStore(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                SetBindingPair binding, std::span<Operand* const> sources) {
    // There are no destinations: the data to write has to be among the sources, together with the
    // coordinates.
    Texture(context, Instruction::ImageStore, type, format, flags, binding, 0, {}, sources);
}

// Which atomic is meant is not a parameter, so the caller has to express it through the flags. The
// result arrives in a new local, even if the caller ignores it.
Operand* ImageAtomic(EmitterContext& context, SamplerType type, TextureFormat format, TextureFlags flags,
                     SetBindingPair binding, std::span<Operand* const> sources) {
    Operand* dest = OperandHelper::Local();
    Texture(context, Instruction::ImageAtomic, type, format, flags, binding, 0, {dest}, sources);
    return dest;
}

} // namespace Ferrow::Graphics::Shader::Translation::EmitterContextInsts
