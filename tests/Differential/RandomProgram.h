#pragma once
// A random Maxwell compute program with everything needed to run it: its code, the instructions
// as they were written (for the interpreter), and the memory it starts from.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.Shader/Decoders/InstForm.h"

namespace Ferrow::Tests::Differential {

// One workgroup of two console warps.
constexpr uint32_t Threads = 64;
constexpr uint32_t WarpSize = 32;

// Where the buffers' addresses stand in constant buffer 0 (32-bit word indices), as games keep them.
constexpr uint32_t InWord = 0x44;
constexpr uint32_t OutWord = 0x4C;
constexpr uint32_t AtomWord = 0x50;

constexpr uint32_t InWords = 1024;    // read by every thread
constexpr uint32_t OutStride = 64;    // words each thread owns in the output buffer
constexpr uint32_t Counters = 16;     // shared by all threads, changed only by commutative atomics
constexpr uint32_t AtomStride = 4;    // words each thread owns after the counters
constexpr uint32_t SharedStride = 16; // bytes each thread owns in shared memory
constexpr uint32_t LocalBytes = 32;   // of local memory each thread uses
constexpr uint32_t ConstantSlot = 3;  // the constant buffer of random data
constexpr uint32_t ConstantWords = 64;
constexpr uint32_t DescriptorWords = 8;    // the last constant words hold bit-field descriptors in range
constexpr uint32_t JumpTableOffset = 0x40; // bytes into constant buffer 1

// The console address of the buffer whose address stands at `cbWord` of constant buffer 0.
inline uint64_t BufferAddress(uint32_t cbWord) { return 0x0000'0007'4000'0000ull + uint64_t{cbWord} * 0x10'0000; }

// An instruction as the generator wrote it: its form and the field values given to the assembler.
struct WrittenInst {
    uint64_t Address = 0;
    Graphics::Shader::Decoders::InstForm Form{};
    std::map<std::string, int64_t, std::less<>> Fields;
    std::string Label;              // the label Imm24 names, for branches, pushes and calls
    uint64_t Target = 0;            // that label's address
    std::vector<std::string> Bound; // labels that name this instruction
    bool Fixed = false;             // part of the program's frame: kept when reducing

    int64_t Get(std::string_view name, int64_t otherwise = 0) const {
        auto it = Fields.find(name);
        return it == Fields.end() ? otherwise : it->second;
    }
};

// A jump table entry: constant buffer 1 word `Word` holds the distance from `Base` to `Case`.
struct TableEntry {
    uint32_t Word = 0;
    std::string Case;
    std::string Base;
};

struct RandomProgram {
    uint64_t Seed = 0;
    std::vector<uint8_t> Code;
    std::vector<WrittenInst> Insts; // in address order
    std::vector<uint32_t> C1;       // constant buffer 1, holding the jump tables
    std::vector<TableEntry> Tables;
    std::vector<uint32_t> Constants; // constant buffer ConstantSlot
    std::vector<uint32_t> In;
    std::vector<uint32_t> Out;  // before the dispatch
    std::vector<uint32_t> Atom; // counters, then each thread's words
    uint32_t SharedBytes = Threads * SharedStride;
};

// Constant buffer 0 as the game's driver fills it: each buffer's address and size in bytes.
inline std::vector<uint32_t> ConstantBuffer0(const RandomProgram& program) {
    std::vector<uint32_t> words(AtomWord + 4);
    auto put = [&](uint32_t cbWord, size_t count) {
        uint64_t address = BufferAddress(cbWord);
        words[cbWord] = static_cast<uint32_t>(address);
        words[cbWord + 1] = static_cast<uint32_t>(address >> 32);
        words[cbWord + 2] = static_cast<uint32_t>(count * 4);
    };
    put(InWord, program.In.size());
    put(OutWord, program.Out.size());
    put(AtomWord, program.Atom.size());
    return words;
}

} // namespace Ferrow::Tests::Differential
