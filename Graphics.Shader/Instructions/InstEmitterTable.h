#pragma once
#include "Graphics.Shader/Decoders/InstForm.h"

namespace Ferrow::Graphics::Shader::Translation {
class EmitterContext;
}

namespace Ferrow::Graphics::Shader::Instructions {

// Turns the current instruction of the context into IR.
using InstEmitter = void (*)(Translation::EmitterContext& context);

// Binds each encoding form to its emitter. Forms whose emitter is not built yet have none.
class InstEmitterTable {
public:
    static bool IsBound(Decoders::InstForm form);

    // The emitter of the form; null for None. Fails with NotImplementedException naming the form
    // when the form has no emitter yet.
    static InstEmitter Get(Decoders::InstForm form);

private:
    static const InstEmitter Emitters[Decoders::InstFormCount];
};

} // namespace Ferrow::Graphics::Shader::Instructions
