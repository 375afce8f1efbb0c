#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.Shader/ShaderProgramInfo.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"

namespace Ferrow::Graphics::Shader {

// The result of a translation: GLSL text or SPIR-V bytes, by language.
class ShaderProgram {
public:
    ShaderProgram(ShaderProgramInfo info, Translation::TargetLanguage language, std::string glslCode)
        : info_(std::move(info)), language_(language), glslCode_(std::move(glslCode)) {}
    ShaderProgram(ShaderProgramInfo info, Translation::TargetLanguage language, std::vector<uint8_t> spirvBinary)
        : info_(std::move(info)), language_(language), spirvBinary_(std::move(spirvBinary)) {}

    const ShaderProgramInfo& Info() const { return info_; }
    Translation::TargetLanguage Language() const { return language_; }
    // Set when the language is GLSL.
    const std::string& GlslCode() const { return glslCode_; }
    // Set when the language is SPIR-V.
    const std::vector<uint8_t>& SpirvBinary() const { return spirvBinary_; }

private:
    ShaderProgramInfo info_;
    Translation::TargetLanguage language_;
    std::string glslCode_;
    std::vector<uint8_t> spirvBinary_;
};

} // namespace Ferrow::Graphics::Shader
