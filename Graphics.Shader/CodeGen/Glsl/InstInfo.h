#pragma once
#include <cstdint>
#include <string_view>

#include "Graphics.Shader/CodeGen/Glsl/InstType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

// One row of the printing table; Precedence is 0 for everything but infix and ?: operators.
struct InstInfo {
    InstType Type{};
    std::string_view OpName;
    int32_t Precedence = 0;

    int32_t Arity() const { return Common::ToUnderlying(Type & InstType::ArityMask); }
    bool Has(InstType flag) const { return (Type & flag) != InstType{}; }
};

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
