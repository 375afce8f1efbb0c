// Instruction forms that are recognised but not translated: each leaves one diagnostic and emits
// nothing, so what the instruction would have written keeps its earlier value.
#include <charconv>
#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstUntranslated.h"
#include "Graphics.Shader/Instructions/OperandForms.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using Translation::EmitterContext;

namespace {

std::string Hex(uint64_t value) {
    char text[17];
    auto result = std::to_chars(text, text + sizeof(text), value, 16);
    return std::string(text, result.ptr);
}

void LogUnimplemented(EmitterContext& context) {
    OperandForms::Log(context, "The instruction form " + Common::ToString(context.CurrentOp.Emitter) + " at 0x" +
                                   Hex(context.CurrentOp.Address) + " is not translated; it was left out.");
}

} // namespace

#define FERROW_DEFINE_UNIMPLEMENTED(name) \
    void name(EmitterContext& context) { LogUnimplemented(context); }
FERROW_UNTRANSLATED_FORMS(FERROW_DEFINE_UNIMPLEMENTED)
#undef FERROW_DEFINE_UNIMPLEMENTED

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
