/*
 * Writes a random but repeatable GPU program from a seed, together with the buffers it runs on.
 * Generate calls the prologue, a tree of random statements, the epilogue, the called functions and
 * Finish, in that order, and their instructions go through Emit into one list. All random choices
 * come from the same generator, so an added or moved draw changes everything after it for a given
 * seed. The stack of open constructs, the loop depth and the in-function flag decide which
 * statements are allowed at a point. Assemble then turns the list into code and resolves labels
 * and jump tables.
 */
#include "ProgramGenerator.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/AtomOp.h"
#include "Graphics.Shader/Decoders/AtomSize.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace Ferrow::Tests::Differential {

namespace {

using Graphics::Shader::Decoders::AtomOp;
using Graphics::Shader::Decoders::AtomSize;
using Graphics::Shader::Decoders::BoolOp;
using Graphics::Shader::Decoders::IComp;
using Graphics::Shader::Decoders::InstForm;
using Graphics::Shader::Decoders::LogicOp;
using Graphics::Shader::Decoders::LsSize2;
using Graphics::Shader::Decoders::PT;
using Maxwell::Assembler::MaxwellAssembler;

constexpr int SrTidX = 0x21;
// A thread's output words in order: the data registers from word 0, the predicates in word 12, the
// carry in word 13, the body's own stores in 14 to 27, the shared copy in 28 to 31 and the local
// copy from 32. The regions must not overlap, or the epilogue would overwrite what the body
// stored.
constexpr uint32_t OutBodyFirst = 14; // output words the body may store to, up to OutBodyEnd
constexpr uint32_t OutBodyEnd = 28;
constexpr uint32_t OutSharedCopy = 28;
constexpr uint32_t OutLocalCopy = 32;
// A soft limit. Statement tests it before each statement and falls back to plain ALU instructions
// once it is reached, so blocks already open still finish and the final count can be higher.
constexpr size_t InstructionBudget = 140;
constexpr int OutShift = 8;  // a thread's output words start at its index shifted by this
constexpr int AtomShift = 4; // and its atomic words, after the counters
// The emitted code scales the thread index by shifting, while Finish sizes the buffers from the
// strides, so the two must agree. Thread 3's output starts at byte 3 << 8 = 768.
static_assert(OutStride * 4 == 1u << OutShift && AtomStride * 4 == 1u << AtomShift);

// Indexed by the enumerator's value, so the table must keep the order of LsSize2.
int SizeBytes(LsSize2 size) {
    static const int Bytes[] = {1, 1, 2, 2, 4, 8, 16};
    return Bytes[static_cast<size_t>(size)];
}

// Number of registers an access uses. Sizes below a word still take a whole register, B64 takes
// two and B128 four.
int SizeWords(LsSize2 size) { return size <= LsSize2::B32 ? 1 : SizeBytes(size) / 4; }

// The atomic operations the interpreter models; exchange is last, so that the first six are those
// whose final value does not depend on the order of the threads.
constexpr AtomOp AtomicOps[] = {AtomOp::Add, AtomOp::Min, AtomOp::Max, AtomOp::And,
                                AtomOp::Or,  AtomOp::Xor, AtomOp::Exch};

// Any of the load and store sizes, U8 to B128.
LsSize2 AnySize(uint32_t pick) { return static_cast<LsSize2>(pick); }

} // namespace

// Reserves one word of constant buffer 1 per entry and returns the byte offset of the first. Just
// the label names are stored here; Assemble writes the values once the addresses are known. If an
// earlier table took four words, the next one starts at byte 16.
uint32_t ProgramGenerator::JumpTable(const std::vector<std::string>& entries, const std::string& base) {
    uint32_t offset = tableWords_ * 4;
    for (const std::string& entry : entries) program_.Tables.push_back({tableWords_++, entry, base});
    return offset;
}

// A condition-code test: every one but those the instruction set leaves unassigned (24 to 29).
int ProgramGenerator::Condition() {
    // Draws 0 to 23 stand for themselves and 24 and 25 become 30 and 31, which skips the gap.
    uint32_t pick = rng_.Below(26);
    return static_cast<int>(pick < 24 ? pick : pick + 6);
}

// One draw in twenty gives the zero register and one the thread index; the rest are data
// registers.
int ProgramGenerator::Source() {
    uint32_t pick = rng_.Below(20);
    if (pick == 0) return Reg::Zero;
    if (pick == 1) return Reg::Tid;
    return Data();
}

// First register of a group of `words` registers. The division rounds down and the start is a
// multiple of `words` from FirstData, so the whole group stays inside the data registers and a
// wide load cannot overwrite an address or a counter.
int ProgramGenerator::AlignedData(int words) {
    int slots = Reg::DataCount / words;
    return Reg::FirstData + words * static_cast<int>(rng_.Below(static_cast<uint32_t>(slots)));
}

// One time in ten the result goes to PT, which discards it.
int ProgramGenerator::PredicateDest() { return rng_.Chance(10) ? PT : static_cast<int>(rng_.Below(DataPredicates)); }

// Adds a random predicate guard to about 15% of the instructions. The form's own fields are
// complete by then, and only the instruction itself is guarded, not the ones that prepared its
// address or descriptor.
void ProgramGenerator::Guard(Fields& fields) {
    if (!rng_.Chance(15)) return;
    fields.push_back({"Pred", rng_.Below(DataPredicates)});
    fields.push_back({"PredInv", rng_.Flip()});
}

// The one place where instructions are added to the program. Labels waiting in pending_ are
// attached to the new instruction, so a label bound at the end of a construct marks whatever is
// emitted next.
void ProgramGenerator::Emit(InstForm form, Fields fields, const std::string& label) {
    WrittenInst inst;
    inst.Form = form;
    for (const auto& [name, value] : fields) inst.Fields.emplace(std::string(name), value);
    inst.Label = label;
    // A depth count, not a flag, so a helper that marks its own instructions can be called from
    // code that is already marked.
    inst.Fixed = fixed_ > 0;
    inst.Bound = std::move(pending_);
    // A moved-from vector has an unspecified content, so it is emptied before it collects the next
    // labels.
    pending_.clear();
    program_.Insts.push_back(std::move(inst));
}

// Looks outward from the innermost construct and lets the first one that is not an if region
// decide. With a PBK loop around a PCNT loop around an if, the answer is true for PcntLoop and
// false for PbkLoop, so no BRK is written that would leave two loops at once.
bool ProgramGenerator::InLoopOf(Construct kind) const {
    // A pop may leave if regions but not another loop or a function.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (*it == Construct::If) continue;
        return *it == kind;
    }
    // No constructs are open, or only if regions: there is no loop to leave.
    return false;
}

// The functions can be written only after the body, which decides how many there are, and they
// must follow the epilogue's EXIT so that the main program does not run into them.
RandomProgram ProgramGenerator::Generate(uint64_t seed) {
    ProgramGenerator generator(seed);
    generator.Prologue();
    generator.Block(0);
    generator.Epilogue();
    generator.Functions();
    return generator.Finish();
}

RandomProgram ProgramGenerator::Finish() {
    // Assemble writes the jump tables into C1 by word index, so the buffer must have its full size
    // first.
    program_.C1.assign(tableWords_, 0);
    Assemble(program_);
    for (uint32_t i = 0; i < ConstantWords; i++) program_.Constants.push_back(rng_.Value());
    // The last DescriptorWords words get a valid bit-field descriptor in their low half and keep
    // random bits above it. Position is 0 to 32 and length at most 32 - position, so position 32
    // leaves just length 0. Alu's constant-buffer bit-field forms read these words.
    for (uint32_t i = ConstantWords - DescriptorWords; i < ConstantWords; i++) {
        uint32_t position = rng_.Below(33);
        program_.Constants[i] = (program_.Constants[i] & 0xFFFF0000u) | rng_.Below(33 - position) << 8 | position;
    }
    for (uint32_t i = 0; i < InWords; i++) program_.In.push_back(rng_.Value());
    // All output words start from the same value, so a word that no thread stores to, for example
    // after an early EXIT, still has a defined content to compare.
    program_.Out.assign(Threads * OutStride, 0xDEADBEEF);
    // The shared counters come first, then AtomStride words for each thread, as the prologue's
    // addresses expect.
    for (uint32_t i = 0; i < Counters + Threads * AtomStride; i++) program_.Atom.push_back(rng_.Value());
    return program_;
}

// Addresses of this thread's buffers, the data registers loaded from its input words and stored
// to its shared words, predicates and condition flags from them.
void ProgramGenerator::Prologue() {
    // Instructions emitted from here to the matching decrement are marked Fixed.
    fixed_++;
    // Adds a 32-bit offset to the 64-bit address held in two constant-buffer words. The low
    // addition writes the carry and the high one takes it through X, so the pair must stay
    // together with no other flag write between them.
    auto address = [&](int rd, int offset, uint32_t cbWord) {
        Emit(InstForm::IaddC, {{"Rd", rd}, {"Ra", offset}, {"CbufSlot", 0}, {"CbufOffset", cbWord}, {"WriteCC", 1}});
        Emit(InstForm::IaddC,
             {{"Rd", rd + 1}, {"Ra", Reg::Zero}, {"CbufSlot", 0}, {"CbufOffset", cbWord + 1}, {"X", 1}});
    };
    // The shifts and sums below read Reg::Tid, so it has to be set first.
    Emit(InstForm::S2r, {{"Rd", Reg::Tid}, {"SReg", SrTidX}});
    // Scratch holds one offset at a time and is reused, so each address has to be formed before
    // the next offset is computed.
    Emit(InstForm::ShlI, {{"Rd", Reg::Scratch}, {"Ra", Reg::Tid}, {"Imm20", OutShift}});
    address(Reg::OutAddress, Reg::Scratch, OutWord);
    address(Reg::InAddress, Reg::Zero, InWord);
    // Byte offset of the thread's own atomic words, past the shared counters: thread 2 gets 2 * 16
    // + Counters * 4.
    Emit(InstForm::IscaddI, {{"Rd", Reg::Scratch}, {"Ra", Reg::Tid}, {"Imm20", Counters * 4}, {"Shift", AtomShift}});
    address(Reg::AtomAddress, Reg::Scratch, AtomWord);
    address(Reg::CounterAddress, Reg::Zero, AtomWord);
    Emit(InstForm::ShlI, {{"Rd", Reg::SharedBase}, {"Ra", Reg::Tid}, {"Imm20", 4}});
    Emit(InstForm::ShlI, {{"Rd", Reg::Scratch}, {"Ra", Reg::Tid}, {"Imm20", 6}}); // 16 input words each
    Emit(InstForm::IaddR, {{"Rd", Reg::Address}, {"Ra", Reg::Scratch}, {"Rb", Reg::InAddress}, {"WriteCC", 1}});
    Emit(InstForm::IaddR, {{"Rd", Reg::Address + 1}, {"Ra", Reg::InAddress + 1}, {"Rb", Reg::Zero}, {"X", 1}});
    // Each load fills four registers. Register FirstData + 4 comes from byte 16 of the thread's
    // input words.
    for (int i = 0; i < Reg::DataCount; i += 4) {
        Emit(InstForm::Ldg,
             {{"Rd", Reg::FirstData + i}, {"Ra", Reg::Address}, {"Offset", i * 4}, {"Size", LsSize2::B128}, {"E", 1}});
    }
    // Gives the thread's shared words a value of its own before the body or the epilogue can load
    // them.
    Emit(InstForm::Sts, {{"Rd", Reg::FirstData + 4}, {"Ra", Reg::SharedBase}, {"Offset", 0}, {"Size", LsSize2::B128}});
    // Fills local memory 16 bytes at a time from register groups taken downward: FirstData + 8 for
    // i = 0, FirstData + 4 for i = 16. At i = 48 the group would lie below the data registers, so
    // LocalBytes must not exceed 48.
    for (uint32_t i = 0; i < LocalBytes; i += 16) {
        Emit(InstForm::Stl, {{"Rd", Reg::FirstData + 8 - static_cast<int>(i / 4)},
                             {"Ra", Reg::Zero},
                             {"Offset", i},
                             {"Size", LsSize2::B128}});
    }
    // The epilogue reads these predicates, LoopPredicate included, so each needs a value even if
    // the body never sets it.
    for (int p = 0; p <= LoopPredicate; p++) Compare(p);
    // The sum is dropped and only the flags are kept. It comes last because the address additions
    // above write the flags too, and the body should start from flags that depend on the data.
    Emit(InstForm::IaddR, {{"Rd", Reg::Zero}, {"Ra", Data()}, {"Rb", Data()}, {"WriteCC", 1}});
    fixed_--;
}

// Every data register, the predicates, the carry flag and the shared words go to the output.
void ProgramGenerator::Epilogue() {
    fixed_++;
    // The registers have to be stored before the copies of shared and local memory below, which
    // are loaded into the first four of them.
    for (int i = 0; i < Reg::DataCount; i += 4) {
        Emit(InstForm::Stg, {{"Rd", Reg::FirstData + i},
                             {"Ra", Reg::OutAddress},
                             {"Offset", i * 4},
                             {"Size", LsSize2::B128},
                             {"E", 1}});
    }
    Emit(InstForm::Mov32i, {{"Rd", Reg::Scratch}, {"Imm32", 0}, {"Mask", 15}});
    // Each guarded addition sets one bit where its predicate is true: P0 and P2 alone give 5.
    // These additions leave the condition flags alone, so the carry from the body is still there
    // for the next step.
    for (int p = 0; p <= LoopPredicate; p++) {
        Emit(InstForm::Iadd32i, {{"Rd", Reg::Scratch}, {"Ra", Reg::Scratch}, {"Imm32", 1 << p}, {"Pred", p}});
    }
    Emit(InstForm::Stg,
         {{"Rd", Reg::Scratch}, {"Ra", Reg::OutAddress}, {"Offset", 48}, {"Size", LsSize2::B32}, {"E", 1}});
    // 0 + 0 + carry turns the carry flag into a 0 or 1 that can be stored.
    Emit(InstForm::IaddR, {{"Rd", Reg::Scratch}, {"Ra", Reg::Zero}, {"Rb", Reg::Zero}, {"X", 1}});
    Emit(InstForm::Stg,
         {{"Rd", Reg::Scratch}, {"Ra", Reg::OutAddress}, {"Offset", 52}, {"Size", LsSize2::B32}, {"E", 1}});
    Emit(InstForm::Lds, {{"Rd", Reg::FirstData}, {"Ra", Reg::SharedBase}, {"Offset", 0}, {"Size", LsSize2::B128}});
    Emit(InstForm::Stg, {{"Rd", Reg::FirstData},
                         {"Ra", Reg::OutAddress},
                         {"Offset", OutSharedCopy * 4},
                         {"Size", LsSize2::B128},
                         {"E", 1}});
    // The copy goes to word 32 plus i / 4, so the bytes at 16 land in words 36 to 39.
    for (uint32_t i = 0; i < LocalBytes; i += 16) {
        Emit(InstForm::Ldl, {{"Rd", Reg::FirstData}, {"Ra", Reg::Zero}, {"Offset", i}, {"Size", LsSize2::B128}});
        Emit(InstForm::Stg, {{"Rd", Reg::FirstData},
                             {"Ra", Reg::OutAddress},
                             {"Offset", OutLocalCopy * 4 + i},
                             {"Size", LsSize2::B128},
                             {"E", 1}});
    }
    Emit(InstForm::Exit, {});
    fixed_--;
}

// Two to eleven statements at the top level and two to six in nested blocks, which keeps nesting
// from multiplying the size.
void ProgramGenerator::Block(int depth) {
    uint32_t count = 2 + rng_.Below(depth == 0 ? 10 : 5);
    for (uint32_t i = 0; i < count; i++) Statement(depth);
}

// Picks a statement by weight: half are ALU instructions, the rest memory accesses, branches,
// loops, calls, switches, pops and exits. A choice that is not allowed at this point mostly
// becomes an ALU instruction instead.
void ProgramGenerator::Statement(int depth) {
    bool room = program_.Insts.size() < InstructionBudget;
    uint32_t pick = rng_.Below(100);
    if (!room || pick < 50) return Alu();
    if (pick < 63) return Memory();
    if (depth >= 3) return Alu();
    if (pick < 70) return If(depth);
    if (pick < 73) return ForwardBranch(depth);
    if (pick < 81) {
        // Loops nest at most two deep because each level has its own counter register. Functions
        // get none: loopDepth_ is back at 0 when they are written, so a loop there would overwrite
        // the counter of the loop that called it.
        if (loopDepth_ >= 2 || inFunction_) return Alu();
        static const Construct Loops[] = {Construct::PbkLoop, Construct::PcntLoop, Construct::PlainLoop};
        return Loop(depth, Loops[rng_.Below(3)]);
    }
    if (pick < 86) return Call();
    if (pick < 91) return Switch(depth);
    if (pick < 97) {
        // A BRK or CONT is written only when the innermost loop pushed the matching token. A plain
        // loop pushes none and hides the loops around it.
        if (InLoopOf(Construct::PbkLoop)) return Pop(Construct::PbkLoop);
        if (InLoopOf(Construct::PcntLoop)) return Pop(Construct::PcntLoop);
        return Alu();
    }
    // Early exits are limited to the top level, outside any open construct or function. Elsewhere
    // this draw emits nothing.
    if (open_.empty()) {
        Emit(InstForm::Exit, {{"Pred", rng_.Below(DataPredicates)}, {"PredInv", rng_.Flip()}});
    }
}

// P`pd` (and sometimes another predicate) from a comparison of data registers.
void ProgramGenerator::Compare(int pd) {
    // The prologue uses this to give the predicates their first values, and If to refresh one just
    // before it branches. The comparison is drawn from 1 to 6, without the codes 0 and 7 that the
    // ISETP case in Alu also uses.
    Fields f = {
        {"Pd", pd},      {"Pdn", PT},  {"Ra", Data()}, {"Comparison", 1 + rng_.Below(6)}, {"Signed", rng_.Flip()},
        {"SrcPred", PT}, {"BoolOp", 0}};
    if (rng_.Flip()) {
        f.push_back({"Rb", Data()});
        Emit(InstForm::IsetpR, f);
    } else {
        f.push_back({"Imm20", rng_.Imm20()});
        Emit(InstForm::IsetpI, f);
    }
}

// A bit-field descriptor in range, with noise in the bits that do not count.
void ProgramGenerator::SetDescriptor(int reg, bool wide) {
    // The MOV is marked Fixed because the bit-field instruction that follows relies on the range
    // set here.
    fixed_++;
    // The field ends at bit 32 or lower, since the length is at most 32 - position. Position 4 and
    // length 8 give 0x0804 in the low half.
    uint32_t position = rng_.Below(33);
    uint32_t length = rng_.Below(33 - position);
    if (wide && rng_.Chance(30)) {
        // Past bit 31, where the field is cut at the top of the word.
        position = rng_.Below(48);
        length = rng_.Below(48);
    }
    uint32_t noise = static_cast<uint32_t>(rng_.Next()) & 0xFFFF0000u;
    Emit(InstForm::Mov32i, {{"Rd", reg}, {"Imm32", noise | length << 8 | position}, {"Mask", 15}});
    fixed_--;
}

// Draws one instruction, collects its fields in f and emits it once at the end. Cases that need a
// descriptor in a register emit a MOV ahead of it. Rd is the first field, and cases that write
// predicates replace the whole list to drop it.
void ProgramGenerator::Alu() {
    int rd = Data();
    Fields f = {{"Rd", rd}};
    auto cbuf = [&] {
        f.push_back({"CbufSlot", ConstantSlot});
        f.push_back({"CbufOffset", CbufOffset()});
    };
    auto predicateSource = [&] {
        f.push_back({"SrcPred", Predicate()});
        f.push_back({"SrcPredInv", rng_.Flip()});
    };
    // Three operand forms: register, immediate, constant buffer.
    auto operandB = [&](InstForm r, InstForm i, InstForm c) {
        // Picks the operand kind, adds the field that goes with it and returns the matching form.
        // Callers that add fields for one form only must look at the returned value first.
        switch (rng_.Below(3)) {
        case 0: f.push_back({"Rb", Source()}); return r;
        case 1: f.push_back({"Imm20", rng_.Imm20()}); return i;
        default: cbuf(); return c;
        }
    };
    InstForm form{};
    switch (rng_.Below(30)) {
    case 0:
    case 1: {
        f.push_back({"Ra", Source()});
        bool flags = rng_.Chance(40);
        f.push_back({"WriteCC", flags});
        f.push_back({"X", rng_.Chance(30)});
        if (rng_.Chance(25)) {
            f.push_back({"Imm32", rng_.Value()});
            f.push_back({"AvgMode", rng_.Below(4)});
            form = InstForm::Iadd32i;
        } else {
            f.push_back({"AvgMode", rng_.Below(4)});
            form = operandB(InstForm::IaddR, InstForm::IaddI, InstForm::IaddC);
        }
        // f[0] is the Rd entry, which works because it was put in first and this case has not
        // replaced the list. Without the flags such an instruction would have no effect.
        if (flags && rng_.Chance(30)) f[0].second = Reg::Zero; // flags only
        break;
    }
    case 2: {
        f.push_back({"Ra", Source()});
        f.push_back({"Rc", Source()});
        f.push_back({"NegA", rng_.Chance(20)});
        f.push_back({"NegB", rng_.Chance(20)});
        f.push_back({"NegC", rng_.Chance(20)});
        form = operandB(InstForm::Iadd3R, InstForm::Iadd3I, InstForm::Iadd3C);
        // The shift and the half selectors are given to the register form only.
        if (form == InstForm::Iadd3R) {
            f.push_back({"Lrs", rng_.Below(4)});
            f.push_back({"PartA", rng_.Below(3)});
            f.push_back({"PartB", rng_.Below(3)});
            f.push_back({"PartC", rng_.Below(3)});
        }
        break;
    }
    case 3: {
        f.push_back({"Ra", Source()});
        if (rng_.Chance(25)) {
            f.push_back({"Imm32", rng_.Value()});
            f.push_back({"Shift", rng_.Below(32)});
            form = InstForm::Iscadd32i;
        } else {
            uint32_t avg = rng_.Below(4);
            f.push_back({"AvgMode", avg});
            f.push_back({"Shift", rng_.Below(32)});
            // Flags are asked for with AvgMode 0 or 3 only. For the other two the chance is not
            // even drawn, since && stops early.
            f.push_back({"WriteCC", (avg == 0 || avg == 3) && rng_.Chance(30)});
            form = operandB(InstForm::IscaddR, InstForm::IscaddI, InstForm::IscaddC);
        }
        break;
    }
    case 4:
    case 5: {
        f.push_back({"Ra", Source()});
        f.push_back({"Hilo", rng_.Flip()});
        f.push_back({"ASigned", rng_.Flip()});
        f.push_back({"BSigned", rng_.Flip()});
        // Two of the six kinds are multiplications without an addend, three go through the usual
        // operand choice and one is the form with the constant in the other position.
        uint32_t kind = rng_.Below(6);
        if (kind == 0) {
            f.push_back({"Rb", Source()});
            form = InstForm::ImulR;
        } else if (kind == 1) {
            f.push_back({"Imm20", rng_.Imm20()});
            form = InstForm::ImulI;
        } else {
            f.push_back({"AvgMode", rng_.Below(4)});
            f.push_back({"Rc", Source()});
            if (kind == 5) {
                cbuf();
                form = InstForm::ImadRc;
            } else {
                form = operandB(InstForm::ImadR, InstForm::ImadI, InstForm::ImadC);
            }
        }
        break;
    }
    case 6:
    case 7: {
        f.push_back({"Ra", Source()});
        f.push_back({"Rc", Source()});
        f.push_back({"HiloA", rng_.Flip()});
        f.push_back({"ASigned", rng_.Flip()});
        f.push_back({"BSigned", rng_.Flip()});
        f.push_back({"Psl", rng_.Chance(30)});
        f.push_back({"Mrg", rng_.Chance(30)});
        uint32_t kind = rng_.Below(3);
        if (kind == 0) {
            f.push_back({"Rb", Source()});
            f.push_back({"HiloB", rng_.Flip()});
            // The register and immediate forms draw from five Cop values, the constant-buffer form
            // below from the first four.
            f.push_back({"Cop", rng_.Below(5)});
            form = InstForm::XmadR;
        } else if (kind == 1) {
            f.push_back({"Imm16", rng_.Below(0x10000)});
            f.push_back({"Cop", rng_.Below(5)});
            form = InstForm::XmadI;
        } else {
            cbuf();
            f.push_back({"HiloB", rng_.Flip()});
            f.push_back({"Cop", rng_.Below(4)});
            form = InstForm::XmadC;
        }
        break;
    }
    case 8:
    case 9: {
        f.push_back({"Ra", Source()});
        f.push_back({"NegA", rng_.Chance(25)});
        f.push_back({"NegB", rng_.Chance(25)});
        if (rng_.Chance(25)) {
            f.push_back({"Imm32", rng_.Value()});
            f.push_back({"LogicOp", rng_.Below(4)});
            form = InstForm::Lop32i;
        } else {
            f.push_back({"LogicOp", rng_.Below(4)});
            f.push_back({"PredicateOp", rng_.Below(4)});
            f.push_back({"LPd", PredicateDest()});
            form = operandB(InstForm::LopR, InstForm::LopI, InstForm::LopC);
        }
        break;
    }
    case 10: {
        f.push_back({"Ra", Source()});
        f.push_back({"Rc", Source()});
        // Any of the 256 truth tables. 0xCA, for example, takes B's bit where A's is set and C's
        // where it is clear. Only the register form below also writes a predicate.
        uint32_t table = rng_.Below(256);
        uint32_t kind = rng_.Below(3);
        if (kind == 0) {
            f.push_back({"Rb", Source()});
            f.push_back({"Lut", table});
            f.push_back({"PredicateOp", rng_.Below(4)});
            f.push_back({"LPd", PredicateDest()});
            form = InstForm::Lop3R;
        } else if (kind == 1) {
            f.push_back({"Imm20", rng_.Imm20()});
            f.push_back({"Lut", table});
            form = InstForm::Lop3I;
        } else {
            cbuf();
            f.push_back({"Lut", table});
            form = InstForm::Lop3C;
        }
        break;
    }
    case 11: {
        f.push_back({"Ra", Source()});
        f.push_back({"M", rng_.Flip()});
        if (rng_.Flip()) {
            form = operandB(InstForm::ShlR, InstForm::ShlI, InstForm::ShlC);
        } else {
            f.push_back({"Signed", rng_.Flip()});
            f.push_back({"Brev", rng_.Chance(20)});
            form = operandB(InstForm::ShrR, InstForm::ShrI, InstForm::ShrC);
        }
        break;
    }
    case 12: {
        // Funnel shifts: a register amount wraps; an immediate one stays below the width.
        f.push_back({"Ra", Source()});
        f.push_back({"Rc", Source()});
        uint32_t maxShift = rng_.Below(4);
        bool left = rng_.Flip();
        f.push_back({"MaxShift", maxShift});
        if (rng_.Flip()) {
            f.push_back({"Rb", Source()});
            f.push_back({"M", 1});
            form = left ? InstForm::ShfLR : InstForm::ShfRR;
        } else {
            // MaxShift values 2 and 3 take amounts up to 63, the other two up to 31.
            f.push_back({"Shift", rng_.Below(maxShift >= 2 ? 64 : 32)});
            f.push_back({"M", rng_.Flip()});
            form = left ? InstForm::ShfLI : InstForm::ShfRI;
        }
        break;
    }
    case 13: {
        bool isSigned = rng_.Flip();
        f.push_back({"Ra", Source()});
        f.push_back({"Signed", isSigned});
        f.push_back({"Brev", rng_.Chance(20)});
        if (rng_.Flip()) {
            // This emits a MOV at once, while the instruction that reads Scratch is still being
            // put together, so the MOV lands directly before it. Fields reaching past bit 31 are
            // allowed only for the unsigned extract.
            SetDescriptor(Reg::Scratch, !isSigned);
            f.push_back({"Rb", Reg::Scratch});
            form = InstForm::BfeR;
        } else {
            uint32_t position = rng_.Below(33);
            f.push_back({"Imm20", rng_.Below(33 - position) << 8 | position});
            form = InstForm::BfeI;
        }
        break;
    }
    case 14: {
        f.push_back({"Ra", Source()});
        f.push_back({"Rc", Source()});
        if (rng_.Flip()) {
            SetDescriptor(Reg::Scratch, true);
            f.push_back({"Rb", Reg::Scratch});
            form = InstForm::BfiR;
        } else {
            uint32_t position = rng_.Below(33);
            f.push_back({"Imm20", rng_.Below(33 - position) << 8 | position});
            form = InstForm::BfiI;
        }
        break;
    }
    case 15: {
        f.push_back({"NegB", rng_.Chance(25)});
        if (rng_.Flip()) {
            form = operandB(InstForm::PopcR, InstForm::PopcI, InstForm::PopcC);
        } else {
            bool sh = rng_.Flip();
            f.push_back({"Sh", sh});
            // Signed is drawn only when Sh is off, so the two are not set together.
            f.push_back({"Signed", !sh && rng_.Flip()});
            form = operandB(InstForm::FloR, InstForm::FloI, InstForm::FloC);
        }
        break;
    }
    case 16: {
        f.push_back({"Ra", Source()});
        predicateSource();
        form = operandB(InstForm::SelR, InstForm::SelI, InstForm::SelC);
        break;
    }
    case 17: {
        f.push_back({"Ra", Source()});
        f.push_back({"Signed", rng_.Flip()});
        predicateSource();
        form = operandB(InstForm::ImnmxR, InstForm::ImnmxI, InstForm::ImnmxC);
        break;
    }
    case 18: {
        // ISETP writes predicates and no register, so the Rd entry is dropped and the list starts
        // again.
        f.clear();
        f = {{"Pd", PredicateDest()}, {"Pdn", PredicateDest()}, {"Ra", Source()},         {"Comparison", rng_.Below(8)},
             {"Signed", rng_.Flip()}, {"X", rng_.Chance(30)},   {"BoolOp", rng_.Below(4)}};
        predicateSource();
        form = operandB(InstForm::IsetpR, InstForm::IsetpI, InstForm::IsetpC);
        break;
    }
    case 19: {
        f = {{"Pd", PredicateDest()},      {"Pdn", PredicateDest()},  {"Src0Pred", Predicate()},
             {"Src0PredInv", rng_.Flip()}, {"Src1Pred", Predicate()}, {"Src1PredInv", rng_.Flip()},
             {"BoolOpAB", rng_.Below(4)},  {"BoolOp", rng_.Below(4)}};
        predicateSource();
        form = InstForm::Psetp;
        break;
    }
    case 20: {
        switch (rng_.Below(4)) {
        case 0:
            f.push_back({"Rb", Source()});
            f.push_back({"Mask", 15});
            form = InstForm::MovR;
            break;
        case 1:
            // Drawn below 1 << 19, so the top bit of the 20-bit field stays clear.
            f.push_back({"Imm20", rng_.Below(1u << 19)});
            f.push_back({"Mask", 15});
            form = InstForm::MovI;
            break;
        case 2:
            cbuf();
            f.push_back({"Mask", 15});
            form = InstForm::MovC;
            break;
        default:
            f.push_back({"Imm32", rng_.Value()});
            f.push_back({"Mask", 15});
            form = InstForm::Mov32i;
            break;
        }
        break;
    }
    case 22: {
        f.push_back({"Ra", Source()});
        f.push_back({"Hilo", rng_.Flip()});
        f.push_back({"ASigned", rng_.Flip()});
        f.push_back({"BSigned", rng_.Flip()});
        f.push_back({"Imm32", rng_.Value()});
        if (rng_.Flip()) {
            f.push_back({"AvgMode", rng_.Below(4)});
            form = InstForm::Imad32i;
        } else {
            form = InstForm::Imul32i;
        }
        break;
    }
    case 23: {
        f.push_back({"Ra", Source()});
        f.push_back({"NegA", rng_.Chance(25)});
        f.push_back({"LPd", PT});
        if (rng_.Chance(60)) {
            f.push_back({"Shift", rng_.Below(32)});
            form = operandB(InstForm::LeaR, InstForm::LeaI, InstForm::LeaC);
        } else if (rng_.Flip()) {
            f.push_back({"Rb", Source()});
            f.push_back({"Rc", Source()});
            f.push_back({"Shift", rng_.Below(32)});
            form = InstForm::LeaHiR;
        } else {
            cbuf();
            f.push_back({"Rc", Source()});
            f.push_back({"Shift", rng_.Below(32)});
            form = InstForm::LeaHiC;
        }
        break;
    }
    case 24: {
        f.push_back({"Ra", Source()});
        f.push_back({"Rc", Source()});
        f.push_back({"Comparison", rng_.Below(8)});
        f.push_back({"Signed", rng_.Flip()});
        if (rng_.Chance(25)) {
            cbuf();
            form = InstForm::IcmpRc;
        } else {
            form = operandB(InstForm::IcmpR, InstForm::IcmpI, InstForm::IcmpC);
        }
        break;
    }
    case 25: {
        f.push_back({"Ra", Source()});
        f.push_back({"Comparison", rng_.Below(8)});
        f.push_back({"Signed", rng_.Flip()});
        f.push_back({"X", rng_.Chance(30)});
        f.push_back({"BVal", rng_.Chance(30)});
        f.push_back({"BoolOp", rng_.Below(4)});
        predicateSource();
        form = operandB(InstForm::IsetR, InstForm::IsetI, InstForm::IsetC);
        break;
    }
    case 26: {
        // The list starts again because just one of the two forms writes a register; CSET adds Rd
        // back below, CSETP names predicates.
        f = {{"Ccc", Condition()}, {"BoolOp", rng_.Below(4)}};
        predicateSource();
        if (rng_.Flip()) {
            f.push_back({"Rd", rd});
            f.push_back({"BVal", rng_.Chance(30)});
            form = InstForm::Cset;
        } else {
            f.push_back({"Pd", PredicateDest()});
            f.push_back({"Pdn", PredicateDest()});
            form = InstForm::Csetp;
        }
        break;
    }
    case 27: {
        // Predicates or condition flags to and from one byte of a register.
        bool toPredicates = rng_.Flip();
        // R2P may change more predicates than the data ones. The loops do not mind, since they set
        // LoopPredicate again directly before the BRK or BRA that tests it.
        f = {{"Ra", Source()}, {"ByteSel", rng_.Below(4)}, {"Ccpr", rng_.Chance(30)}};
        if (!toPredicates) f.push_back({"Rd", rd});
        uint32_t kind = rng_.Below(3);
        if (kind == 0) f.push_back({"Rb", Source()});
        if (kind == 1) f.push_back({"Imm20", rng_.Below(0x80000)});
        if (kind == 2) cbuf();
        static const InstForm R2p[] = {InstForm::R2pR, InstForm::R2pI, InstForm::R2pC};
        static const InstForm P2r[] = {InstForm::P2rR, InstForm::P2rI, InstForm::P2rC};
        // Both tables are in the order register, immediate, constant buffer, the same as the
        // operand chosen by kind above.
        form = toPredicates ? R2p[kind] : P2r[kind];
        break;
    }
    case 28: {
        f.push_back({"Src0Pred", Predicate()});
        f.push_back({"Src0PredInv", rng_.Flip()});
        f.push_back({"Src1Pred", Predicate()});
        f.push_back({"Src1PredInv", rng_.Flip()});
        f.push_back({"BoolOpAB", rng_.Below(4)});
        f.push_back({"BoolOp", rng_.Below(4)});
        f.push_back({"BVal", rng_.Chance(30)});
        predicateSource();
        form = InstForm::Pset;
        break;
    }
    case 29: {
        // Bit fields whose descriptor comes from the constant buffer's last words, which hold
        // descriptors in range.
        f.push_back({"Ra", Source()});
        uint32_t kind = rng_.Below(3);
        if (kind == 0) {
            f.push_back({"Signed", rng_.Flip()});
            f.push_back({"Brev", rng_.Chance(20)});
            f.push_back({"CbufSlot", ConstantSlot});
            // Counts back from the last word, so it reads only the words that Finish turned into
            // descriptors.
            f.push_back({"CbufOffset", ConstantWords - 1 - rng_.Below(DescriptorWords)});
            form = InstForm::BfeC;
        } else if (kind == 1) {
            f.push_back({"Rc", Source()});
            f.push_back({"CbufSlot", ConstantSlot});
            f.push_back({"CbufOffset", ConstantWords - 1 - rng_.Below(DescriptorWords)});
            form = InstForm::BfiC;
        } else {
            // In this form the descriptor sits in Rc and the constant buffer supplies the other
            // operand, so a random constant word is fine there.
            SetDescriptor(Reg::Scratch, true);
            f.push_back({"Rc", Reg::Scratch});
            cbuf();
            form = InstForm::BfiRc;
        }
        break;
    }
    // Draw 21 is the one that ends up here; the other values below 30 have a case.
    default: {
        static const int Registers[] = {SrTidX, 0x22, 0x23, 0x25};
        f.push_back({"SReg", Registers[rng_.Below(4)]});
        form = InstForm::S2r;
        break;
    }
    }
    Guard(f);
    Emit(form, f);
}

void ProgramGenerator::Memory() {
    switch (rng_.Below(7)) {
    case 0: return LoadGlobal();
    case 1: return StoreGlobal();
    case 2:
    case 3: return SharedAccess();
    case 4: return Atomic();
    case 5: return LocalAccess();
    default: return LoadConstant();
    }
}

// From the input buffer at an index taken from a data register.
void ProgramGenerator::LoadGlobal() {
    LsSize2 size = AnySize(rng_.Below(7));
    int bytes = SizeBytes(size);
    // The mask keeps the index below 0x800 and clears the bits under the access size. The offset
    // further down is also aligned and below 0x800, so a load ends within the first 4096 bytes: a
    // B128 load starts at 0x7F0 + 0x7F0 at most.
    Frame(InstForm::Lop32i,
          {{"Rd", Reg::Scratch}, {"Ra", Data()}, {"Imm32", 0x7FF & ~(bytes - 1)}, {"LogicOp", LogicOp::And}});
    // In a function the address is always rebuilt from the constants; elsewhere a coin decides, so
    // both ways of reaching the buffer occur. Either way the additions overwrite the condition
    // flags.
    if (inFunction_ || rng_.Flip()) {
        AddressFromConstants(Reg::Scratch, InWord);
    } else {
        Frame(InstForm::IaddR, {{"Rd", Reg::Address}, {"Ra", Reg::Scratch}, {"Rb", Reg::InAddress}, {"WriteCC", 1}});
        Frame(InstForm::IaddR, {{"Rd", Reg::Address + 1}, {"Ra", Reg::InAddress + 1}, {"Rb", Reg::Zero}, {"X", 1}});
    }
    Fields f = {{"Rd", AlignedData(SizeWords(size))},
                {"Ra", Reg::Address},
                {"Offset", rng_.Below(0x800 / bytes) * bytes},
                {"Size", size},
                {"E", 1}};
    Guard(f);
    Emit(InstForm::Ldg, f);
}

// R28:R29 = the buffer address in constant buffer 0 at `cbWord` plus register `offset`.
void ProgramGenerator::AddressFromConstants(int offset, uint32_t cbWord) {
    Frame(InstForm::IaddC,
          {{"Rd", Reg::Address}, {"Ra", offset}, {"CbufSlot", 0}, {"CbufOffset", cbWord}, {"WriteCC", 1}});
    Frame(InstForm::IaddC,
          {{"Rd", Reg::Address + 1}, {"Ra", Reg::Zero}, {"CbufSlot", 0}, {"CbufOffset", cbWord + 1}, {"X", 1}});
}

// The register pair of one of the prologue's addresses; in a called function a copy made there
// from constant buffer 0, since the translator finds a buffer only through an address computed
// in the function that uses it.
int ProgramGenerator::BufferPair(int pair) {
    // Outside a function the prologue's registers are used as they are. Inside one the result is
    // the shared Address pair, which the next address computation overwrites, so it must be used
    // straight away.
    if (!inFunction_) return pair;
    if (pair == Reg::OutAddress) {
        Frame(InstForm::ShlI, {{"Rd", Reg::Scratch}, {"Ra", Reg::Tid}, {"Imm20", OutShift}});
        AddressFromConstants(Reg::Scratch, OutWord);
    } else if (pair == Reg::AtomAddress) {
        Frame(InstForm::IscaddI,
              {{"Rd", Reg::Scratch}, {"Ra", Reg::Tid}, {"Imm20", Counters * 4}, {"Shift", AtomShift}});
        AddressFromConstants(Reg::Scratch, AtomWord);
    } else {
        // Any pair other than the two above is taken to be the counters, so the input address must
        // not be passed here; LoadGlobal handles that itself.
        AddressFromConstants(Reg::Zero, AtomWord);
    }
    return Reg::Address;
}

void ProgramGenerator::StoreGlobal() {
    LsSize2 size = AnySize(rng_.Below(7));
    int bytes = SizeBytes(size);
    uint32_t first = OutBodyFirst * 4, end = OutBodyEnd * 4;
    // The offset is rounded down to the access size, which for B128 can fall below the region: 56
    // becomes 48, and the next line moves it up to 64. The largest B128 offset is 96, which ends
    // at byte 112, just where the region does.
    uint32_t offset = (first + rng_.Below(end - first - bytes + 1)) & ~static_cast<uint32_t>(bytes - 1);
    if (offset < first) offset += bytes;
    // BufferPair may emit instructions while this list is being built. They still come before the
    // store, which is emitted last.
    Fields f = {{"Rd", AlignedData(SizeWords(size))},
                {"Ra", BufferPair(Reg::OutAddress)},
                {"Offset", offset},
                {"Size", size},
                {"E", 1}};
    Guard(f);
    Emit(InstForm::Stg, f);
}

void ProgramGenerator::SharedAccess() {
    if (rng_.Chance(30)) {
        Fields f = {{"Rd", Data()},          {"Ra", Reg::SharedBase},
                    {"Rb", Source()},        {"Offset", rng_.Below(4)},
                    {"Size", rng_.Below(2)}, {"Op", AtomicOps[rng_.Below(7)]}};
        Guard(f);
        return Emit(InstForm::Atoms, f);
    }
    LsSize2 size = AnySize(rng_.Below(7));
    int bytes = SizeBytes(size);
    // The offset is a multiple of the size and the access ends within SharedStride bytes of the
    // thread's base. The same fields serve the load and the store; for the store Rd is the source.
    Fields f = {{"Rd", AlignedData(SizeWords(size))},
                {"Ra", Reg::SharedBase},
                {"Offset", rng_.Below(SharedStride / bytes) * bytes},
                {"Size", size}};
    Guard(f);
    Emit(rng_.Flip() ? InstForm::Lds : InstForm::Sts, f);
}

// Each thread's local memory, at a constant address or one taken from a data register.
void ProgramGenerator::LocalAccess() {
    LsSize2 size = AnySize(rng_.Below(7));
    int bytes = SizeBytes(size);
    int address = Reg::Zero;
    uint32_t limit = LocalBytes;
    // With an address from a register, the masked index and the offset each stay in half of the
    // memory, so their sum cannot pass its end. The mask needs LocalBytes / 2 to be a power of
    // two.
    if (rng_.Flip()) {
        Frame(InstForm::Lop32i, {{"Rd", Reg::Scratch},
                                 {"Ra", Data()},
                                 {"Imm32", (LocalBytes / 2 - 1) & ~(bytes - 1)},
                                 {"LogicOp", LogicOp::And}});
        address = Reg::Scratch;
        limit = LocalBytes / 2;
    }
    Fields f = {{"Rd", AlignedData(SizeWords(size))},
                {"Ra", address},
                {"Offset", rng_.Below(limit / bytes) * bytes},
                {"Size", size}};
    Guard(f);
    Emit(rng_.Flip() ? InstForm::Ldl : InstForm::Stl, f);
}

// On this thread's own words with the old value returned, or on the shared counters with
// operations whose final value does not depend on the order of the threads.
void ProgramGenerator::Atomic() {
    // Unsigned or signed.
    static const AtomSize Sizes[] = {AtomSize::U32, AtomSize::S32};
    AtomSize size = Sizes[rng_.Below(2)];
    // Only this thread uses these words, so exchange is allowed and the old value can go to a data
    // register.
    if (rng_.Flip()) {
        Fields f = {{"Rd", Data()},
                    {"Ra", BufferPair(Reg::AtomAddress)},
                    {"Rb", Source()},
                    {"Offset", rng_.Below(AtomStride) * 4},
                    {"E", 1},
                    {"Size", size},
                    {"Op", AtomicOps[rng_.Below(7)]}};
        Guard(f);
        return Emit(InstForm::Atom, f);
    }
    // One operation and signedness per counter, so that the threads' order cannot matter.
    uint32_t counter = rng_.Below(Counters);
    // The counter's number fixes both choices: counter 7 gets operation 1, Min, and signed values.
    // The remainder by 6 leaves out exchange, whose result would depend on which thread came last.
    AtomOp op = AtomicOps[counter % 6];
    size = Sizes[(counter / 6) % 2];
    int offset = static_cast<int>(counter) * 4;
    int counters = BufferPair(Reg::CounterAddress);
    if (rng_.Flip()) {
        // The old value depends on which threads came first, so it is discarded into the zero
        // register.
        Fields f = {{"Rd", Reg::Zero}, {"Ra", counters}, {"Rb", Source()}, {"Offset", offset},
                    {"E", 1},          {"Size", size},   {"Op", op}};
        Guard(f);
        return Emit(InstForm::Atom, f);
    }
    Fields f = {{"Rb2", Source()}, {"Ra", counters}, {"Offset", offset}, {"E", 1}, {"Size", size}, {"Op", op}};
    Guard(f);
    Emit(InstForm::Red, f);
}

// From the random constant buffer at an index taken from a data register.
void ProgramGenerator::LoadConstant() {
    LsSize2 size = AnySize(rng_.Below(6)); // up to B64
    int bytes = SizeBytes(size);
    // Index and offset are each below 0x80 and aligned, so the load stays within the first 256
    // bytes of the constant buffer.
    Frame(InstForm::Lop32i,
          {{"Rd", Reg::Scratch}, {"Ra", Data()}, {"Imm32", 0x7F & ~(bytes - 1)}, {"LogicOp", LogicOp::And}});
    Fields f = {{"Rd", AlignedData(SizeWords(size))},
                {"Ra", Reg::Scratch},
                {"Offset", rng_.Below(0x80 / bytes) * bytes},
                {"Slot", ConstantSlot},
                {"Size", size}};
    Guard(f);
    Emit(InstForm::Ldc, f);
}

// if/else joined by SYNC, or a region left early by a guarded SYNC.
void ProgramGenerator::If(int depth) {
    if (rng_.Chance(40)) Compare(static_cast<int>(rng_.Below(DataPredicates)));
    std::string join = NewLabel("join");
    Emit(InstForm::Ssy, {}, join);
    // From here to the matching pop the region counts as open: pops may leave it, but the
    // top-level EXIT is not written inside.
    open_.push_back(Construct::If);
    int p = static_cast<int>(rng_.Below(DataPredicates));
    // In the short shape some threads go to the join at once and wait while the others run the
    // block. In the other shape the two sides each end in their own SYNC, and the code after the
    // join runs once both have arrived.
    if (rng_.Chance(30)) {
        Emit(InstForm::Sync, {{"Pred", p}, {"PredInv", rng_.Flip()}});
        Block(depth + 1);
        Emit(InstForm::Sync, {});
    } else {
        std::string other = NewLabel("else");
        Emit(InstForm::Bra, {{"Pred", p}, {"PredInv", rng_.Flip()}}, other);
        Block(depth + 1);
        Emit(InstForm::Sync, {});
        Bind(other);
        Block(depth + 1);
        Emit(InstForm::Sync, {});
    }
    open_.pop_back();
    Bind(join);
}

// A guarded branch over a block, with no reconvergence token.
void ProgramGenerator::ForwardBranch(int depth) {
    std::string skip = NewLabel("skip");
    Fields f;
    if (rng_.Chance(70)) f = {{"Pred", rng_.Below(DataPredicates)}, {"PredInv", rng_.Flip()}};
    // Adds a condition-code test when there is no predicate, and sometimes beside one, so the
    // branch carries at least one condition.
    if (f.empty() || rng_.Chance(20)) f.push_back({"Ccc", Condition()});
    Emit(InstForm::Bra, f, skip);
    // Registered as an if region although there is no token, because a BRK or CONT may leave it in
    // the same way.
    open_.push_back(Construct::If);
    Block(depth + 1);
    open_.pop_back();
    Bind(skip);
}

// 1 to 4 trips, taken from a data register so that threads leave at different times.
void ProgramGenerator::Loop(int depth, Construct kind) {
    // Each nesting level has its own counter, so an inner loop does not disturb the outer one. The
    // depth is read here before it is raised below.
    int counter = Reg::FirstCounter + loopDepth_;
    Frame(InstForm::Lop32i, {{"Rd", counter}, {"Ra", Data()}, {"Imm32", 3}, {"LogicOp", LogicOp::And}});
    Frame(InstForm::Iadd32i, {{"Rd", counter}, {"Ra", counter}, {"Imm32", 1}});
    // Subtracts 1 and sets LoopPredicate from comparing the counter with 0. It has to come
    // directly before the branch that tests the predicate, since the body may have changed it.
    auto countDown = [&](int comparison) {
        Frame(InstForm::Iadd32i, {{"Rd", counter}, {"Ra", counter}, {"Imm32", 0xFFFFFFFFu}});
        Frame(InstForm::IsetpI, {{"Pd", LoopPredicate},
                                 {"Pdn", PT},
                                 {"Ra", counter},
                                 {"Imm20", 0},
                                 {"Comparison", comparison},
                                 {"SrcPred", PT},
                                 {"BoolOp", BoolOp::And}});
    };
    std::string top = NewLabel("loop");
    std::string done = NewLabel("done");
    open_.push_back(kind);
    loopDepth_++;
    if (kind == Construct::PbkLoop) {
        // Pushed once for the whole loop; a BRK at any trip goes to `done`. The counter is tested
        // before the body, so with 2 it runs for 2 and 1 and the BRK is taken when 0 is seen.
        Emit(InstForm::Pbk, {}, done);
        Bind(top);
        Frame(InstForm::IsetpI, {{"Pd", LoopPredicate},
                                 {"Pdn", PT},
                                 {"Ra", counter},
                                 {"Imm20", 0},
                                 {"Comparison", IComp::Eq},
                                 {"SrcPred", PT},
                                 {"BoolOp", BoolOp::And}});
        Emit(InstForm::Brk, {{"Pred", LoopPredicate}});
        Block(depth + 1);
        Frame(InstForm::Iadd32i, {{"Rd", counter}, {"Ra", counter}, {"Imm32", 0xFFFFFFFFu}});
        Emit(InstForm::Bra, {}, top);
    } else if (kind == Construct::PcntLoop) {
        Bind(top);
        // Pushed inside the loop because the CONTs of each trip use it up. `done` is the continue
        // point here and not the exit: threads that leave the body early still pass through the
        // countdown, so the loop ends for them too.
        Emit(InstForm::Pcnt, {}, done);
        Block(depth + 1);
        Emit(InstForm::Cont, {});
        Bind(done);
        countDown(5);
        Emit(InstForm::Bra, {{"Pred", LoopPredicate}}, top);
        // `done` has already been bound inside the loop, and the last line binds it once more, so
        // it needs a new name.
        done = NewLabel("after");
    } else {
        // No token at all: threads whose count runs out simply fall through the backward branch
        // while the others take it.
        Bind(top);
        Block(depth + 1);
        countDown(5);
        Emit(InstForm::Bra, {{"Pred", LoopPredicate}}, top);
        done = NewLabel("after");
    }
    loopDepth_--;
    open_.pop_back();
    Bind(done);
}

void ProgramGenerator::Pop(Construct kind) {
    Fields f;
    // About one pop in seven has no guard and takes out every thread that reaches it.
    if (rng_.Chance(85)) f = {{"Pred", rng_.Below(DataPredicates)}, {"PredInv", rng_.Flip()}};
    Emit(kind == Construct::PbkLoop ? InstForm::Brk : InstForm::Cont, f);
}

void ProgramGenerator::Call() {
    // Functions do not call others, so there is no recursion, and functionCount_ cannot grow while
    // Functions is writing the bodies.
    if (inFunction_) return Alu();
    // The first call creates function 0, and later calls may add more up to three. Only the label
    // is used here; the body follows after the main program, and a function gets one even if no
    // call picks it.
    if (functionCount_ == 0 || (functionCount_ < 3 && rng_.Chance(40))) functionCount_++;
    Emit(InstForm::Cal, {}, "function" + std::to_string(rng_.Below(static_cast<uint32_t>(functionCount_))));
}

// A jump table in constant buffer 1 reached as the console's compiler writes a switch.
void ProgramGenerator::Switch(int depth) {
    uint32_t cases = 2 + rng_.Below(3);
    uint32_t entries = cases + rng_.Below(3);
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < cases; i++) labels.push_back(NewLabel("case"));
    // Every case is reached, some through two entries, in a shuffled order.
    std::vector<uint32_t> order;
    // The first `cases` entries name each case once, and the extra ones repeat a random case. With
    // 3 cases and 5 entries the order might start as 0, 1, 2, 1, 0 before the shuffle.
    for (uint32_t e = 0; e < entries; e++) order.push_back(e < cases ? e : rng_.Below(cases));
    for (uint32_t e = entries - 1; e > 0; e--) std::swap(order[e], order[rng_.Below(e + 1)]);
    std::vector<std::string> targets;
    for (uint32_t e : order) targets.push_back(labels[e]);
    // The entries are distances from labels[0], so the BRX below must name that same label.
    uint32_t table = JumpTable(targets, labels[0]);

    // An unsigned minimum with the last index: with 5 entries any larger value, including what
    // would be a negative one, selects entry 4. Without it the load would read past the table.
    Frame(InstForm::ImnmxI,
          {{"Rd", Reg::Table}, {"Ra", Data()}, {"Imm20", entries - 1}, {"Signed", 0}, {"SrcPred", PT}});
    // Turns the entry index into a byte offset; the load adds the table's own start.
    Frame(InstForm::ShlI, {{"Rd", Reg::Table}, {"Ra", Reg::Table}, {"Imm20", 2}});
    Frame(InstForm::Ldc,
          {{"Rd", Reg::TableTarget}, {"Ra", Reg::Table}, {"Offset", table}, {"Slot", 1}, {"Size", LsSize2::B32}});
    bool token = rng_.Flip();
    std::string join = NewLabel("join");
    if (token) Emit(InstForm::Ssy, {}, join);
    Emit(InstForm::Brx, {{"Ra", Reg::TableTarget}}, labels[0]);
    open_.push_back(Construct::If);
    for (uint32_t i = 0; i < cases; i++) {
        Bind(labels[i]);
        Block(depth + 1);
        // With a token each case ends in SYNC. Without one the cases jump to the join, except the
        // last, which already falls through to it.
        if (token) {
            Emit(InstForm::Sync, {});
        } else if (i + 1 < cases) {
            Emit(InstForm::Bra, {}, join);
        }
    }
    open_.pop_back();
    Bind(join);
}

// The called functions, after the program's EXIT: straight code and if regions.
void ProgramGenerator::Functions() {
    // This flag turns off loops and calls and makes the memory statements compute their addresses
    // again. It stays set, so nothing of the main program may be written afterwards.
    inFunction_ = true;
    for (int i = 0; i < functionCount_; i++) {
        Bind("function" + std::to_string(i));
        // Marks the edge of the function, so no BRK or CONT is aimed at a loop of the caller and
        // no EXIT is written.
        open_.push_back(Construct::Function);
        Block(1);
        open_.pop_back();
        Emit(InstForm::Ret, {});
    }
}

// Works from the instruction list alone and overwrites addresses, targets, code and tables, so it
// can be run again after the list has changed, as Without does.
void Assemble(RandomProgram& program) {
    MaxwellAssembler assembler;
    for (WrittenInst& inst : program.Insts) {
        // Labels are bound before the instruction is emitted, so they stand for its address.
        for (const std::string& label : inst.Bound) assembler.Bind(label);
        std::vector<std::pair<std::string_view, MaxwellAssembler::Value>> values;
        for (const auto& [name, value] : inst.Fields) values.emplace_back(name, value);
        if (!inst.Label.empty()) values.emplace_back("Imm24", MaxwellAssembler::Label(inst.Label));
        inst.Address = assembler.Emit(inst.Form, values);
    }
    program.Code = assembler.FinishBytes();
    // A second pass, because branches can point forward to labels that are bound only later in the
    // first one.
    for (WrittenInst& inst : program.Insts) {
        if (!inst.Label.empty()) inst.Target = assembler.LabelAddress(inst.Label);
    }
    for (const TableEntry& entry : program.Tables) {
        // The table word is the distance from the base label, so the base case itself gives 0.
        // at() throws if C1 has fewer words than the tables need.
        program.C1.at(entry.Word) =
            static_cast<uint32_t>(assembler.LabelAddress(entry.Case) - assembler.LabelAddress(entry.Base));
    }
}

// A copy of the program with one instruction removed and everything assembled again, since later
// addresses move. Whether the instruction is marked Fixed is not looked at here; that is left to
// the caller.
RandomProgram Without(const RandomProgram& program, size_t index) {
    RandomProgram smaller = program;
    auto& insts = smaller.Insts;
    // The last instruction stays, as does the program for an index out of range: there would be no
    // following instruction to take over its labels.
    if (index + 1 >= insts.size()) return smaller;
    // Branches to the removed instruction now land on the one after it.
    insts[index + 1].Bound.insert(insts[index + 1].Bound.begin(), insts[index].Bound.begin(), insts[index].Bound.end());
    insts.erase(insts.begin() + static_cast<std::ptrdiff_t>(index));
    Assemble(smaller);
    return smaller;
}

std::string Listing(const RandomProgram& program) {
    std::ostringstream text;
    for (const WrittenInst& inst : program.Insts) {
        for (const std::string& label : inst.Bound) text << label << ":\n";
        text << "  0x" << std::hex << inst.Address << std::dec << ' ' << Common::ToString(inst.Form);
        for (const auto& [name, value] : inst.Fields) {
            text << ' ' << name << '=';
            // Register numbers and small offsets stay readable in decimal; the rest are printed as
            // 32-bit hexadecimal, so -5000 appears as 0xFFFFEC78.
            if (value >= -4096 && value < 4096)
                text << value;
            else
                text << "0x" << std::hex << static_cast<uint32_t>(value) << std::dec;
        }
        if (!inst.Label.empty()) text << " -> " << inst.Label;
        text << '\n';
    }
    for (const TableEntry& entry : program.Tables) {
        text << "c1 word " << entry.Word << ": " << entry.Case << " from " << entry.Base << '\n';
    }
    return text.str();
}

} // namespace Ferrow::Tests::Differential
