#pragma once
// Writes seeded random Maxwell compute programs whose every result is defined: no data races
// between threads, loops with bounded trip counts, memory accesses inside their buffers, and
// registers and predicates written before they are read.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "RandomProgram.h"

namespace Ferrow::Tests::Differential {

// Fixed registers of every program; the random instructions write only the data registers.
namespace Reg {
inline constexpr int Tid = 0;
inline constexpr int OutAddress = 2;     // pair: this thread's output words
inline constexpr int InAddress = 4;      // pair: the input buffer
inline constexpr int AtomAddress = 6;    // pair: this thread's atomic words
inline constexpr int CounterAddress = 8; // pair: the shared counters
inline constexpr int SharedBase = 10;
inline constexpr int Scratch = 11;
inline constexpr int FirstData = 12;
inline constexpr int DataCount = 12;
inline constexpr int FirstCounter = 24; // one per loop nesting level
inline constexpr int Table = 26;
inline constexpr int TableTarget = 27;
inline constexpr int Address = 28; // pair
inline constexpr int Zero = 255;
} // namespace Reg

inline constexpr int LoopPredicate = 6;
inline constexpr int DataPredicates = 6; // P0..P5

// SplitMix64: the same sequence on every platform and library.
class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    bool Flip() { return (Next() & 1) != 0; }
    // Values with many corner cases: zero, one, all ones, the sign bit, small and halfword edges.
    uint32_t Value() {
        static const uint32_t Corners[] = {0,          1,          2,          31,         32,     33,
                                           0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80000001, 0xFFFF, 0x10000,
                                           0x8000,     0xFFFF8000, 0x7FFF,     0xFF,       0x100};
        switch (Below(4)) {
        case 0: return Corners[Below(sizeof Corners / sizeof Corners[0])];
        case 1: return Below(64);
        default: return static_cast<uint32_t>(Next());
        }
    }
    int64_t Imm20() {
        return Chance(30) ? static_cast<int64_t>(Below(64)) : static_cast<int64_t>(Below(1u << 20)) - (1 << 19);
    }

private:
    uint64_t state_;
};

// A field's value: a number, or an enumeration value written by its name.
struct FieldValue {
    template <class T>
    requires std::is_integral_v<T> || std::is_enum_v<T> FieldValue(T value) : Number(static_cast<int64_t>(value)) {}
    operator int64_t() const { return Number; }
    int64_t Number;
};

using Fields = std::vector<std::pair<std::string_view, FieldValue>>;

// Writes a program between a fixed prologue (buffer addresses, data registers, predicates and
// flags from the input) and epilogue (every data register, predicate, the carry flag and the
// shared words to the output). Generate fills the middle at random; tests may write it by hand.
class ProgramGenerator {
public:
    static RandomProgram Generate(uint64_t seed);

    // The seed also picks the memory the program starts from.
    explicit ProgramGenerator(uint64_t seed) : rng_(seed) { program_.Seed = seed; }

    // Appends an instruction; `label`, when given, is the Imm24 target.
    void Emit(Graphics::Shader::Decoders::InstForm form, Fields fields, const std::string& label = "");
    // An instruction of the program's frame, which a reduction keeps.
    void Frame(Graphics::Shader::Decoders::InstForm form, Fields fields, const std::string& label = "") {
        fixed_++;
        Emit(form, std::move(fields), label);
        fixed_--;
    }
    void Bind(const std::string& label) { pending_.push_back(label); }
    // Adds a jump table to constant buffer 1, entry i leading to entries[i] from `base` (the
    // label a BRX names); returns its byte offset.
    uint32_t JumpTable(const std::vector<std::string>& entries, const std::string& base);
    void Prologue();
    void Epilogue();
    RandomProgram Finish();

private:
    enum class Construct { If, PbkLoop, PcntLoop, PlainLoop, Function };

    std::string NewLabel(const char* stem) { return stem + std::to_string(labels_++); }
    int Data() { return Reg::FirstData + static_cast<int>(rng_.Below(Reg::DataCount)); }
    int Source();
    int AlignedData(int words);                                 // a data register aligned for a vector of `words`
    int Predicate() { return static_cast<int>(rng_.Below(8)); } // P7 too
    int PredicateDest();
    int CbufOffset() { return static_cast<int>(rng_.Below(ConstantWords)); }
    int Condition();
    void Guard(Fields& fields);
    bool InLoopOf(Construct kind) const;

    void Block(int depth);
    void Statement(int depth);
    void Alu();
    void Memory();
    void LoadGlobal();
    void StoreGlobal();
    void AddressFromConstants(int offset, uint32_t cbWord);
    int BufferPair(int pair);
    void SharedAccess();
    void LocalAccess();
    void Atomic();
    void LoadConstant();
    void If(int depth);
    void ForwardBranch(int depth);
    void Loop(int depth, Construct kind);
    void Pop(Construct kind);
    void Call();
    void Switch(int depth);
    void Functions();
    void Compare(int pd);
    // A bit-field descriptor, `wide` allowing fields that run past bit 31.
    void SetDescriptor(int reg, bool wide);

    SeededRandom rng_;
    RandomProgram program_;
    int labels_ = 0;
    std::vector<Construct> open_; // enclosing constructs, innermost last
    int loopDepth_ = 0;
    int functionCount_ = 0;
    bool inFunction_ = false;
    std::vector<std::string> pending_; // labels of the next instruction
    int fixed_ = 0;                    // above 0 while writing the frame: addresses, loop control, table lookups
    uint32_t tableWords_ = JumpTableOffset / 4;
};

// Writes the code from the instructions: addresses, branch targets and jump tables.
void Assemble(RandomProgram& program);

// The program without its instruction at `index` (whose labels then name the next one), for
// reducing a program that the device and the interpreter disagree on.
RandomProgram Without(const RandomProgram& program, size_t index);

// One line per instruction: address, form and fields, for failure reports.
std::string Listing(const RandomProgram& program);

} // namespace Ferrow::Tests::Differential
