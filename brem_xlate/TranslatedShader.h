#pragma once
#include <memory>
#include <utility>

#include "Graphics.Shader/ShaderProgram.h"

namespace Ferrow::Graphics::Shader::Translation {
class TranslatorContext;
}

namespace QeltXlate {

// A job's module together with the translation that made it. The translation's memory (its
// arenas, the structured program) goes when this does, so serve mode can write a job's answer
// first and pay for the teardown after.
class TranslatedShader {
public:
    // A translator that keeps nothing alive returns the program alone.
    TranslatedShader(Ferrow::Graphics::Shader::ShaderProgram program);
    TranslatedShader(Ferrow::Graphics::Shader::ShaderProgram program,
                     std::unique_ptr<Ferrow::Graphics::Shader::Translation::TranslatorContext> context);
    TranslatedShader(TranslatedShader&&) noexcept;
    TranslatedShader& operator=(TranslatedShader&&) noexcept;
    ~TranslatedShader();

    const Ferrow::Graphics::Shader::ShaderProgram& Program() const { return program_; }
    Ferrow::Graphics::Shader::ShaderProgram TakeProgram() && { return std::move(program_); }

private:
    // Declared first so it goes last: the program is plain data, the context the costly part.
    std::unique_ptr<Ferrow::Graphics::Shader::Translation::TranslatorContext> context_;
    Ferrow::Graphics::Shader::ShaderProgram program_;
};

} // namespace QeltXlate
