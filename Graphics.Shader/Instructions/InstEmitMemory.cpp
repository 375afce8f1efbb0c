// Loads, stores and atomics of constant buffers and of global, local and shared memory.
#include <cstdint>
#include <string>
#include <utility>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/AtomOp.h"
#include "Graphics.Shader/Decoders/AtomSize.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/InstEmitMemoryHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using Decoders::AtomOp;
using Decoders::AtomSize;
using Decoders::LsSize2;
using Decoders::RegisterType;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::Operation;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

// Translates guest memory instructions into IR loads, stores and atomics. The entry points decode
// an instruction and hand its registers to shared emitters, which split wide values into 32-bit
// words and, for local, shared and constant memory, turn byte addresses into word indices. Global
// memory takes a low and high address word instead, with Get40BitsAddress carrying the offset into
// the high one. Invalid sizes and operations are logged and not emitted, while a missing context
// or resource manager throws.
Operand* Const(int32_t value) { return OperandHelper::Constant(value); }
Operand* Gpr(int32_t index) { return OperandHelper::Register(index, RegisterType::Gpr); }

// Without a translator context the message is dropped, so logging never fails for lack of one.
void Log(EmitterContext& context, const std::string& message) {
    if (context.TranslatorContext != nullptr) context.TranslatorContext->GpuAccessor->Log(message);
}

ShaderStage Stage(EmitterContext& context) {
    if (context.TranslatorContext == nullptr)
        throw Common::InvalidOperationException("The emitter has no translator context.");
    return context.TranslatorContext->Definitions.Stage;
}

// Throws instead of returning null, so callers can use the reference without a check.
Translation::ResourceManager& Resources(EmitterContext& context) {
    if (context.ResourceManager == nullptr)
        throw Common::InvalidOperationException("The emitter has no resource manager.");
    return *context.ResourceManager;
}

// Outside compute there is no shared memory; the instruction is dropped with a note.
bool CheckCompute(EmitterContext& context, const char* name) {
    ShaderStage stage = Stage(context);
    if (stage == ShaderStage::Compute) return true;
    Log(context, std::string(name) + " instruction is not valid on \"" + Common::ToString(stage) + "\" stage.");
    return false;
}

// Narrow sizes count as one word, since they are cut from or merged into a single one.
int32_t WordCount(LsSize2 size) {
    switch (size) {
    case LsSize2::B64: return 2;
    case LsSize2::B128: return 4;
    default: return 1;
    }
}

// Relies on the enum placing the 8- and 16-bit sizes at or below S16.
bool IsSmallInt(LsSize2 size) { return static_cast<int32_t>(size) <= static_cast<int32_t>(LsSize2::S16); }

// Registers past R254 read as zero; a multi-word value never wraps back to its first register.
int32_t ValueRegister(int32_t value, int32_t i) { return value + i <= Decoders::RZ ? value + i : Decoders::RZ; }

// Builds the operation by hand with a null destination, as a store yields no value. In the global
// stores a and b are the low and high address words.
void AppendStore(EmitterContext& context, StorageKind kind, Operand* a, Operand* b, Operand* value) {
    context.Append(Common::Arena::Current().New<Operation>(Instruction::Store, kind, nullptr,
                                                           IntermediateRepresentation::OperandListView{a, b, value}));
}

} // namespace

// Only sizes 0 to 3 have a narrow kind. Wider ones use the plain word kind and are repeated as
// GetVectorCount says.
StorageKind GetStorageKind(int32_t size) {
    switch (size) {
    case 0: return StorageKind::GlobalMemoryU8;
    case 1: return StorageKind::GlobalMemoryS8;
    case 2: return StorageKind::GlobalMemoryU16;
    case 3: return StorageKind::GlobalMemoryS16;
    default: return StorageKind::GlobalMemory;
    }
}

// Counts 32-bit registers, so a narrow value still takes a whole one.
int32_t GetVectorCount(int32_t size) {
    switch (size) {
    case 5: return 2;
    case 6:
    case 7: return 4;
    default: return 1;
    }
}

// Returns the low and high words of register plus offset. Unextended, the high word is zero and a
// carry out of the low one is dropped.
std::pair<Operand*, Operand*> Get40BitsAddress(EmitterContext& context, int32_t reg, bool extended, int32_t offset) {
    Operand* low = Gpr(reg);
    // RZ has no partner register, so the base is zero in both words and the offset alone forms the
    // address.
    Operand* high = extended && reg != Decoders::RZ ? Gpr(reg + 1) : Const(0);
    Operand* offsetConst = Const(offset);
    Operand* sum = Insts::IAdd(context, low, offsetConst);
    if (!extended) return {sum, high};

    // The offset is sign-extended into the high word: a negative one adds carry - 1.
    Operand* carry = Insts::ICompareLessUnsigned(context, sum, offsetConst);
    // For low 0x10 and offset -0x20 the sum 0xFFFFFFF0 is not below 0xFFFFFFE0, so there is no
    // carry and the high word drops by one. For low 0x30 the sum 0x10 is below it, and the high
    // word stays.
    Operand* increment = offset < 0 ? Insts::ConditionalSelect(context, carry, Const(0), Const(-1))
                                    : Insts::ConditionalSelect(context, carry, Const(1), Const(0));
    Operand* newHigh = Insts::IAdd(context, high, increment);
    return {sum, newHigh};
}

void EmitLdg(EmitterContext& context, int32_t size, int32_t addressReg, int32_t rd, int32_t offset, bool extended) {
    int32_t count = GetVectorCount(size);
    StorageKind kind = GetStorageKind(size);
    Operand* high = Get40BitsAddress(context, addressReg, extended, offset).second;
    // The base is copied first because Rd may overlap the address register: loading R0 to R3 from
    // the address in R0 would otherwise spoil it after the first word.
    Operand* base = Insts::Copy(context, Gpr(addressReg));
    // Stops at RZ, which can't hold a result: a load to RZ emits no read, and a vector starting at
    // R254 ends after one word.
    for (int32_t i = 0; i < count && rd + i != Decoders::RZ; i++) {
        Operand* address = Insts::IAdd(context, base, Const(offset + 4 * i));
        Operand* value = Insts::Load(context, kind, address, high);
        Insts::Copy(context, Gpr(rd + i), value);
    }
}

void EmitStg(EmitterContext& context, LsSize2 size, int32_t addressReg, int32_t valueReg, int32_t offset,
             bool extended) {
    // Runs before the size is used, since the two lookups below accept any number and would treat
    // an unknown size as some valid width.
    if (static_cast<int32_t>(size) > static_cast<int32_t>(LsSize2::B128)) {
        Log(context, "Invalid store size: " + Common::ToString(size) + ".");
        return;
    }
    int32_t count = GetVectorCount(static_cast<int32_t>(size));
    StorageKind kind = GetStorageKind(static_cast<int32_t>(size));
    Operand* high = Get40BitsAddress(context, addressReg, extended, offset).second;
    Operand* base = Insts::Copy(context, Gpr(addressReg));
    // Unlike the load, this doesn't stop at RZ: memory must still receive zeros for the words past
    // R254. Four words from R254 store that register and then three zeros.
    for (int32_t i = 0; i < count; i++) {
        Operand* address = Insts::IAdd(context, base, Const(offset + 4 * i));
        AppendStore(context, kind, address, high, Gpr(ValueRegister(valueReg, i)));
    }
}

// Moves the wanted byte or halfword to bit 0, then widens it. With word 0x12803456 and bit offset
// 16 the shift gives 0x1280: U8 yields 0x80, S8 0xFFFFFF80 and U16 0x1280.
Operand* ExtractSmallInt(EmitterContext& context, LsSize2 size, Operand* bitOffset, Operand* word) {
    Operand* shifted = Insts::ShiftRightU32(context, word, bitOffset);
    switch (size) {
    case LsSize2::U8: return InstEmitHelper::ZeroExtendTo32(context, shifted, 8);
    case LsSize2::S8: return Insts::BitfieldExtractS32(context, shifted, Const(0), Const(8));
    case LsSize2::U16: return InstEmitHelper::ZeroExtendTo32(context, shifted, 16);
    case LsSize2::S16: return Insts::BitfieldExtractS32(context, shifted, Const(0), Const(16));
    default: return shifted;
    }
}

// Returns the old word with only the addressed bits replaced: 0xABCD stored as U8 at bit offset 8
// into 0x11223344 gives 0x1122CD44. Signedness doesn't matter, as just the low bits are kept. A
// full-word size returns value and ignores the old word.
Operand* InsertSmallInt(EmitterContext& context, LsSize2 size, Operand* bitOffset, Operand* word, Operand* value) {
    switch (size) {
    case LsSize2::U8:
    case LsSize2::S8: {
        Operand* masked = Insts::BitwiseAnd(context, value, Const(0xFF));
        return Insts::BitfieldInsert(context, word, masked, bitOffset, Const(8));
    }
    case LsSize2::U16:
    case LsSize2::S16: {
        Operand* masked = Insts::BitwiseAnd(context, value, Const(0xFFFF));
        return Insts::BitfieldInsert(context, word, masked, bitOffset, Const(16));
    }
    default: return value;
    }
}

// Reads local or shared memory, both indexed by word, so the byte address is split into a word
// index and a bit position.
void EmitLoad(EmitterContext& context, StorageKind kind, LsSize2 size, Operand* address, int32_t rd, int32_t offset) {
    if (static_cast<int32_t>(size) > static_cast<int32_t>(LsSize2::B128)) {
        Log(context, "Invalid load size: " + Common::ToString(size) + ".");
        return;
    }
    // Any kind other than LocalMemory gets the shared memory id, so callers must pass one of these
    // two kinds.
    int32_t id =
        kind == StorageKind::LocalMemory ? Resources(context).LocalMemoryId() : Resources(context).SharedMemoryId();
    // Copied for the same reason as in EmitLdg: the first word loaded may overwrite the address
    // register.
    Operand* base = Insts::Copy(context, address);
    int32_t count = WordCount(size);
    for (int32_t i = 0; i < count && rd + i != Decoders::RZ; i++) {
        // Offset is added before the split, so it may move the access into another word. Address
        // 0x10 with offset 6 gives byte 0x16: word 5, byte 2 in it, bit offset 16.
        Operand* byteAddress = Insts::IAdd(context, base, Const(offset + 4 * i));
        Operand* word = Insts::ShiftRightU32(context, byteAddress, Const(2));
        Operand* byteInWord = Insts::BitwiseAnd(context, byteAddress, Const(3));
        Operand* bitOffset = Insts::ShiftLeft(context, byteInWord, Const(3));
        Operand* value = Insts::Load(context, kind, id, word);
        // Only narrow sizes use the bit offset; for whole words the low two address bits have no
        // effect.
        if (IsSmallInt(size)) value = ExtractSmallInt(context, size, bitOffset, value);
        Insts::Copy(context, Gpr(rd + i), value);
    }
}

void EmitStore(EmitterContext& context, StorageKind kind, LsSize2 size, Operand* address, int32_t valueReg,
               int32_t offset) {
    if (static_cast<int32_t>(size) > static_cast<int32_t>(LsSize2::B128)) {
        Log(context, "Invalid store size: " + Common::ToString(size) + ".");
        return;
    }
    int32_t id =
        kind == StorageKind::LocalMemory ? Resources(context).LocalMemoryId() : Resources(context).SharedMemoryId();
    Operand* base = Insts::Copy(context, address);
    int32_t count = WordCount(size);
    // Runs the full count even past R254, so that trailing words are stored as zero.
    for (int32_t i = 0; i < count; i++) {
        Operand* value = Gpr(ValueRegister(valueReg, i));
        Operand* byteAddress = Insts::IAdd(context, base, Const(offset + 4 * i));
        Operand* word = Insts::ShiftRightU32(context, byteAddress, Const(2));
        Operand* byteInWord = Insts::BitwiseAnd(context, byteAddress, Const(3));
        Operand* bitOffset = Insts::ShiftLeft(context, byteInWord, Const(3));
        // Local memory belongs to one invocation, so a narrow store can read the word, replace the
        // bits and write it back.
        if (IsSmallInt(size) && kind == StorageKind::LocalMemory) {
            Operand* old = Insts::Load(context, kind, id, word);
            Operand* merged = InsertSmallInt(context, size, bitOffset, old, value);
            Insts::Store(context, kind, id, word, merged);
        } else if (IsSmallInt(size)) {
            // Other invocations can write shared memory between a load and a store, and merging
            // here could undo a change to a neighbouring byte. The narrow kinds take the value
            // directly.
            StorageKind narrow =
                size == LsSize2::U8 || size == LsSize2::S8 ? StorageKind::SharedMemory8 : StorageKind::SharedMemory16;
            // These kinds get the byte address, not the word index used in the other two branches.
            Insts::Store(context, narrow, id, byteAddress, value);
        } else {
            Insts::Store(context, kind, id, word, value);
        }
    }
}

// The binding is looked up while translating, so slot has to be a constant operand. Any other slot
// gives the constant zero, with no load appended.
Operand* EmitLoadConstant(EmitterContext& context, Operand* slot, Operand* word) {
    if (slot->Type() != IntermediateRepresentation::OperandType::Constant) return Const(0);
    int32_t binding = Resources(context).GetConstantBufferBinding(slot->Value());
    // The buffer is addressed as vectors of four words: word 7 is component 3 of vector 1.
    Operand* vectorIndex = Insts::ShiftRightU32(context, word, Const(2));
    Operand* component = Insts::BitwiseAnd(context, word, Const(3));
    return Insts::Load(context, StorageKind::ConstantBuffer, binding, Const(0), vectorIndex, component);
}

// The kind decides what first and second mean: low and high address for global memory, memory id
// and word index for shared. Invalid input gives constant zero and appends no atomic, so a caller
// that writes the result stores zero in its register.
Operand* EmitAtomicOp(EmitterContext& context, StorageKind kind, AtomOp op, AtomSize size, Operand* first,
                      Operand* second, Operand* value) {
    // Only 32-bit integers are accepted. The sign matters for Min and Max alone, since the other
    // operations give the same bits either way.
    bool sizeValid = size == AtomSize::U32 || size == AtomSize::S32;
    bool isSigned = size == AtomSize::S32;
    using Builder = Operand* (*)(EmitterContext&, StorageKind, Operand*, Operand*, Operand*);
    Builder builder = nullptr;
    switch (op) {
    case AtomOp::Add: builder = Insts::AtomicAdd; break;
    case AtomOp::Min:
        if (isSigned)
            builder = Insts::AtomicMinS32;
        else
            builder = Insts::AtomicMinU32;
        break;
    case AtomOp::Max:
        if (isSigned)
            builder = Insts::AtomicMaxS32;
        else
            builder = Insts::AtomicMaxU32;
        break;
    case AtomOp::And: builder = Insts::AtomicAnd; break;
    case AtomOp::Or: builder = Insts::AtomicOr; break;
    case AtomOp::Xor: builder = Insts::AtomicXor; break;
    case AtomOp::Exch: builder = Insts::AtomicSwap; break;
    default: Log(context, "Invalid atomic operation: " + Common::ToString(op) + "."); return Const(0);
    }
    // Checked after the operation, so if both are invalid only the operation is logged.
    if (!sizeValid) {
        Log(context, "Invalid reduction type: " + Common::ToString(size) + ".");
        return Const(0);
    }
    return builder(context, kind, first, second, value);
}

void Ldc(EmitterContext& context) {
    Decoders::InstLdc op = context.GetOp<Decoders::InstLdc>();
    LsSize2 size = op.Size();
    // The limit is B64 here, not B128 as in the other loads.
    if (static_cast<int32_t>(size) > static_cast<int32_t>(LsSize2::B64)) {
        Log(context, "Invalid LDC size: " + Common::ToString(size) + ".");
        return;
    }
    int32_t rd = op.Rd();
    int32_t mode = op.AddressMode();
    Operand* slot = Const(op.Slot());
    Operand* address = Gpr(op.Ra());
    // In these modes the register holds two fields: the upper half is added to the slot and the
    // lower half is the byte offset. 0x00030010 adds 3 to the slot and reads from offset 0x10.
    if (mode == 2 || mode == 3) {
        Operand* high = Insts::BitfieldExtractU32(context, address, Const(16), Const(16));
        slot = Insts::IAdd(context, slot, high);
        address = Insts::BitwiseAnd(context, address, Const(0xFFFF));
    }
    Operand* byteAddress = Insts::IAdd(context, address, Const(op.Offset()));
    // Computed once before the loop, so writing Rd can't disturb the address of the second word
    // even if Rd is Ra.
    Operand* wordOffset = Insts::ShiftRightU32(context, byteAddress, Const(2));
    int32_t count = size == LsSize2::B64 ? 2 : 1;
    for (int32_t i = 0; i < count && rd + i != Decoders::RZ; i++) {
        Operand* index = Insts::IAdd(context, wordOffset, Const(i));
        Operand* value = EmitLoadConstant(context, slot, index);
        // The count is one for these sizes, so the bit offset from the first byte address is the
        // right one.
        if (IsSmallInt(size)) {
            Operand* byteInWord = Insts::BitwiseAnd(context, byteAddress, Const(3));
            Operand* bitOffset = Insts::ShiftLeft(context, byteInWord, Const(3));
            value = ExtractSmallInt(context, size, bitOffset, value);
        }
        Insts::Copy(context, Gpr(rd + i), value);
    }
}

void Ldg(EmitterContext& context) {
    Decoders::InstLdg op = context.GetOp<Decoders::InstLdg>();
    // The raw size number is passed on because EmitLdg looks it up directly; E makes Ra the first
    // of an address register pair.
    EmitLdg(context, Common::ToUnderlying(op.Size()), op.Ra(), op.Rd(), op.Offset(), op.E());
}

void Stg(EmitterContext& context) {
    Decoders::InstStg op = context.GetOp<Decoders::InstStg>();
    // In a store, Rd names the register that supplies the value.
    EmitStg(context, op.Size(), op.Ra(), op.Rd(), op.Offset(), op.E());
}

void Ldl(EmitterContext& context) {
    Decoders::InstLdl op = context.GetOp<Decoders::InstLdl>();
    // Local memory needs no stage check, unlike Lds.
    EmitLoad(context, StorageKind::LocalMemory, op.Size(), Gpr(op.Ra()), op.Rd(), op.Offset());
}

void Lds(EmitterContext& context) {
    // Outside compute nothing is emitted, so Rd keeps its previous value.
    if (!CheckCompute(context, "Lds")) return;
    Decoders::InstLds op = context.GetOp<Decoders::InstLds>();
    EmitLoad(context, StorageKind::SharedMemory, op.Size(), Gpr(op.Ra()), op.Rd(), op.Offset());
}

void Stl(EmitterContext& context) {
    Decoders::InstStl op = context.GetOp<Decoders::InstStl>();
    // Rd is the source here too, and narrow sizes take the read and merge path of EmitStore.
    EmitStore(context, StorageKind::LocalMemory, op.Size(), Gpr(op.Ra()), op.Rd(), op.Offset());
}

void Sts(EmitterContext& context) {
    // Returning here leaves memory untouched, since no store has been appended yet.
    if (!CheckCompute(context, "Sts")) return;
    Decoders::InstSts op = context.GetOp<Decoders::InstSts>();
    EmitStore(context, StorageKind::SharedMemory, op.Size(), Gpr(op.Ra()), op.Rd(), op.Offset());
}

void Atom(EmitterContext& context) {
    Decoders::InstAtom op = context.GetOp<Decoders::InstAtom>();
    // The offset is already part of both words, so the atomic takes them as they are.
    auto [low, high] = Get40BitsAddress(context, op.Ra(), op.E(), op.Offset());
    Operand* result = EmitAtomicOp(context, StorageKind::GlobalMemory, op.Op(), op.Size(), low, high, Gpr(op.Rb()));
    Insts::Copy(context, Gpr(op.Rd()), result);
}

void Red(EmitterContext& context) {
    Decoders::InstRed op = context.GetOp<Decoders::InstRed>();
    auto [low, high] = Get40BitsAddress(context, op.Ra(), op.E(), op.Offset());
    // Same operation as Atom, but the returned operand is dropped and no register is written.
    EmitAtomicOp(context, StorageKind::GlobalMemory, op.Op(), op.Size(), low, high, Gpr(op.Rb2()));
}

void Atoms(EmitterContext& context) {
    if (!CheckCompute(context, "Atoms")) return;
    Decoders::InstAtoms op = context.GetOp<Decoders::InstAtoms>();
    // Indexed by the raw size field, which must be 0 to 3. The 64-bit entries are listed so that
    // EmitAtomicOp can log and refuse them.
    static constexpr AtomSize Sizes[] = {AtomSize::U32, AtomSize::S32, AtomSize::U64, AtomSize::S64};
    Operand* shifted = Insts::ShiftRightU32(context, Gpr(op.Ra()), Const(2));
    // Ra is in bytes but the offset is in words, hence the shift before the sum: Ra 0x20 with
    // offset 3 gives word 11.
    Operand* wordIndex = Insts::IAdd(context, shifted, Const(op.Offset()));
    Operand* result = EmitAtomicOp(context, StorageKind::SharedMemory, op.Op(), Sizes[op.Size()],
                                   Const(Resources(context).SharedMemoryId()), wordIndex, Gpr(op.Rb()));
    Insts::Copy(context, Gpr(op.Rd()), result);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
