#pragma once
#include <string>
#include <string_view>

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::HelperFunctionTexts {

inline constexpr std::string_view MultiplyHighS32 = "CodeGen/Glsl/HelperFunctions/MultiplyHighS32.glsl";
inline constexpr std::string_view MultiplyHighU32 = "CodeGen/Glsl/HelperFunctions/MultiplyHighU32.glsl";
inline constexpr std::string_view SwizzleAdd = "CodeGen/Glsl/HelperFunctions/SwizzleAdd.glsl";

// Registers the library's stored texts; safe to call any number of times.
void RegisterContainer();

// The stored helper text at the path; InvalidOperationException naming the path when it is not stored.
std::string Read(std::string_view path);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::HelperFunctionTexts
