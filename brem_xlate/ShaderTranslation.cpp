#include "brem_xlate/ShaderTranslation.h"

#include "Common/Exceptions.h"

namespace QeltXlate {

using namespace Ferrow::Graphics::Shader;

ShaderProgram TranslateShader(Accessor& accessor, Translation::TranslationFlags flags) {
    (void)accessor;
    (void)flags;
    // The decoder and the translation driver are not in the library yet.
    throw Ferrow::Common::NotImplementedException("translation pipeline not built yet");
}

} // namespace QeltXlate
