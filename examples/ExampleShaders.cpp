#include "ExampleShaders.h"

#include "Graphics.Shader/Decoders/BarOp.h"
#include "Graphics.Shader/Decoders/DstFmt.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/ISrcFmt.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"

namespace Examples {

using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::BarOp;
using Ferrow::Graphics::Shader::Decoders::DstFmt;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::ISrcFmt;
using Ferrow::Graphics::Shader::Decoders::LogicOp;
using Ferrow::Graphics::Shader::Decoders::LsSize2;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Ferrow::Graphics::Shader::Decoders::TexDim;
using Ferrow::Graphics::Shader::Translation::ImapPixelType;
using Ferrow::Graphics::Shader::Translation::PixelImap;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;

namespace {

constexpr int TidX = 0x21;
constexpr int CtaIdX = 0x25;
constexpr int TidY = 0x22;
constexpr int U32 = 2;
constexpr int F32 = 2;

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
    a.Emit(
        InstForm::IsetpI,
        {{"Pd", 0}, {"Pdn", PT}, {"Ra", 0}, {"Imm20", 10}, {"SrcPred", PT}, {"Signed", 1}, {"Comparison", IComp::Lt}});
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

// rd:rd+1 = the address of the global buffer whose 64-bit base stands in constant buffer 0 at
// word cbWord, plus the byte offset in register `offset`.
void GlobalAddress(MaxwellAssembler& a, int rd, int offset, int cbWord) {
    a.Emit(InstForm::IaddC, {{"Rd", rd}, {"Ra", offset}, {"CbufSlot", 0}, {"CbufOffset", cbWord}, {"WriteCC", true}});
    a.Emit(InstForm::IaddC, {{"Rd", rd + 1}, {"Ra", RZ}, {"CbufSlot", 0}, {"CbufOffset", cbWord + 1}, {"X", true}});
}

// Workgroups of 64: each invocation puts its input word into its slot of shared memory, waits at
// the barrier for the whole workgroup, and writes out the word of the next invocation (the last
// one wraps to the first). The input and output buffers' addresses stand in constant buffer 0 at
// words 0x44 and 0x4C.
std::vector<uint8_t> Barrier() {
    constexpr int InWord = 0x44;
    constexpr int OutWord = 0x4C;
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", TidX}});
    a.Emit(InstForm::S2r, {{"Rd", 1}, {"SReg", CtaIdX}});
    a.Emit(InstForm::IscaddR, {{"Rd", 2}, {"Ra", 1}, {"Rb", 0}, {"Shift", 6}}); // ctaid * 64 + tid
    a.Emit(InstForm::ShlI, {{"Rd", 3}, {"Ra", 2}, {"Imm20", 2}});
    GlobalAddress(a, 4, 3, InWord);
    a.Emit(InstForm::Ldg, {{"Rd", 6}, {"Ra", 4}, {"Offset", 0}, {"Size", LsSize2::B32}, {"E", true}});
    a.Emit(InstForm::ShlI, {{"Rd", 8}, {"Ra", 0}, {"Imm20", 2}});
    a.Emit(InstForm::Sts, {{"Rd", 6}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Bar, {{"BarOp", BarOp::Sync}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 9}, {"Ra", 0}, {"Imm32", 1}});
    a.Emit(InstForm::Lop32i, {{"Rd", 9}, {"Ra", 9}, {"Imm32", 63}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::ShlI, {{"Rd", 9}, {"Ra", 9}, {"Imm20", 2}});
    a.Emit(InstForm::Lds, {{"Rd", 10}, {"Ra", 9}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Membar, {{"Level", 0}});
    a.Emit(InstForm::Depbar);
    GlobalAddress(a, 4, 3, OutWord);
    a.Emit(InstForm::Stg, {{"Rd", 10}, {"Ra", 4}, {"Offset", 0}, {"Size", LsSize2::B32}, {"E", true}});
    a.Emit(InstForm::Nop);
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// The header in front of the code, as graphics shaders have it.
std::vector<uint8_t> WithHeader(const ProgramHeaderBuilder& header, MaxwellAssembler& a) {
    std::vector<uint64_t> code = a.Finish();
    std::vector<uint64_t> words = header.Prepend(code);
    std::vector<uint8_t> bytes(words.size() * 8);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
    return bytes;
}

// Texture slot 0 (handle 8 in constant buffer 2) and image slot 0 (handle 0x48).
constexpr int TextureHandle = 8;
constexpr int ImageHandle = 0x48;
constexpr int Surface2d = 3;

// Workgroups of 8 x 8: R0, R1 = the invocation's x and y in the workgroup.
void InvocationXy(MaxwellAssembler& a) {
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", TidX}});
    a.Emit(InstForm::S2r, {{"Rd", 1}, {"SReg", TidY}});
}

// Each invocation samples the 2D texture at level 1 in the middle of its texel of an 8 x 8 grid
// and stores red to its texel of the R32Float image.
std::vector<uint8_t> Sample() {
    constexpr int LodLevel = 3;
    MaxwellAssembler a;
    InvocationXy(a);
    for (int axis = 0; axis < 2; axis++) {
        // (i + 0.5) / 8
        a.Emit(InstForm::I2fR, {{"Rd", 2 + axis}, {"Rb", axis}, {"ISrcFmt", ISrcFmt::U32}, {"DstFmt", DstFmt::F32}});
        a.Emit(InstForm::Fadd32i, {{"Rd", 2 + axis}, {"Ra", 2 + axis}, {"Imm32", 0x3F000000}});
        a.Emit(InstForm::Fmul32i, {{"Rd", 2 + axis}, {"Ra", 2 + axis}, {"Imm32", 0x3E000000}});
    }
    a.Emit(InstForm::Mov32i, {{"Rd", 4}, {"Imm32", 0x3F800000}}); // level 1.0
    a.Emit(InstForm::Tex, {{"Rd", 5},
                           {"Ra", 2},
                           {"Rb", 4},
                           {"Dim", TexDim::_2d},
                           {"WMask", 1},
                           {"Lod", LodLevel},
                           {"Handle", TextureHandle}});
    a.Emit(InstForm::Sust, {{"Rd", 5}, {"Ra", 0}, {"Rgba", 1}, {"Dim", Surface2d}, {"Handle", ImageHandle}});
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// Each invocation fetches its texel of level 0 and stores all four components to its texel of
// the RGBA32Float image.
std::vector<uint8_t> Fetch() {
    MaxwellAssembler a;
    InvocationXy(a);
    a.Emit(InstForm::Tld,
           {{"Rd", 4}, {"Ra", 0}, {"Rb", RZ}, {"Dim", TexDim::_2d}, {"WMask", 0xF}, {"Handle", TextureHandle}});
    a.Emit(InstForm::Sust, {{"Rd", 4}, {"Ra", 0}, {"Rgba", 0xF}, {"Dim", Surface2d}, {"Handle", ImageHandle}});
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// Position from attribute 0 with x mirrored (its sign bit flipped), and attribute 1 passed on as
// the first user output.
std::vector<uint8_t> Vertex() {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    a.Emit(InstForm::Ald, {{"Rd", 0}, {"Ra", RZ}, {"Vertex", RZ}, {"Imm11", 0x80}, {"Size", 3}});
    a.Emit(InstForm::Ald, {{"Rd", 4}, {"Ra", RZ}, {"Vertex", RZ}, {"Imm11", 0x90}, {"Size", 3}});
    a.Emit(InstForm::Lop32i, {{"Rd", 0}, {"Ra", 0}, {"Imm32", 0x80000000}, {"LogicOp", LogicOp::Xor}});
    a.Emit(InstForm::Ast, {{"Rb2", 0}, {"Ra", RZ}, {"Imm11", 0x70}, {"Size", 3}});
    a.Emit(InstForm::Ast, {{"Rb2", 4}, {"Ra", RZ}, {"Imm11", 0x80}, {"Size", 3}});
    a.Emit(InstForm::Exit);
    return WithHeader(header, a);
}

// The colour of render target 0 is the perspective-correct first user input.
std::vector<uint8_t> Fragment() {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Fragment;
    header.ImapTypes[0] =
        ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::Perspective, PixelImap::Perspective);
    header.OmapTargets = 0xF;
    MaxwellAssembler a;
    for (int component = 0; component < 4; component++) {
        a.Emit(InstForm::Ipa, {{"Rd", component}, {"Imm10", 0x80 + 4 * component}});
    }
    a.Emit(InstForm::Exit);
    return WithHeader(header, a);
}

} // namespace

std::vector<ExampleShader> ExampleShaders() {
    return {{"exit", Exit()},         {"loop", Loop()},       {"call", Call()},
            {"shared", Shared()},     {"barrier", Barrier()}, {"vertex", Vertex()},
            {"fragment", Fragment()}, {"sample", Sample()},   {"fetch", Fetch()}};
}

} // namespace Examples
