#include "brem_xlate/ShaderTranslation.h"

#include <memory>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Translation/Translator.h"

namespace QeltXlate {

using namespace Ferrow::Graphics::Shader;

namespace {

// The driver's Translate is still being written; until it is there a job ends after decoding,
// with a failure that says so. The check picks it up as soon as it exists.
template <class Context>
ShaderProgram TranslateDecoded(Context& context) {
    if constexpr (requires { context.Translate(false); }) {
        return context.Translate(false);
    } else {
        (void)context;
        throw Ferrow::Common::NotImplementedException("translation pipeline not built yet");
    }
}

} // namespace

ShaderProgram TranslateShader(Accessor& accessor, Translation::TranslationFlags flags) {
    Translation::TranslationOptions options(Translation::TargetLanguage::Spirv, 1, flags);
    std::unique_ptr<Translation::TranslatorContext> context = Translation::Translator::DecodeShader(0, accessor, options);
    return TranslateDecoded(*context);
}

} // namespace QeltXlate
