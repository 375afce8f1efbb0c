/*
 * Holds the special members of the pair of program and context. They are defined here, where
 * TranslatorContext is a complete type, because the header only forward-declares it and unique_ptr
 * needs the full type to delete it.
 */
#include "brem_xlate/TranslatedShader.h"

#include <utility>

#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace QeltXlate {

using namespace Ferrow::Graphics::Shader;

// Leaves context_ null, so destroying the result has no translation to tear down.
TranslatedShader::TranslatedShader(ShaderProgram program) : program_(std::move(program)) {}

TranslatedShader::TranslatedShader(ShaderProgram program, std::unique_ptr<Translation::TranslatorContext> context)
    : context_(std::move(context)), program_(std::move(program)) {}

TranslatedShader::TranslatedShader(TranslatedShader&&) noexcept = default;
TranslatedShader& TranslatedShader::operator=(TranslatedShader&&) noexcept = default;
TranslatedShader::~TranslatedShader() = default;

} // namespace QeltXlate
