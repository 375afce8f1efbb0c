#pragma once
#include <string_view>

namespace Ferrow::Graphics::Shader::CodeGen {

// Takes the translator's diagnostics that are not failures. The default drops them.
class ILogger {
public:
    virtual ~ILogger() = default;

    virtual void Log(std::string_view message) { (void)message; }
};

} // namespace Ferrow::Graphics::Shader::CodeGen
