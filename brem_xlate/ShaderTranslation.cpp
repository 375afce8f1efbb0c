/*
 * Runs the decode and translate steps and bundles the program with the context that produced it.
 * TranslateShader is the short form, built on TranslateShaderKept, for callers that want only the
 * program.
 */
#include "brem_xlate/ShaderTranslation.h"

#include <memory>
#include <utility>

#include "Graphics.Shader/Translation/Translator.h"

namespace QeltXlate {

using namespace Ferrow::Graphics::Shader;

ShaderProgram TranslateShader(Accessor& accessor, Translation::TranslationFlags flags) {
    // The temporary result dies at the end of this statement, after the program has been moved
    // out, so the context is torn down before the caller goes on.
    return TranslateShaderKept(accessor, flags).TakeProgram();
}

TranslatedShader TranslateShaderKept(Accessor& accessor, Translation::TranslationFlags flags) {
    Translation::TranslationOptions options(Translation::TargetLanguage::Spirv, 1, flags);
    std::unique_ptr<Translation::TranslatorContext> context =
        Translation::Translator::DecodeShader(0, accessor, options);
    ShaderProgram program = context->Translate(false);
    return TranslatedShader(std::move(program), std::move(context));
}

} // namespace QeltXlate
