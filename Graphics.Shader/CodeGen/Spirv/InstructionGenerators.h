#pragma once
// The instruction generators behind Instructions::Generate, shared by the files that implement
// them by family. Not for use outside the SPIR-V back end.
#include <cstdint>

#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Generators {

// FERROW_SPIRV_GENERATORS: every IR operation that has a generator, from the operation table;
// the others (branches, copies, labels) are handled by the generator frame.
#include "Graphics.Shader/CodeGen/Spirv/InstructionGeneratorList.h"

#define FERROW_SPIRV_DECLARE_GENERATOR_(name) \
    OperationResult Generate##name(CodeGenContext& context, StructuredIr::AstOperation* operation);
FERROW_SPIRV_GENERATORS(FERROW_SPIRV_DECLARE_GENERATOR_)
#undef FERROW_SPIRV_DECLARE_GENERATOR_

// The generator families the operation table binds to module builders; each reads its sources,
// calls the builder and returns the value.
OperationResult GenerateUnary(CodeGenContext& context, StructuredIr::AstOperation* operation, UnaryBuilder floatBuilder,
                              UnaryBuilder intBuilder);
OperationResult GenerateUnaryBool(CodeGenContext& context, StructuredIr::AstOperation* operation, UnaryBuilder builder);
OperationResult GenerateUnaryFP32(CodeGenContext& context, StructuredIr::AstOperation* operation, UnaryBuilder builder);
OperationResult GenerateUnaryS32(CodeGenContext& context, StructuredIr::AstOperation* operation, UnaryBuilder builder);
OperationResult GenerateBinary(CodeGenContext& context, StructuredIr::AstOperation* operation,
                               BinaryBuilder floatBuilder, BinaryBuilder intBuilder);
OperationResult GenerateBinaryBool(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                   BinaryBuilder builder);
OperationResult GenerateBinaryS32(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                  BinaryBuilder builder);
OperationResult GenerateBinaryU32(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                  BinaryBuilder builder);
OperationResult GenerateTernary(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                TernaryBuilder floatBuilder, TernaryBuilder intBuilder);
OperationResult GenerateTernaryU32(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                   TernaryBuilder builder);
OperationResult GenerateCompare(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                BinaryBuilder floatBuilder, BinaryBuilder intBuilder);
OperationResult GenerateCompareU32(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                   BinaryBuilder builder);
OperationResult GenerateBitfieldExtractS32(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                           TernaryBuilder builder);
OperationResult GenerateBitfieldInsert(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                       BitfieldInsertBuilder builder);
// One conversion instruction reading the source as one type and yielding another.
OperationResult GenerateConvert(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                ConversionBuilder builder, Translation::AggregateType from,
                                Translation::AggregateType to);
// A storage or shared memory atomic of one value, at device scope with relaxed ordering.
OperationResult GenerateAtomicMemoryBinary(CodeGenContext& context, StructuredIr::AstOperation* operation,
                                           AtomicBuilder builder);

// Source i of the operation; IndexOutOfRangeException when the operation has fewer.
StructuredIr::IAstNode* Source(StructuredIr::AstOperation* operation, int32_t index);

// Source i read as the given type.
Spv::Generator::Instruction* Read(CodeGenContext& context, StructuredIr::AstOperation* operation, int32_t index,
                                  Translation::AggregateType type);

// A 32-bit unsigned constant, for scopes and memory semantics.
Spv::Generator::Instruction* ConstantU32(CodeGenContext& context, uint32_t value);

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Generators
