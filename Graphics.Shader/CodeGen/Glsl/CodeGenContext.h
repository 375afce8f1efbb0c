#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Graphics.Shader/CodeGen/Glsl/OperandManager.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

// The text being written for one program, with its indentation and the names of its locals.
class CodeGenContext {
public:
    // ArgumentNullException when the parameters lack attribute usage, definitions or properties.
    CodeGenContext(StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters);

    StructuredIr::StructuredFunction* CurrentFunction = nullptr;
    StructuredIr::StructuredProgramInfo& Info;
    const Translation::AttributeUsage& AttributeUsage;
    const Translation::ShaderDefinitions& Definitions;
    const StructuredIr::ShaderProperties& Properties;
    const Translation::HostCapabilities HostCapabilities;
    ILogger* const Logger;
    // One for the program, so local numbering runs on across functions.
    OperandManager Operands;
    // 1: Vulkan-style declarations; anything else: OpenGL-style.
    const int32_t TargetApi;

    // The indentation, the text and a line feed; only a line feed for empty text.
    void AppendLine(std::string_view text = {});
    void EnterScope();
    // Nothing at level 0.
    void LeaveScope(std::string_view suffix = {});

    // IndexOutOfRangeException for an id outside the program's functions.
    StructuredIr::StructuredFunction* GetFunction(int32_t id) const;
    // The function's name in the text: its own, with "_<id>" after it when an earlier function of
    // the program has the same name (one helper made for each of two subroutines).
    const std::string& FunctionName(const StructuredIr::StructuredFunction& function) const;
    static std::string GetIndentation(int32_t level);

    int32_t Level() const { return level_; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
    std::string indentation_;
    std::vector<std::string> functionNames_;
    int32_t level_ = 0;
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
