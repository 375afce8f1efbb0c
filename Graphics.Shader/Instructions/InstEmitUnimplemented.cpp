// Instruction forms that are recognised but not translated: each leaves one diagnostic and emits
// nothing, so what the instruction would have written keeps its earlier value.
#include <charconv>
#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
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

// clang-format off
#define FERROW_UNIMPLEMENTED_FORMS(X)                                                                            \
    X(AtomCas) X(AtomsCas) X(B2r) X(Bpt) X(Cctl) X(Cctll) X(Cctlt) X(Cs2r) X(FchkR) X(FchkI) X(FchkC)            \
    X(Getcrsptr) X(Getlmembase) X(Ide) X(IdpR) X(IdpC) X(ImadspR) X(ImadspI) X(ImadspC) X(ImadspRc) X(Jcal)     \
    X(Jmp) X(Jmx) X(Ld) X(Lepc) X(Longjmp) X(Pexit) X(Pixld) X(Plongjmp) X(Pret) X(PrmtR) X(PrmtI) X(PrmtC)     \
    X(PrmtRc) X(R2b) X(Ram) X(Rtt) X(Sam) X(Setcrsptr) X(Setlmembase) X(St) X(Stp) X(Txa) X(Vabsdiff)           \
    X(Vabsdiff4) X(Vadd) X(Vset) X(Vshl) X(Vshr)
// clang-format on

#define FERROW_DEFINE_UNIMPLEMENTED(name) \
    void name(EmitterContext& context) { LogUnimplemented(context); }
FERROW_UNIMPLEMENTED_FORMS(FERROW_DEFINE_UNIMPLEMENTED)
#undef FERROW_DEFINE_UNIMPLEMENTED
#undef FERROW_UNIMPLEMENTED_FORMS

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
