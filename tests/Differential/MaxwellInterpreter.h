#pragma once
// Runs a written program the way the console's GPU does: two warps of 32 threads, each warp with
// one program counter, an active mask and a stack of reconvergence tokens (SSY, PBK, PCNT, calls
// and the not-taken side of divergent branches). Written from the instruction set's semantics,
// not from the translator.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "RandomProgram.h"

namespace Ferrow::Tests::Differential {

class MaxwellInterpreter {
public:
    // Runs every thread to its EXIT. Throws std::logic_error for what the generator must never
    // write: a pop without its token, an access outside the buffers, a run that does not end.
    static void Run(const RandomProgram& program, std::vector<uint32_t>& out, std::vector<uint32_t>& atom);

    explicit MaxwellInterpreter(const RandomProgram& program, std::vector<uint32_t>& out, std::vector<uint32_t>& atom);

private:
    struct Thread {
        std::array<uint32_t, 256> R{};
        std::array<bool, 8> P{};
        std::array<uint8_t, LocalBytes> Local{};
        bool Z = false, N = false, C = false, V = false;
    };
    enum class Token { Divergence, Ssy, Pbk, Pcnt, Call };
    struct Entry {
        Token Kind;
        uint32_t Mask;
        uint64_t Pc;
    };
    struct Warp {
        uint32_t Base = 0; // thread index of lane 0
        uint32_t Active = 0;
        uint32_t Alive = 0;
        uint64_t Pc = 0;
        std::vector<Entry> Stack;
    };

    void RunWarp(Warp& warp);
    // Resumes the innermost token that still has live threads; false when none is left.
    bool Unwind(Warp& warp);
    // Threads that leave for the token of `kind`: out of every entry above it.
    void Park(Warp& warp, Token kind, uint32_t mask);
    void Execute(const WrittenInst& inst, Thread& t, uint32_t tid);
    void Memory(const WrittenInst& inst, Thread& t);

    uint32_t Reg(const Thread& t, const WrittenInst& inst, const char* field) const;
    void SetReg(Thread& t, int64_t index, uint32_t value) const;
    bool Pred(const Thread& t, int64_t index, bool invert) const;
    void SetPred(Thread& t, int64_t index, bool value) const;
    uint32_t OperandB(const Thread& t, const WrittenInst& inst) const;
    uint32_t Constant(int64_t slot, int64_t word) const;
    uint32_t* Global(uint64_t address, int bytes);
    uint8_t* Shared(uint64_t address, int bytes);
    uint8_t* Local(Thread& t, uint64_t address, int bytes);
    const WrittenInst& At(uint64_t address) const;
    uint64_t Next(uint64_t address) const;

    const RandomProgram& program_;
    std::vector<uint32_t>& out_;
    std::vector<uint32_t>& atom_;
    std::vector<uint32_t> c0_;
    std::vector<uint32_t> in_;
    std::vector<size_t> index_; // instruction index by address / 8
    std::vector<uint8_t> shared_;
    std::vector<Thread> threads_;
};

} // namespace Ferrow::Tests::Differential
