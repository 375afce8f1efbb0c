#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/ObjectPool.h"
#include "Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Spv.Generator/GeneratorPool.h"
#include "Spv.Generator/Instruction.h"
#include "Spv.Generator/LiteralInteger.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

// Turns a structured program into the words of a SPIR-V 1.3 module.
class SpirvGenerator {
public:
    using InstructionGeneratorPool = Spv::Generator::GeneratorPool<Spv::Generator::Instruction>;
    using IntegerGeneratorPool = Spv::Generator::GeneratorPool<Spv::Generator::LiteralInteger>;

    SpirvGenerator() = delete;

    // Held only while a module takes its pools and while it gives them back.
    static std::mutex& PoolLock();
    static Common::ObjectPool<InstructionGeneratorPool>& InstructionPool();
    static Common::ObjectPool<IntegerGeneratorPool>& IntegerPool();

    static std::vector<uint8_t> Generate(StructuredIr::StructuredProgramInfo& info,
                                         const CodeGenParameters& parameters);
    // One function; the entry (index 0) also gets the entry point and execution modes.
    static void Generate(CodeGenContext& context, StructuredIr::StructuredProgramInfo& info, int32_t functionIndex);
    // Walks a function's main block into structured control flow.
    static void Generate(CodeGenContext& context, StructuredIr::AstBlock* block);
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
