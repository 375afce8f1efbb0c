#pragma once
// The forms the translator recognises but leaves untranslated: each logs one note and emits nothing.
#include "Graphics.Shader/Decoders/InstForm.h"

namespace Ferrow::Tests {

using Graphics::Shader::Decoders::InstForm;

inline constexpr InstForm UntranslatedForms[] = {
        InstForm::AtomCas,  InstForm::AtomsCas,    InstForm::B2r,       InstForm::Bpt,     InstForm::Cctl,
        InstForm::Cctll,    InstForm::Cctlt,       InstForm::Cs2r,      InstForm::FchkR,   InstForm::FchkI,
        InstForm::FchkC,    InstForm::Getcrsptr,   InstForm::Getlmembase, InstForm::Ide,   InstForm::IdpR,
        InstForm::IdpC,     InstForm::ImadspR,     InstForm::ImadspI,   InstForm::ImadspC, InstForm::ImadspRc,
        InstForm::Jcal,     InstForm::Jmp,         InstForm::Jmx,       InstForm::Ld,      InstForm::Lepc,
        InstForm::Longjmp,  InstForm::Pexit,       InstForm::Pixld,     InstForm::Plongjmp, InstForm::Pret,
        InstForm::PrmtR,    InstForm::PrmtI,       InstForm::PrmtC,     InstForm::PrmtRc,  InstForm::R2b,
        InstForm::Ram,      InstForm::Rtt,         InstForm::Sam,       InstForm::Setcrsptr, InstForm::Setlmembase,
        InstForm::St,       InstForm::Stp,         InstForm::Txa,       InstForm::Vabsdiff, InstForm::Vabsdiff4,
        InstForm::Vadd,     InstForm::Vset,        InstForm::Vshl,      InstForm::Vshr,
};

}  // namespace Ferrow::Tests
