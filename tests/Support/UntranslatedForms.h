#pragma once
// The forms the translator recognises but leaves untranslated: each logs one note and emits nothing.
#include <string_view>
#include <utility>
#include <vector>

#include "Graphics.Shader/Decoders/InstForm.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace Ferrow::Tests {

using Graphics::Shader::Decoders::InstForm;

inline constexpr InstForm UntranslatedForms[] = {
    InstForm::AtomCas, InstForm::AtomsCas,  InstForm::B2r,         InstForm::Bpt,       InstForm::Cctl,
    InstForm::Cctll,   InstForm::Cctlt,     InstForm::Cs2r,        InstForm::FchkR,     InstForm::FchkI,
    InstForm::FchkC,   InstForm::Getcrsptr, InstForm::Getlmembase, InstForm::Ide,       InstForm::IdpR,
    InstForm::IdpC,    InstForm::ImadspR,   InstForm::ImadspI,     InstForm::ImadspC,   InstForm::ImadspRc,
    InstForm::Jcal,    InstForm::Jmp,       InstForm::Jmx,         InstForm::Ld,        InstForm::Lepc,
    InstForm::Longjmp, InstForm::Pexit,     InstForm::Pixld,       InstForm::Plongjmp,  InstForm::Pret,
    InstForm::PrmtR,   InstForm::PrmtI,     InstForm::PrmtC,       InstForm::PrmtRc,    InstForm::R2b,
    InstForm::Ram,     InstForm::Rtt,       InstForm::Sam,         InstForm::Setcrsptr, InstForm::Setlmembase,
    InstForm::St,      InstForm::Stp,       InstForm::Txa,         InstForm::Vabsdiff,  InstForm::Vabsdiff4,
    InstForm::Vadd,    InstForm::Vset,      InstForm::Vshl,        InstForm::Vshr,
};

// Rd, Ra and Rb, as far as the form's view has them, set so that a form that wrote anything
// would show it.
inline std::vector<std::pair<std::string_view, Maxwell::Assembler::MaxwellAssembler::Value>> RegisterFields(
    InstForm form) {
    std::vector<std::pair<std::string_view, Maxwell::Assembler::MaxwellAssembler::Value>> fields;
    int index = 1;
    for (std::string_view name : {"Rd", "Ra", "Rb"}) {
        if (Maxwell::Assembler::MaxwellAssembler::HasField(form, name)) fields.emplace_back(name, index);
        index++;
    }
    return fields;
}

} // namespace Ferrow::Tests
