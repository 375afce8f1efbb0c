#pragma once
#include <optional>
#include <string>

#include "Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

// Turns a structured program into GLSL source: the header, the prototypes and bodies of the
// other functions, and the entry last, named main.
class GlslGenerator {
public:
    GlslGenerator() = delete;

    static std::string Generate(StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters);

    static void PrintFunction(CodeGenContext& context, StructuredIr::StructuredFunction& function,
                              std::optional<std::string> name = std::nullopt);
    static std::string GetFunctionSignature(CodeGenContext& context, const StructuredIr::StructuredFunction& function,
                                            std::optional<std::string> name = std::nullopt);
    static void PrintBlock(CodeGenContext& context, StructuredIr::AstBlock* block, bool isMainFunction);
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
