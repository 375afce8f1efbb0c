#include "ExampleShaders.h"

#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace Examples {

using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::LsSize2;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Maxwell::Assembler::MaxwellAssembler;

namespace {

constexpr int TidX = 0x21;

std::vector<uint8_t> Exit() {
    MaxwellAssembler a;
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// r0 counts to 10 in a loop.
std::vector<uint8_t> Loop() {
    MaxwellAssembler a;
    a.Emit(InstForm::Iadd32i, {{"Rd", 0}, {"Ra", RZ}, {"Imm32", 0}});
    a.Bind("loop");
    a.Emit(InstForm::Iadd32i, {{"Rd", 0}, {"Ra", 0}, {"Imm32", 1}});
    // ISETP.LT.S32.AND P0, PT, R0, 10, PT
    a.Emit(InstForm::IsetpI, {{"Pd", 0}, {"Pdn", PT}, {"Ra", 0}, {"Imm20", 10}, {"SrcPred", PT}, {"Signed", 1},
                              {"Comparison", IComp::Lt}});
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("loop")}});
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// A function called twice.
std::vector<uint8_t> Call() {
    MaxwellAssembler a;
    a.Emit(InstForm::Iadd32i, {{"Rd", 1}, {"Ra", RZ}, {"Imm32", 5}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("add3")}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("add3")}});
    a.Emit(InstForm::Exit);
    a.Bind("add3");
    a.Emit(InstForm::Iadd32i, {{"Rd", 1}, {"Ra", 1}, {"Imm32", 3}});
    a.Emit(InstForm::Ret);
    return a.FinishBytes();
}

// Each invocation stores its index into its word of shared memory and reads it back.
std::vector<uint8_t> Shared() {
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", TidX}});
    a.Emit(InstForm::ShlI, {{"Rd", 1}, {"Ra", 0}, {"Imm20", 2}});
    a.Emit(InstForm::Sts, {{"Rd", 0}, {"Ra", 1}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Lds, {{"Rd", 2}, {"Ra", 1}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

} // namespace

std::vector<ExampleShader> ExampleShaders() {
    return {{"exit", Exit()}, {"loop", Loop()}, {"call", Call()}, {"shared", Shared()}};
}

} // namespace Examples
