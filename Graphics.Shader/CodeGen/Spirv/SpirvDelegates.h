/*
 * Names each module builder once, together with its operand shape, and expands that list into a
 * struct of pointers to Spv::Generator::Module members. Code that takes a builder as an argument
 * is handed one slot and calls it on the context, so one generator can serve many operations of
 * the same shape. The slots are bound to the type, not to a module, and hold no state of their
 * own.
 */
#pragma once
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Spv.Generator/Module.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// The module builders the generic instruction generators take as callbacks, one slot per builder
// of the same name, with the shapes of the instruction generators' builder types.
#define FERROW_SPIRV_DELEGATES(X)                                                                          \
    X(GlslFAbs, Unary) X(GlslSAbs, Unary) X(GlslCeil, Unary) X(GlslCos, Unary) X(GlslExp2, Unary)          \
    X(GlslFloor, Unary) X(GlslLog2, Unary) X(FNegate, Unary) X(SNegate, Unary) X(GlslInverseSqrt, Unary)   \
    X(GlslRoundEven, Unary) X(GlslSin, Unary) X(GlslSqrt, Unary) X(GlslTrunc, Unary) X(LogicalNot, Unary)  \
    X(DPdx, Unary) X(DPdy, Unary) X(BitCount, Unary) X(BitReverse, Unary) X(Not, Unary)                    \
    X(FOrdEqual, Binary) X(IEqual, Binary) X(FOrdGreaterThan, Binary) X(SGreaterThan, Binary)              \
    X(FOrdGreaterThanEqual, Binary) X(SGreaterThanEqual, Binary) X(FOrdLessThan, Binary)                   \
    X(SLessThan, Binary) X(FOrdLessThanEqual, Binary) X(SLessThanEqual, Binary) X(FOrdNotEqual, Binary)    \
    X(INotEqual, Binary) X(UGreaterThanEqual, Binary) X(UGreaterThan, Binary) X(ULessThanEqual, Binary)    \
    X(ULessThan, Binary) X(FAdd, Binary) X(IAdd, Binary) X(FDiv, Binary) X(SDiv, Binary)                   \
    X(GlslFMax, Binary) X(GlslSMax, Binary) X(GlslFMin, Binary) X(GlslSMin, Binary) X(FMod, Binary)        \
    X(FMul, Binary) X(IMul, Binary) X(FSub, Binary) X(ISub, Binary) X(LogicalAnd, Binary)                  \
    X(LogicalNotEqual, Binary) X(LogicalOr, Binary) X(BitwiseAnd, Binary) X(BitwiseXor, Binary)            \
    X(BitwiseOr, Binary) X(ShiftLeftLogical, Binary) X(ShiftRightArithmetic, Binary)                       \
    X(ShiftRightLogical, Binary) X(GlslUMax, Binary) X(GlslUMin, Binary) X(AtomicIAdd, Atomic)         \
    X(AtomicAnd, Atomic) X(AtomicSMin, Atomic) X(AtomicUMin, Atomic) X(AtomicSMax, Atomic) \
    X(AtomicUMax, Atomic) X(AtomicOr, Atomic) X(AtomicExchange, Atomic)                        \
    X(AtomicXor, Atomic) X(GlslFClamp, Ternary) X(GlslSClamp, Ternary) X(GlslFma, Ternary)             \
    X(BitFieldSExtract, Ternary) X(BitFieldUExtract, Ternary) X(GlslUClamp, Ternary)                       \
    X(BitFieldInsert, BitfieldInsert)

// Every slot holds the builder of its name; a generator calls it on the context,
// (context.*context.Delegates.FAdd)(type, a, b).
struct SpirvDelegates {
// Pastes the shape onto Builder to get the slot's type: X(FAdd, Binary) becomes BinaryBuilder FAdd
// = &Spv::Generator::Module::FAdd. A new entry therefore needs a Module method of exactly that
// name whose signature fits the shape, or this initializer does not compile.
#define FERROW_SPIRV_DELEGATE_SLOT(name, shape) shape##Builder name = &Spv::Generator::Module::name;
    // The list expands to members with default initializers, so a default-constructed object has
    // each slot filled.
    FERROW_SPIRV_DELEGATES(FERROW_SPIRV_DELEGATE_SLOT)
#undef FERROW_SPIRV_DELEGATE_SLOT
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
