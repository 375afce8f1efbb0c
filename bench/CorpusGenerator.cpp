/*
 * Writes random but repeatable compute programs from a weighted table of instruction groups. The
 * generator first narrows the table to the kinds whose forms are bound, then a ProgramWriter emits
 * a prologue, groups picked by weight and an epilogue. The groups share a fixed register layout:
 * the prologue sets up values and addresses that the later groups read, so it has to come first.
 */
#include "CorpusGenerator.h"

#include <sstream>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/Register.h"

namespace Bench {

using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::LsSize2;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Maxwell::Assembler::MaxwellAssembler;

namespace {

constexpr int TidX = 0x21;
constexpr int CtaIdX = 0x25;
constexpr int WorkRegisters = 8; // r0..r7 carry the values
constexpr int SharedAddress = 8; // r8: the invocation's word of shared memory
constexpr int GlobalBase = 10;   // r10:r11: a storage buffer's address from constant buffer 0
// Lies outside r0..r7, like the address registers, so random work in a loop body can't overwrite
// the counter and change how often the loop runs.
constexpr int LoopCounter = 12;
constexpr int StorageBufferBase = 0x110;
constexpr int UniformBase = 0x160;

enum class KindId { Arithmetic, LogicShift, CompareSelect, ConstantBuffer, SharedMemory, GlobalMemory, Branch, Loop };

} // namespace

// A row of the mix. Forms decides whether the kind may be used, and Weight is its share relative
// to the other enabled kinds.
struct CorpusGenerator::Kind {
    KindId Id;
    const char* Name;
    std::vector<InstForm> Forms;
    int Weight;
};

// Forms must cover what the writer's method for the kind can emit, or a program could contain a
// form that isn't bound. Global memory lists Ldc because the prologue loads the buffer address
// with it. The weights add up to 88 with every kind enabled, so arithmetic is picked about 34% of
// the time (30 / 88).
const std::vector<CorpusGenerator::Kind>& CorpusGenerator::Kinds() {
    static const std::vector<Kind> kinds = {
        {KindId::Arithmetic,
         "integer arithmetic",
         {InstForm::IaddR, InstForm::IaddI, InstForm::Iadd32i, InstForm::XmadR, InstForm::IscaddR, InstForm::ImnmxR},
         30},
        {KindId::LogicShift,
         "logic and shifts",
         {InstForm::LopR, InstForm::Lop32i, InstForm::ShlI, InstForm::ShrI, InstForm::ShrR},
         20},
        {KindId::CompareSelect, "compare and select", {InstForm::IsetpR, InstForm::SelR}, 8},
        {KindId::ConstantBuffer, "constant-buffer reads", {InstForm::IaddC, InstForm::Ldc}, 8},
        {KindId::SharedMemory, "shared memory", {InstForm::Lds, InstForm::Sts}, 8},
        {KindId::GlobalMemory, "global memory", {InstForm::Ldc, InstForm::Ldg, InstForm::Stg}, 6},
        {KindId::Branch, "forward branches", {InstForm::IsetpR, InstForm::Bra}, 5},
        {KindId::Loop, "counted loops", {InstForm::Iadd32i, InstForm::IsetpI, InstForm::Bra}, 3},
    };
    return kinds;
}

CorpusGenerator::CorpusGenerator() = default;

CorpusGenerator::CorpusGenerator(const std::string& boundEmittersText) : all_(false) {
    std::istringstream lines(boundEmittersText);
    std::string line;
    while (std::getline(lines, line)) {
        // The name ends at the first blank, tab, carriage return or #, so "IaddR # note" gives
        // "IaddR". Without any of these the whole line is taken. A line that begins with one gives
        // an empty name and is skipped, so names must start in the first column.
        size_t end = line.find_first_of(" \t\r#");
        std::string name = line.substr(0, end);
        if (!name.empty()) bound_.insert(name);
    }
}

bool CorpusGenerator::Enabled(const Kind& kind) const {
    if (all_) return true;
    // One unbound form rules out the whole kind, because the writer picks among a kind's forms
    // without checking them again.
    for (InstForm form : kind.Forms) {
        if (!bound_.contains(Ferrow::Common::ToString(form))) return false;
    }
    return true;
}

std::vector<std::string> CorpusGenerator::KindsInUse() const {
    std::vector<std::string> names;
    for (const Kind& kind : Kinds()) {
        if (Enabled(kind)) names.emplace_back(kind.Name);
    }
    return names;
}

namespace {

// One program being written; counts instructions as they are emitted.
class ProgramWriter {
public:
    ProgramWriter(uint32_t seed, bool hasGlobal) : rng_(seed), hasGlobal_(hasGlobal) {}

    int Count() const { return count_; }
    std::vector<uint64_t> Finish() const { return a_.Finish(); }

    void Emit(InstForm form, MaxwellAssembler::Fields fields) {
        a_.Emit(form, fields);
        ++count_;
    }

    // Takes the remainder of the raw engine output, which the C++ standard fixes for a given seed,
    // so picks are the same with any standard library. The count must be positive, since zero
    // would divide by zero.
    int Pick(int count) { return static_cast<int>(rng_() % static_cast<uint32_t>(count)); }
    int Work() { return Pick(WorkRegisters); }

    // Gives r0..r7 a value before a random group can read them. The shared address is taken from
    // r0 here because later groups may overwrite r0. It writes 9 instructions, or 11 when global
    // memory is in use.
    void Prologue() {
        Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", TidX}});
        Emit(InstForm::S2r, {{"Rd", 1}, {"SReg", CtaIdX}});
        for (int r = 2; r < WorkRegisters; ++r) {
            Emit(InstForm::Iadd32i, {{"Rd", r}, {"Ra", RZ}, {"Imm32", static_cast<int64_t>(rng_() & 0xFFFF)}});
        }
        // Shifting by 2 turns the number in r0 into a byte offset of 4-byte words: 5 becomes 20.
        Emit(InstForm::ShlI, {{"Rd", SharedAddress}, {"Ra", 0}, {"Imm20", 2}});
        if (hasGlobal_) {
            Emit(InstForm::Ldc,
                 {{"Rd", GlobalBase}, {"Ra", RZ}, {"Slot", 0}, {"Offset", StorageBufferBase}, {"Size", LsSize2::B32}});
            // The upper half of the address comes from the next word, 0x114, and goes into r11 to
            // complete the pair.
            Emit(InstForm::Ldc, {{"Rd", GlobalBase + 1},
                                 {"Ra", RZ},
                                 {"Slot", 0},
                                 {"Offset", StorageBufferBase + 4},
                                 {"Size", LsSize2::B32}});
        }
    }

    // Adds one instruction, or two with global memory, which is the room the filling loop in
    // Generate leaves. The store makes the final r0 leave the program.
    void Epilogue() {
        if (hasGlobal_)
            Emit(InstForm::Stg, {{"Rd", 0}, {"Ra", GlobalBase}, {"Offset", 0}, {"Size", LsSize2::B32}, {"E", 1}});
        Emit(InstForm::Exit, {});
    }

    void Arithmetic() {
        // Separate declarators are evaluated from left to right, so the draws have a fixed order.
        // Adding, removing or reordering draws changes the rest of the program for the same seed.
        int d = Work(), a = Work(), b = Work(), c = Work();
        // The argument of Pick must equal the number of cases, the default included. A new case
        // also needs its form in the Kinds table.
        switch (Pick(6)) {
        case 0: Emit(InstForm::IaddR, {{"Rd", d}, {"Ra", a}, {"Rb", b}}); break;
        case 1: Emit(InstForm::IaddI, {{"Rd", d}, {"Ra", a}, {"Imm20", Pick(1000)}}); break;
        case 2: Emit(InstForm::Iadd32i, {{"Rd", d}, {"Ra", a}, {"Imm32", static_cast<int64_t>(rng_())}}); break;
        case 3: Emit(InstForm::XmadR, {{"Rd", d}, {"Ra", a}, {"Rb", b}, {"Rc", c}}); break;
        case 4: Emit(InstForm::IscaddR, {{"Rd", d}, {"Ra", a}, {"Rb", b}, {"Shift", Pick(8)}}); break;
        default: Emit(InstForm::ImnmxR, {{"Rd", d}, {"Ra", a}, {"Rb", b}, {"SrcPred", PT}, {"Signed", Pick(2)}}); break;
        }
    }

    void LogicShift() {
        int d = Work(), a = Work(), b = Work();
        switch (Pick(5)) {
        case 0: Emit(InstForm::LopR, {{"Rd", d}, {"Ra", a}, {"Rb", b}, {"LogicOp", Pick(3)}}); break;
        case 1:
            Emit(InstForm::Lop32i,
                 {{"Rd", d}, {"Ra", a}, {"Imm32", static_cast<int64_t>(rng_())}, {"LogicOp", Pick(3)}});
            break;
        case 2: Emit(InstForm::ShlI, {{"Rd", d}, {"Ra", a}, {"Imm20", Pick(32)}}); break;
        case 3: Emit(InstForm::ShrI, {{"Rd", d}, {"Ra", a}, {"Imm20", Pick(32)}, {"Signed", Pick(2)}}); break;
        default: Emit(InstForm::ShrR, {{"Rd", d}, {"Ra", a}, {"Rb", b}}); break;
        }
    }

    // Writes the result to the given predicate and sends the second result to PT, which discards
    // it. The comparison code runs from 1 to 6.
    void Compare(int predicate) {
        Emit(InstForm::IsetpR, {{"Pd", predicate},
                                {"Pdn", PT},
                                {"Ra", Work()},
                                {"Rb", Work()},
                                {"SrcPred", PT},
                                {"Comparison", 1 + Pick(6)},
                                {"Signed", Pick(2)}});
    }

    void CompareSelect() {
        // Picks P0..P2 and leaves P3 to the loops. The select reads the predicate that the compare
        // has just written, so the pair must stay in this order.
        int predicate = Pick(3);
        Compare(predicate);
        Emit(InstForm::SelR, {{"Rd", Work()}, {"Ra", Work()}, {"Rb", Work()}, {"SrcPred", predicate}});
    }

    void ConstantBuffer() {
        if (Pick(2) == 0) {
            // This form counts the offset in words and Ldc counts it in bytes, hence the division
            // by 4. Both reach the same 16 words: 88 + 15 = 103 words is byte 412, and so is 0x160
            // + 4 * 15.
            Emit(InstForm::IaddC,
                 {{"Rd", Work()}, {"Ra", Work()}, {"CbufSlot", 0}, {"CbufOffset", UniformBase / 4 + Pick(16)}});
        } else {
            Emit(InstForm::Ldc, {{"Rd", Work()},
                                 {"Ra", RZ},
                                 {"Slot", 0},
                                 {"Offset", UniformBase + 4 * Pick(16)},
                                 {"Size", LsSize2::B32}});
        }
    }

    void SharedMemory() {
        InstForm form = Pick(2) == 0 ? InstForm::Lds : InstForm::Sts;
        // Word-aligned offsets 0..60 from r8. With thread numbers 0..63, r8 is at most 252, so the
        // last access starts at byte 312, within the 1,024 shared bytes the benchmark jobs
        // declare.
        Emit(form, {{"Rd", Work()}, {"Ra", SharedAddress}, {"Offset", 4 * Pick(16)}, {"Size", LsSize2::B32}});
    }

    void GlobalMemory() {
        // One pick in three is a store and the others are loads, at word offsets 0..252 from the
        // address the prologue loaded.
        InstForm form = Pick(3) == 0 ? InstForm::Stg : InstForm::Ldg;
        Emit(form, {{"Rd", Work()}, {"Ra", GlobalBase}, {"Offset", 4 * Pick(64)}, {"Size", LsSize2::B32}, {"E", 1}});
    }

    // Straight-line work inside a branch or loop.
    void Simple(const std::vector<KindId>& simple) { Run(simple[Pick(static_cast<int>(simple.size()))]); }

    // The branch names its label before Bind places it, which makes the jump go forward over 3 to
    // 10 groups. The label number is shared with Loop, so no two labels in a program clash.
    void Branch(const std::vector<KindId>& simple) {
        std::string label = "skip" + std::to_string(labels_++);
        int predicate = Pick(3);
        Compare(predicate);
        Emit(InstForm::Bra, {{"Pred", predicate}, {"Imm24", MaxwellAssembler::Label(label)}});
        for (int n = 3 + Pick(8); n > 0; --n) Simple(simple);
        a_.Bind(label);
    }

    void Loop(const std::vector<KindId>& simple) {
        std::string label = "loop" + std::to_string(labels_++);
        // The start value is the number of passes, 2 to 15. Starting at 2, the first pass leaves 1
        // and jumps back, and the second leaves 0 and falls through.
        Emit(InstForm::Iadd32i, {{"Rd", LoopCounter}, {"Ra", RZ}, {"Imm32", 2 + Pick(14)}});
        // Bound after the counter is set: a jump back to before that instruction would reset the
        // counter on every pass and never end.
        a_.Bind(label);
        for (int n = 5 + Pick(26); n > 0; --n) Simple(simple);
        Emit(InstForm::Iadd32i, {{"Rd", LoopCounter}, {"Ra", LoopCounter}, {"Imm32", -1}});
        // ISETP.GT.S32 P3, PT, counter, 0
        Emit(InstForm::IsetpI, {{"Pd", 3},
                                {"Pdn", PT},
                                {"Ra", LoopCounter},
                                {"Imm20", 0},
                                {"SrcPred", PT},
                                {"Signed", 1},
                                {"Comparison", IComp::Gt}});
        Emit(InstForm::Bra, {{"Pred", 3}, {"Imm24", MaxwellAssembler::Label(label)}});
    }

    void Run(KindId kind) {
        switch (kind) {
        case KindId::Arithmetic: Arithmetic(); break;
        case KindId::LogicShift: LogicShift(); break;
        case KindId::CompareSelect: CompareSelect(); break;
        case KindId::ConstantBuffer: ConstantBuffer(); break;
        case KindId::SharedMemory: SharedMemory(); break;
        case KindId::GlobalMemory: GlobalMemory(); break;
        // These two need the list of straight-line kinds, so Generate calls their methods
        // directly. Here they would emit nothing, and a filling loop that waits for the count to
        // rise would not advance.
        case KindId::Branch:
        case KindId::Loop: break;
        }
    }

    std::mt19937 rng_;

private:
    MaxwellAssembler a_;
    bool hasGlobal_;
    int count_ = 0;
    int labels_ = 0;
};

} // namespace

std::vector<uint64_t> CorpusGenerator::Generate(int instructions, uint32_t seed) const {
    std::vector<const Kind*> kinds;
    std::vector<KindId> simple;
    int totalWeight = 0;
    bool hasGlobal = false;
    for (const Kind& kind : Kinds()) {
        if (!Enabled(kind)) continue;
        kinds.push_back(&kind);
        totalWeight += kind.Weight;
        if (kind.Id == KindId::GlobalMemory) hasGlobal = true;
        // Bodies of branches and loops draw from this list, so leaving both kinds out prevents
        // nesting and keeps the single loop counter register from being reused inside a loop.
        if (kind.Id != KindId::Branch && kind.Id != KindId::Loop) simple.push_back(kind.Id);
    }
    // Whether global memory is in use must be known before the prologue, which then loads its
    // address.
    ProgramWriter w(seed, hasGlobal);
    w.Prologue();
    // Leave room for the epilogue and for the longest group (a loop of 30 plus 4).
    while (!simple.empty() && w.Count() + 40 < instructions) {
        // Walks the weights as adjoining ranges. With every kind enabled, a roll of 55 becomes 25
        // after arithmetic and 5 after logic, and 5 is below 8, so it selects compare and select.
        // The loop condition guarantees an enabled kind, so the total weight is above zero.
        int roll = w.Pick(totalWeight);
        const Kind* kind = kinds.back();
        for (const Kind* k : kinds) {
            if (roll < k->Weight) {
                kind = k;
                break;
            }
            roll -= k->Weight;
        }
        if (kind->Id == KindId::Branch) {
            w.Branch(simple);
        } else if (kind->Id == KindId::Loop) {
            w.Loop(simple);
        } else {
            w.Run(kind->Id);
        }
    }
    while (!simple.empty() && w.Count() + 2 < instructions) w.Simple(simple);
    // The single groups before this bring the count close to the target. With no straight-line
    // kind enabled, the program is just the prologue and the epilogue.
    w.Epilogue();
    return w.Finish();
}

} // namespace Bench
