/*
 * Looks up the emitter of an encoding form by the form's numeric value, rejecting values outside
 * the table before an entry is read.
 */
#include "Graphics.Shader/Instructions/InstEmitterTable.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::Instructions {

namespace {

int IndexOf(Decoders::InstForm form) {
    int index = static_cast<int>(form);
    if (index < 0 || index >= Decoders::InstFormCount) {
        throw Common::ArgumentOutOfRangeException::ForParam("form");
    }
    return index;
}

} // namespace

bool InstEmitterTable::IsBound(Decoders::InstForm form) { return Emitters[IndexOf(form)] != nullptr; }

InstEmitter InstEmitterTable::Get(Decoders::InstForm form) {
    InstEmitter emitter = Emitters[IndexOf(form)];
    // A null entry is a valid answer for None alone, so a caller must test for it before calling
    // the result.
    if (emitter == nullptr && form != Decoders::InstForm::None) {
        throw Common::NotImplementedException("The emitter of the instruction form " + Common::ToString(form) +
                                              " is not implemented.");
    }
    return emitter;
}

} // namespace Ferrow::Graphics::Shader::Instructions
