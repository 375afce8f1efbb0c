#pragma once
// Compute shaders written with the test assembler, with the memory they run on and a C++
// reference of what they compute, for the end-to-end runs of the built program.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/VulkanCompute.h"

namespace BremXlateTests {

// A buffer in the console's global memory: its 64-bit address, then its size in bytes, stand in
// constant buffer 0 from word CbWord on, where the shader reads them.
struct GlobalBuffer {
    uint32_t CbWord = 0;
    uint64_t Address = 0;
    std::vector<uint32_t> Words;
};

// A texture or storage image of a case. The job gives the type (and an image's "fmt") of its slot;
// the harness binds Image where the result file puts the descriptor of Handle, the slot's word in
// constant buffer 2 that the shader names.
struct CaseImage {
    int32_t Handle = 0;
    std::string Type;
    std::string Format;
    Ferrow::Tests::ImageBinding Image;
};

struct ComputeCase {
    std::string Key;
    std::vector<uint8_t> Code;
    uint32_t Local = 1; // workgroup width
    uint32_t LocalY = 1;
    uint32_t Groups = 1;
    uint32_t GroupsY = 1;
    // The job's "sbuf_align": storage buffers then start at their address rounded down to it.
    uint32_t SbufAlign = 0;
    int32_t SharedBytes = 0;
    // The job's "subgroup", the host subgroup size the translator is told (0: left out).
    uint32_t Subgroup = 0;
    std::vector<std::pair<int, std::vector<uint32_t>>> ConstantBuffers; // slot, leading words
    // Constant buffer 1 as the job gives it to the translator (for jump tables); bound as well.
    std::vector<uint32_t> C1;
    // The leading words of the support buffer the host fills (the rest are 0).
    std::vector<uint32_t> Support;
    std::vector<GlobalBuffer> Buffers;
    // Turns the buffers as they are before the dispatch into what they must hold after it.
    std::function<void(std::vector<GlobalBuffer>&)> Reference;
    std::vector<CaseImage> Images;
    // Turns the storage images as they are before the dispatch into what they must hold after it.
    std::function<void(std::vector<CaseImage>&)> ImageReference;
    // Puts what the device wrote in a form that does not depend on thread order (may be empty).
    std::function<void(std::vector<GlobalBuffer>&)> Canonical;
};

std::vector<ComputeCase> ComputeCases();

// The eighteen constant buffers as the game's driver fills them for the case: constant buffer 0
// holds each global buffer's address and size, the other slots what the case gives them. Each
// has the 64 KiB a constant buffer is declared with.
std::vector<std::vector<uint32_t>> ConstantBufferContents(const ComputeCase& c);
// The support buffer as a host rendering at native resolution fills it: every render scale 1,
// the rest 0.
std::vector<uint32_t> DefaultSupportBuffer();
// The default support buffer with the case's leading words over it.
std::vector<uint32_t> SupportBufferContents(const ComputeCase& c);
// The floating-point cases (FloatComputeCases.cpp), part of ComputeCases.
std::vector<ComputeCase> FloatComputeCases();
// The texture and surface cases (TextureComputeCases.cpp), part of ComputeCases.
std::vector<ComputeCase> TextureComputeCases();

// Pieces of code every case uses.
namespace Code {

// Where the game keeps its buffers' addresses in constant buffer 0 (32-bit word indices).
constexpr uint32_t InWord = 0x44;
constexpr uint32_t In2Word = 0x48;
constexpr uint32_t OutWord = 0x4C;
constexpr uint32_t CounterWord = 0x50;
constexpr uint32_t OldsWord = 0x54;
constexpr uint32_t PairsWord = 0x58;

// R2 = the global thread index (R0 thread, R1 workgroup of 16 threads) and R3 = R2 * 4.
void GlobalIndex(Maxwell::Assembler::MaxwellAssembler& a);
// rd:rd+1 = the 64-bit address of a global buffer plus the byte offset in register `offset`.
void Address(Maxwell::Assembler::MaxwellAssembler& a, int rd, int offset, uint32_t cbWord);
// Global loads and stores.
void Ldg(Maxwell::Assembler::MaxwellAssembler& a, int rd, int address, int offset = 0,
         Ferrow::Graphics::Shader::Decoders::LsSize2 size = Ferrow::Graphics::Shader::Decoders::LsSize2::B32);
void Stg(Maxwell::Assembler::MaxwellAssembler& a, int value, int address, int offset,
         Ferrow::Graphics::Shader::Decoders::LsSize2 size = Ferrow::Graphics::Shader::Decoders::LsSize2::B32);
// R6 = in[gid] and R7 = in2[gid], through R4:R5.
void LoadInputs(Maxwell::Assembler::MaxwellAssembler& a);
// The handle of texture slot `slot` and of storage image slot `slot` (words of constant buffer 2).
constexpr int32_t TextureHandle(int32_t slot) { return 8 + 2 * slot; }
constexpr int32_t ImageHandle(int32_t slot) { return 0x48 + 2 * slot; }
// The buffer whose address and size stand in constant buffer 0 from cbWord on.
GlobalBuffer Buffer(uint32_t cbWord, std::vector<uint32_t> words);

} // namespace Code

} // namespace BremXlateTests
