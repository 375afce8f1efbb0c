/*
 * Executes a generated shader program on the CPU, one instruction at a time, and leaves the
 * results in the caller's buffers. Run builds one interpreter and takes the warps through it in
 * turn; all threads share its memory, while each keeps its own registers, predicates and flags.
 * RunWarp fetches an instruction, works out which lanes its predicate lets through, and handles
 * control flow itself with a stack of tokens. Other instructions go to Execute for each such lane,
 * and Execute passes on to Memory what it does not handle. Unsupported encodings throw, so a bad
 * program ends the run instead of giving a wrong result.
 */
#include "MaxwellInterpreter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>

#include "Common/EnumNames.h"
#include "ProgramGenerator.h"

namespace Ferrow::Tests::Differential {

namespace {

using Graphics::Shader::Decoders::InstForm;

// Counted per warp in issued instructions, so a loop that never ends becomes a failure and not a
// hang.
constexpr size_t StepLimit = 2'000'000;
// Marks an address slot that holds no instruction; as the largest size_t it cannot be a real
// position in the program.
constexpr size_t NoInst = ~size_t{0};

// Being noreturn, it can end a switch or a non-void function with no return value after it.
[[noreturn]] void Fail(const std::string& what) { throw std::logic_error(what); }

// Bit i moves to bit 31 - i, so 0x00000001 becomes 0x80000000.
uint32_t Reverse(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; i++) r |= ((v >> i) & 1) << (31 - i);
    return r;
}

// Codes other than 0, 1 and 2 pass a through and ignore b.
bool Combine(int64_t op, bool a, bool b) {
    switch (op) {
    case 0: return a && b;
    case 1: return a || b;
    case 2: return a != b;
    default: return a;
    }
}

// The code acts as a set of accepted outcomes: 1 is less, 2 is equal, 4 is greater. So 3 accepts
// less or equal, and 5 accepts less or greater, which is not equal. Signedness changes only the
// two order tests.
bool IntCompare(int64_t comparison, uint32_t a, uint32_t b, bool isSigned) {
    auto sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    bool lt = isSigned ? sa < sb : a < b;
    bool gt = isSigned ? sa > sb : a > b;
    switch (comparison) {
    case 0: return false;
    case 1: return lt;
    case 2: return a == b;
    case 3: return lt || a == b;
    case 4: return gt;
    case 5: return a != b;
    case 6: return gt || a == b;
    default: return true;
    }
}

// Continues a comparison of wider values whose lower words were subtracted with the flags
// written: Z says they were equal, C that there was no borrow.
bool IntCompareExtended(int64_t comparison, uint32_t a, uint32_t b, bool isSigned, bool z, bool c) {
    auto sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    bool lt = isSigned ? sa < sb : a < b;
    bool gt = isSigned ? sa > sb : a > b;
    bool eq = a == b;
    switch (comparison) {
    case 0: return false;
    // When the upper words are equal the lower words decide. Comparing 0x1_00000000 with
    // 0x1_00000001, the lower subtraction 0 - 1 borrows and leaves C clear, so the whole value is
    // less.
    case 1: return lt || (eq && !c);
    case 2: return eq && z;
    case 3: return lt || (eq && (z || !c));
    // C is also set when the lower words are equal, so Z must be clear as well for a strict
    // greater.
    case 4: return gt || (eq && !z && c);
    case 5: return !eq || !z;
    case 6: return gt || (eq && c);
    default: return true;
    }
}

// A condition-code test of the four flags.
bool Condition(int64_t test, bool n, bool z, bool c, bool v) {
    switch (test) {
    case 0: return false;
    case 1: return (n && !z) != v;
    case 2: return !n && z;
    case 3: return n != (z || v);
    case 4: return !((n != v) || z);
    case 5: return !z;
    case 6: return n == v;
    case 7: return !(n && z);
    case 8: return n && z;
    case 9: return n != v;
    case 10: return z;
    case 11: return (n != v) || z;
    case 12: return !n != (v || z);
    case 13: return n || !z;
    case 14: return (!n || z) != v;
    case 15: return true;
    case 16: return !v;
    case 17: return !c;
    case 18: return !n;
    case 19: return z || !c;
    case 20: return c && !z;
    case 21: return n;
    case 22: return c;
    case 23: return v;
    case 30: return n || z;
    case 31: return !(n || z);
    // Codes 24 to 29 have no case above and end here, as does any code past 31.
    default: Fail("condition test " + std::to_string(test));
    }
}

// Length 32 needs its own case because shifting a 32-bit value by 32 is undefined in C++.
uint32_t FieldMask(uint32_t length) { return length >= 32 ? 0xFFFFFFFFu : (1u << length) - 1; }

// The descriptor holds the position in bits 0 to 7 and the length in bits 8 to 15. With value
// 0xFA0 and descriptor 0x0804, 8 bits from bit 4 give 0xFA, or 0xFFFFFFFA when signed.
uint32_t Extract(uint32_t value, uint32_t descriptor, bool isSigned) {
    uint32_t position = descriptor & 0xFF, length = (descriptor >> 8) & 0xFF;
    if (length == 0 || position >= 32) return 0;
    // A field that runs past bit 31 is cut short there, so a signed field then takes its sign from
    // bit 31 of the value.
    length = std::min(length, 32 - position);
    uint32_t field = (value >> position) & FieldMask(length);
    if (isSigned && length < 32 && (field >> (length - 1)) & 1) field |= ~FieldMask(length);
    return field;
}

// Takes the same descriptor layout as Extract; an empty field or one starting past bit 31 leaves
// the base unchanged. Inserting 0x12 into 0xFFFFFFFF with descriptor 0x0804 gives mask 0xFF0 and
// result 0xFFFFF12F.
uint32_t Insert(uint32_t base, uint32_t insert, uint32_t descriptor) {
    uint32_t position = descriptor & 0xFF, length = (descriptor >> 8) & 0xFF;
    if (length == 0 || position >= 32) return base;
    length = std::min(length, 32 - position);
    uint32_t mask = FieldMask(length) << position;
    return (base & ~mask) | ((insert << position) & mask);
}

// The index of the highest set bit, or 0xFFFFFFFF for none; signed, of the highest bit that
// differs from the sign.
uint32_t FindLeadingOne(uint32_t value, bool isSigned) {
    // Complementing a negative value turns its highest zero bit into the highest set bit. For -1
    // nothing is left, so the result is 0xFFFFFFFF, the same as for zero.
    if (isSigned && static_cast<int32_t>(value) < 0) value = ~value;
    return value == 0 ? 0xFFFFFFFFu : 31 - static_cast<uint32_t>(std::countl_zero(value));
}

// The chosen half always lands in the low 16 bits, extended by sign or by zero: the high half of
// 0x80010000 is 0xFFFF8001 signed and 0x00008001 unsigned.
uint32_t Half(uint32_t value, bool high, bool isSigned) {
    if (high) return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value) >> 16) : value >> 16;
    return isSigned ? static_cast<uint32_t>(static_cast<int16_t>(value & 0xFFFF)) : value & 0xFFFF;
}

// Returns the new memory value; the callers keep the old one for the destination register.
// Signedness matters only to minimum and maximum, because wrapping addition and the bitwise
// operations give the same bits either way.
uint32_t AtomicResult(int64_t op, bool isSigned, uint32_t old, uint32_t value) {
    switch (op) {
    case 0: return old + value;
    case 1:
        return isSigned ? static_cast<uint32_t>(std::min(static_cast<int32_t>(old), static_cast<int32_t>(value)))
                        : std::min(old, value);
    case 2:
        return isSigned ? static_cast<uint32_t>(std::max(static_cast<int32_t>(old), static_cast<int32_t>(value)))
                        : std::max(old, value);
    case 5: return old & value;
    case 6: return old | value;
    case 7: return old ^ value;
    case 8: return value;
    default: Fail("atomic operation " + std::to_string(op));
    }
}

// Codes 0 and 1 are both one byte, and 2 and 3 both two bytes; the members of each pair differ
// only in how Narrow extends a load.
int SizeBytes(int64_t size) {
    static const int Bytes[] = {1, 1, 2, 2, 4, 8, 16};
    if (size < 0 || size > 6) Fail("memory size " + std::to_string(size));
    return Bytes[size];
}

// A loaded 8- or 16-bit value, extended as its size says.
uint32_t Narrow(int64_t size, uint32_t value) {
    switch (size) {
    case 0: return value & 0xFF;
    case 1: return static_cast<uint32_t>(static_cast<int8_t>(value & 0xFF));
    case 2: return value & 0xFFFF;
    case 3: return static_cast<uint32_t>(static_cast<int16_t>(value & 0xFFFF));
    default: return value;
    }
}

bool Is(InstForm form, std::initializer_list<InstForm> forms) {
    return std::find(forms.begin(), forms.end(), form) != forms.end();
}

} // namespace

// Each warp runs to its end before the next one starts. A later warp therefore sees what earlier
// ones wrote to memory, but never the other way round.
void MaxwellInterpreter::Run(const RandomProgram& program, std::vector<uint32_t>& out, std::vector<uint32_t>& atom) {
    MaxwellInterpreter interpreter(program, out, atom);
    for (uint32_t w = 0; w < Threads / WarpSize; w++) {
        Warp warp;
        warp.Base = w * WarpSize;
        warp.Active = warp.Alive = 0xFFFFFFFFu;
        // Execution starts at the first instruction in program order, whatever its address. An
        // empty program starts at 0, where At finds nothing and fails.
        warp.Pc = program.Insts.empty() ? 0 : program.Insts.front().Address;
        interpreter.RunWarp(warp);
    }
}

// The input is copied because the program is const, while Global hands out writable pointers to
// all three buffers.
MaxwellInterpreter::MaxwellInterpreter(const RandomProgram& program, std::vector<uint32_t>& out,
                                       std::vector<uint32_t>& atom)
    : program_(program),
      out_(out),
      atom_(atom),
      c0_(ConstantBuffer0(program)),
      in_(program.In),
      shared_(program.SharedBytes),
      threads_(Threads) {
    // Instructions lie on 8-byte boundaries, so address / 8 is the slot: address 24 goes to slot
    // 3. Slots between instructions stay NoInst, which lets At tell a gap from an instruction.
    for (size_t i = 0; i < program.Insts.size(); i++) {
        size_t slot = program.Insts[i].Address / 8;
        if (index_.size() <= slot) index_.resize(slot + 1, NoInst);
        index_[slot] = i;
    }
    // Predicate 7 is the constant true. SetPred drops writes to it, so setting it once here is
    // enough for the whole run.
    for (Thread& t : threads_) t.P[7] = true;
}

// Every fetch passes through here, so a jump to a misaligned address, into a gap or past the end
// fails at once.
const WrittenInst& MaxwellInterpreter::At(uint64_t address) const {
    size_t slot = address / 8;
    if (address % 8 != 0 || slot >= index_.size() || index_[slot] == NoInst) {
        Fail("no instruction at 0x" + std::to_string(address));
    }
    return program_.Insts[index_[slot]];
}

// Follows the order of the instruction list and not address + 8, so gaps are stepped over. The
// address must be one that At has accepted, because the index is read here without a check.
uint64_t MaxwellInterpreter::Next(uint64_t address) const {
    // Past the last instruction: At() fails if execution gets there.
    size_t i = index_[address / 8] + 1;
    return i < program_.Insts.size() ? program_.Insts[i].Address : ~uint64_t{0};
}

// Takes lanes out of the running set until the nearest token of the given kind is popped. Tokens
// above it lose these lanes, or the lanes would resume inside the region they are leaving. The
// matching token keeps its mask: it was pushed with the lanes active then, and they come back
// together at its address.
void MaxwellInterpreter::Park(Warp& warp, Token kind, uint32_t mask) {
    for (auto it = warp.Stack.rbegin(); it != warp.Stack.rend(); ++it) {
        if (it->Kind == kind) {
            warp.Active &= ~mask;
            return;
        }
        it->Mask &= ~mask;
    }
    Fail("a pop without its token");
}

// Called when no lane is active. It pops tokens until one still has living lanes and resumes those
// at the address of the token; false means the stack is empty and the warp has finished.
bool MaxwellInterpreter::Unwind(Warp& warp) {
    while (!warp.Stack.empty()) {
        Entry e = warp.Stack.back();
        warp.Stack.pop_back();
        uint32_t mask = e.Mask & warp.Alive;
        // A mask becomes empty when all its lanes have exited or were parked on a token deeper in
        // the stack.
        if (mask == 0) continue;
        warp.Active = mask;
        warp.Pc = e.Pc;
        return true;
    }
    return false;
}

void MaxwellInterpreter::RunWarp(Warp& warp) {
    for (size_t steps = 0;; steps++) {
        if (steps > StepLimit) Fail("the warp does not end");
        // This must come before the fetch, since Pc means nothing while no lane is active; Unwind
        // sets both Active and Pc.
        if (warp.Active == 0 && !Unwind(warp)) return;
        const WrittenInst& inst = At(warp.Pc);
        // Holds the active lanes whose instruction predicate passes. Without a predicate field,
        // predicate 7 is read, so every active lane takes part.
        uint32_t guard = 0;
        for (uint32_t lane = 0; lane < WarpSize; lane++) {
            if ((warp.Active >> lane) & 1 &&
                Pred(threads_[warp.Base + lane], inst.Get("Pred", 7), inst.Get("PredInv") != 0)) {
                guard |= 1u << lane;
            }
        }
        uint64_t next = Next(warp.Pc);
        switch (inst.Form) {
        case InstForm::Bra:
            // A branch also tests the condition flags.
            for (uint32_t lane = 0; lane < WarpSize; lane++) {
                const Thread& t = threads_[warp.Base + lane];
                if (!Condition(inst.Get("Ccc", 15), t.N, t.Z, t.C, t.V)) guard &= ~(1u << lane);
            }
            // Active is not zero here, so this first test cannot mistake an untaken branch for a
            // branch taken by all lanes.
            if (guard == warp.Active) {
                warp.Pc = inst.Target;
            } else if (guard == 0) {
                warp.Pc = next;
            } else {
                // The taken side runs first and the rest wait at the next instruction. With Active
                // 0xF and guard 0x3, the token holds mask 0xC and lanes 0 and 1 go on at the
                // target.
                warp.Stack.push_back({Token::Divergence, warp.Active & ~guard, next});
                warp.Active = guard;
                warp.Pc = inst.Target;
            }
            continue;
        case InstForm::Brx: {
            // Threads with one target go together; the others wait on divergence tokens.
            std::map<uint64_t, uint32_t> groups;
            for (uint32_t lane = 0; lane < WarpSize; lane++) {
                if ((guard >> lane) & 1)
                    groups[inst.Target + Reg(threads_[warp.Base + lane], inst, "Ra")] |= 1u << lane;
            }
            // Lanes that fall through are pushed before the target groups, so of all the groups
            // split here theirs is popped last.
            if (warp.Active & ~guard) warp.Stack.push_back({Token::Divergence, warp.Active & ~guard, next});
            // No lane jumps, so the token just pushed holds every active lane. Clearing Active
            // makes the next turn of the loop pop it and continue after the branch.
            if (groups.empty()) {
                warp.Active = 0;
                continue;
            }
            // The map is sorted by address: the lowest target runs now and the highest is popped
            // first. If lanes 0 and 1 go to 0x100 and lanes 2 and 3 to 0x140, mask 0x3 runs at
            // 0x100 while mask 0xC waits.
            for (auto it = std::next(groups.begin()); it != groups.end(); ++it) {
                warp.Stack.push_back({Token::Divergence, it->second, it->first});
            }
            warp.Active = groups.begin()->second;
            warp.Pc = groups.begin()->first;
            continue;
        }
        case InstForm::Ssy:
        case InstForm::Pbk:
        case InstForm::Pcnt: {
            Token kind = inst.Form == InstForm::Ssy   ? Token::Ssy
                         : inst.Form == InstForm::Pbk ? Token::Pbk
                                                      : Token::Pcnt;
            // The token records all active lanes, whatever the instruction predicate says, and the
            // address where they meet again once Sync, Brk or Cont has parked them.
            warp.Stack.push_back({kind, warp.Active, inst.Target});
            warp.Pc = next;
            continue;
        }
        case InstForm::Cal:
            // The token keeps the return address, so lanes that reach Ret wait on it until the
            // whole call has drained.
            warp.Stack.push_back({Token::Call, warp.Active, next});
            warp.Pc = inst.Target;
            continue;
        case InstForm::Sync:
        case InstForm::Brk:
        case InstForm::Cont:
        case InstForm::Ret: {
            Token kind = inst.Form == InstForm::Sync   ? Token::Ssy
                         : inst.Form == InstForm::Brk  ? Token::Pbk
                         : inst.Form == InstForm::Cont ? Token::Pcnt
                                                       : Token::Call;
            // Skipped when no lane pops, since Park fails if the token is not there. Lanes that
            // were not parked go on at the next instruction; if none are left, Unwind replaces Pc.
            if (guard != 0) Park(warp, kind, guard);
            warp.Pc = next;
            continue;
        }
        case InstForm::Exit:
            warp.Alive &= ~guard;
            warp.Active &= ~guard;
            // Exited lanes are also taken out of the waiting tokens, so none of them can be
            // resumed later.
            for (Entry& e : warp.Stack) e.Mask &= ~guard;
            warp.Pc = next;
            continue;
        default: break;
        }
        // Lanes run in ascending order, each finishing the instruction before the next starts.
        // Atomics on one word are thus serialized: if every lane adds 1 to a word holding 0, lane
        // 0 gets back 0 and lane 1 gets 1.
        for (uint32_t lane = 0; lane < WarpSize; lane++) {
            if ((guard >> lane) & 1) Execute(inst, threads_[warp.Base + lane], warp.Base + lane);
        }
        warp.Pc = next;
    }
}

// Register 255 reads as zero, and so does an operand field the instruction lacks, which lets
// Execute read Ra and Rc for every form.
uint32_t MaxwellInterpreter::Reg(const Thread& t, const WrittenInst& inst, const char* field) const {
    int64_t index = inst.Get(field, 255);
    if (index < 0 || index > 255) Fail("register " + std::to_string(index));
    return index == 255 ? 0 : t.R[static_cast<size_t>(index)];
}

// A write to register 255 is dropped, the counterpart of reading it as zero.
void MaxwellInterpreter::SetReg(Thread& t, int64_t index, uint32_t value) const {
    if (index < 0 || index > 255) Fail("register " + std::to_string(index));
    if (index != 255) t.R[static_cast<size_t>(index)] = value;
}

bool MaxwellInterpreter::Pred(const Thread& t, int64_t index, bool invert) const {
    if (index < 0 || index > 7) Fail("predicate " + std::to_string(index));
    return t.P[static_cast<size_t>(index)] != invert;
}

// Writes to predicate 7 are dropped, which keeps it true and makes 7 a usable "no destination"
// default.
void MaxwellInterpreter::SetPred(Thread& t, int64_t index, bool value) const {
    if (index < 0 || index > 7) Fail("predicate " + std::to_string(index));
    if (index != 7) t.P[static_cast<size_t>(index)] = value;
}

uint32_t MaxwellInterpreter::Constant(int64_t slot, int64_t word) const {
    const std::vector<uint32_t>* words = slot == 0              ? &c0_
                                         : slot == 1            ? &program_.C1
                                         : slot == ConstantSlot ? &program_.Constants
                                                                : nullptr;
    if (words == nullptr || word < 0 || static_cast<size_t>(word) >= words->size()) {
        // A word index below 16384 reads as zero when it lies past the stored words or the slot is
        // unknown; negative or larger indices fail.
        if (word >= 0 && word < 16384) return 0; // the rest of a 64 KiB buffer
        Fail("constant buffer word " + std::to_string(word));
    }
    return (*words)[static_cast<size_t>(word)];
}

// The B operand of the register, immediate and constant-buffer forms.
uint32_t MaxwellInterpreter::OperandB(const Thread& t, const WrittenInst& inst) const {
    // The fields present choose the operand, with a register first. The Rc forms rely on this to
    // get their constant-buffer word here while Execute reads the register separately.
    if (inst.Fields.count("Rb")) return Reg(t, inst, "Rb");
    if (inst.Fields.count("Imm20")) return static_cast<uint32_t>(inst.Get("Imm20"));
    if (inst.Fields.count("Imm32")) return static_cast<uint32_t>(inst.Get("Imm32"));
    if (inst.Fields.count("CbufSlot")) return Constant(inst.Get("CbufSlot"), inst.Get("CbufOffset"));
    Fail("no operand B in " + Common::ToString(inst.Form));
}

// Returns the word that contains the address, so a caller with an access under 4 bytes must shift
// within it: offset 6 in a buffer gives word 1 and a shift of 16. Wider accesses need only 4-byte
// alignment, unlike in Shared and Local.
uint32_t* MaxwellInterpreter::Global(uint64_t address, int bytes) {
    std::vector<uint32_t>* buffers[] = {&in_, &out_, &atom_};
    const uint32_t words[] = {InWord, OutWord, AtomWord};
    for (int i = 0; i < 3; i++) {
        uint64_t base = BufferAddress(words[i]);
        if (address >= base && address + bytes <= base + buffers[i]->size() * 4 && address % std::min(bytes, 4) == 0) {
            return buffers[i]->data() + (address - base) / 4;
        }
    }
    Fail("global access at " + std::to_string(address));
}

// Alignment is to the full access size, so a 16-byte access must start on a multiple of 16.
uint8_t* MaxwellInterpreter::Shared(uint64_t address, int bytes) {
    if (address + bytes > shared_.size() || address % bytes != 0) Fail("shared access at " + std::to_string(address));
    return shared_.data() + address;
}

uint8_t* MaxwellInterpreter::Local(Thread& t, uint64_t address, int bytes) {
    if (address + bytes > t.Local.size() || address % bytes != 0) Fail("local access at " + std::to_string(address));
    return t.Local.data() + address;
}

void MaxwellInterpreter::Memory(const WrittenInst& inst, Thread& t) {
    int64_t size = inst.Get("Size");
    int64_t rd = inst.Get("Rd");
    switch (inst.Form) {
    case InstForm::Ldc: {
        uint32_t address = Reg(t, inst, "Ra") + static_cast<uint32_t>(inst.Get("Offset"));
        int64_t slot = inst.Get("Slot");
        // Small loads shift the wanted bytes down and let Narrow drop the rest: two bytes at
        // address 6 are word 1 shifted right by 16. Larger sizes fill Rd and the register after
        // it.
        if (size <= 4) {
            SetReg(t, rd, Narrow(size, Constant(slot, address / 4) >> (address % 4 * 8)));
        } else {
            SetReg(t, rd, Constant(slot, address / 4));
            SetReg(t, rd + 1, Constant(slot, address / 4 + 1));
        }
        return;
    }
    case InstForm::Ldg:
    case InstForm::Stg: {
        uint64_t address =
            (uint64_t{Reg(t, inst, "Ra")} | uint64_t{t.R[static_cast<size_t>(inst.Get("Ra") + 1)]} << 32) +
            static_cast<uint64_t>(inst.Get("Offset"));
        int bytes = SizeBytes(size);
        uint32_t* words = Global(address, bytes);
        uint32_t shift = address % 4 * 8;
        bool load = inst.Form == InstForm::Ldg;
        if (bytes < 4) {
            // A store under 4 bytes rewrites the whole word, so the mask must keep the
            // neighbouring bytes. For two bytes at address % 4 == 2 the shift is 16 and the mask
            // 0xFFFF0000.
            uint32_t mask = (bytes == 1 ? 0xFFu : 0xFFFFu) << shift;
            if (load)
                SetReg(t, rd, Narrow(size, *words >> shift));
            else
                *words = (*words & ~mask) | ((Reg(t, inst, "Rd") << shift) & mask);
            return;
        }
        // Consecutive words pair with consecutive registers from Rd. A store from register 255
        // writes zero to each word, and must not count on to registers past it.
        for (int i = 0; i < bytes / 4; i++) {
            if (load)
                SetReg(t, rd + i, words[i]);
            else
                words[i] = rd == 255 ? 0 : t.R[static_cast<size_t>(rd + i)];
        }
        return;
    }
    case InstForm::Lds:
    case InstForm::Sts:
    case InstForm::Ldl:
    case InstForm::Stl: {
        uint64_t address = uint64_t{Reg(t, inst, "Ra")} + static_cast<uint64_t>(inst.Get("Offset"));
        int bytes = SizeBytes(size);
        bool local = inst.Form == InstForm::Ldl || inst.Form == InstForm::Stl;
        uint8_t* memory = local ? Local(t, address, bytes) : Shared(address, bytes);
        if (inst.Form == InstForm::Sts || inst.Form == InstForm::Stl) {
            // One pass covers 1, 2 and 4 bytes, with the copy limited to the access size; 8 and 16
            // bytes take two and four passes.
            for (int i = 0; i < std::max(bytes / 4, 1); i++) {
                uint32_t value = rd == 255 ? 0 : t.R[static_cast<size_t>(rd + i)];
                std::memcpy(memory + 4 * i, &value, std::min(bytes, 4));
            }
            return;
        }
        for (int i = 0; i < std::max(bytes / 4, 1); i++) {
            // A small copy fills only part of the word, so the rest must start as zero before
            // Narrow extends it.
            uint32_t value = 0;
            std::memcpy(&value, memory + 4 * i, std::min(bytes, 4));
            SetReg(t, rd + i, Narrow(size, value));
        }
        return;
    }
    case InstForm::Atoms: {
        // The offset counts words and the low two bits of Ra are dropped: Ra 10 with offset 3 is
        // word 2 + 3 = 5, byte address 20.
        uint64_t word = (Reg(t, inst, "Ra") >> 2) + static_cast<uint64_t>(inst.Get("Offset"));
        uint8_t* memory = Shared(word * 4, 4);
        uint32_t old = 0;
        std::memcpy(&old, memory, 4);
        uint32_t value = AtomicResult(inst.Get("Op"), inst.Get("Size") == 1, old, Reg(t, inst, "Rb"));
        std::memcpy(memory, &value, 4);
        SetReg(t, rd, old);
        return;
    }
    case InstForm::Atom:
    case InstForm::Red: {
        // Red updates memory as Atom does, but takes its operand from Rb2 and returns nothing, so
        // Rd stays untouched.
        bool red = inst.Form == InstForm::Red;
        uint64_t address =
            (uint64_t{Reg(t, inst, "Ra")} | uint64_t{t.R[static_cast<size_t>(inst.Get("Ra") + 1)]} << 32) +
            static_cast<uint64_t>(inst.Get("Offset"));
        uint32_t* word = Global(address, 4);
        uint32_t old = *word;
        int64_t op = inst.Get("Op");
        bool isSigned = inst.Get("Size") == 1;
        *word = AtomicResult(op, isSigned, old, red ? Reg(t, inst, "Rb2") : Reg(t, inst, "Rb"));
        if (!red) SetReg(t, rd, old);
        return;
    }
    default: Fail("not a memory form: " + Common::ToString(inst.Form));
    }
}

// Each block tests for a family of forms, computes and returns, so a form is handled by the first
// block that lists it.
void MaxwellInterpreter::Execute(const WrittenInst& inst, Thread& t, uint32_t tid) {
    InstForm form = inst.Form;
    auto flag = [&](const char* name) { return inst.Get(name) != 0; };
    int64_t rd = inst.Get("Rd");
    // Ra and Rc are read before anything is written, so an instruction may name the same register
    // as source and destination.
    uint32_t a = Reg(t, inst, "Ra");
    uint32_t c = Reg(t, inst, "Rc");
    auto source = [&] { return Pred(t, inst.Get("SrcPred", 7), flag("SrcPredInv")); };
    // C is the carry out of bit 31, and V is set when both operands differ in sign from the
    // result: 0x7FFFFFFF + 1 sets V and N but not C. In an extended step Z survives only if it was
    // already set, so at the end it covers all words of a wide value.
    auto writeFlags = [&](uint32_t r, uint32_t first, uint32_t second, uint64_t sum, bool extended) {
        t.C = (sum >> 32) != 0;
        t.V = (((first ^ r) & (second ^ r)) >> 31) != 0;
        t.N = (r >> 31) != 0;
        t.Z = extended ? t.Z && r == 0 : r == 0;
    };

    if (Is(form, {InstForm::IaddR, InstForm::IaddI, InstForm::IaddC, InstForm::Iadd32i})) {
        int64_t avg = inst.Get("AvgMode");
        uint32_t first = a, second = OperandB(t, inst);
        bool negate = avg == 1 || avg == 2;
        // Mode 1 computes A - B and mode 2 computes B - A. Swapping first lets one complement
        // serve both.
        if (avg == 2) std::swap(first, second);
        if (negate) second = ~second;
        bool extended = flag("X");
        // Subtraction adds the complement plus one: 5 - 3 is 5 + 0xFFFFFFFC + 1 = 0x1_00000002,
        // result 2 with C set for no borrow. In an extended step the C of the lower word takes the
        // place of that one, so it must be read before writeFlags replaces it.
        uint64_t sum = uint64_t{first} + second + (extended ? (t.C ? 1 : 0) : (negate ? 1 : 0));
        uint32_t r = static_cast<uint32_t>(sum);
        if (flag("WriteCC")) writeFlags(r, first, second, sum, extended);
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::Iadd3R, InstForm::Iadd3I, InstForm::Iadd3C})) {
        uint32_t terms[3] = {a, OperandB(t, inst), c};
        const std::string_view halves[3] = {"PartA", "PartB", "PartC"};
        const char* negations[3] = {"NegA", "NegB", "NegC"};
        for (int i = 0; i < 3; i++) {
            // Only the register form can pick halves. The half is taken before the negation, so
            // the high half of 0x00010002 is 1 and becomes 0xFFFFFFFF when negated.
            int64_t half = form == InstForm::Iadd3R ? inst.Get(halves[i]) : 0;
            if (half == 1) terms[i] &= 0xFFFF;
            if (half == 2) terms[i] >>= 16;
            if (flag(negations[i])) terms[i] = 0u - terms[i];
        }
        uint32_t r = terms[0] + terms[1];
        int64_t lrs = form == InstForm::Iadd3R ? inst.Get("Lrs") : 0;
        // The shift applies to the sum of the first two terms, before the third is added.
        if (lrs == 1) r >>= 16;
        if (lrs == 2) r <<= 16;
        return SetReg(t, rd, r + terms[2]);
    }
    if (Is(form, {InstForm::IscaddR, InstForm::IscaddI, InstForm::IscaddC, InstForm::Iscadd32i})) {
        bool wide = form == InstForm::Iscadd32i;
        uint32_t shifted = a << inst.Get("Shift");
        uint32_t b = OperandB(t, inst);
        int64_t avg = wide ? 0 : inst.Get("AvgMode");
        // A is negated after its shift. The flags are computed from the operands as negated here.
        if (avg == 2) shifted = 0u - shifted;
        if (avg == 1) b = 0u - b;
        uint64_t sum = uint64_t{shifted} + b;
        uint32_t r = static_cast<uint32_t>(sum);
        if (flag("WriteCC")) writeFlags(r, shifted, b, sum, false);
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::ImadR, InstForm::ImadI, InstForm::ImadC, InstForm::ImadRc, InstForm::Imad32i,
                  InstForm::ImulR, InstForm::ImulI, InstForm::ImulC, InstForm::Imul32i})) {
        bool multiplyOnly = Is(form, {InstForm::ImulR, InstForm::ImulI, InstForm::ImulC, InstForm::Imul32i});
        uint32_t b = form == InstForm::ImadRc ? c : OperandB(t, inst);
        // ImadRc multiplies by Rc and adds the constant, the reverse of the other forms. Imad32i
        // adds the old value of Rd, which must be read before the result is written.
        uint32_t addend = multiplyOnly                ? 0
                          : form == InstForm::ImadRc  ? OperandB(t, inst)
                          : form == InstForm::Imad32i ? Reg(t, inst, "Rd")
                                                      : c;
        int64_t avg = multiplyOnly ? 0 : inst.Get("AvgMode");
        if (avg == 2) b = 0u - b;
        if (avg == 1) addend = 0u - addend;
        uint32_t product = a * b;
        if (flag("Hilo")) {
            // The operands may differ in signedness, and 128 bits hold any such product exactly.
            // With A = 0xFFFFFFFF and B = 2, the high word is 0xFFFFFFFF when A is signed (-2) and
            // 1 when it is not (0x1_FFFFFFFE).
            __int128 x = flag("ASigned") ? static_cast<__int128>(static_cast<int32_t>(a)) : static_cast<__int128>(a);
            __int128 y = flag("BSigned") ? static_cast<__int128>(static_cast<int32_t>(b)) : static_cast<__int128>(b);
            product = static_cast<uint32_t>(static_cast<uint64_t>(x * y) >> 32);
        }
        return SetReg(t, rd, product + addend);
    }
    if (Is(form, {InstForm::LeaR, InstForm::LeaI, InstForm::LeaC})) {
        uint32_t shifted = a << inst.Get("Shift");
        return SetReg(t, rd, (flag("NegA") ? 0u - shifted : shifted) + OperandB(t, inst));
    }
    if (Is(form, {InstForm::LeaHiR, InstForm::LeaHiC})) {
        // The high word of the 64-bit value C:A shifted left, negated when asked, plus B.
        int64_t n = inst.Get("Shift");
        uint64_t wide = (uint64_t{c} << 32 | a) << n;
        // Negating all 64 bits carries the borrow of the low word into the high one: the value 1
        // has high word 0, but negated it has 0xFFFFFFFF.
        if (flag("NegA")) wide = 0 - wide;
        return SetReg(t, rd, static_cast<uint32_t>(wide >> 32) + OperandB(t, inst));
    }
    if (Is(form, {InstForm::XmadR, InstForm::XmadI, InstForm::XmadC, InstForm::XmadRc})) {
        uint32_t b = form == InstForm::XmadI    ? static_cast<uint32_t>(inst.Get("Imm16"))
                     : form == InstForm::XmadRc ? c
                                                : OperandB(t, inst);
        // In this form B comes from register Rc and the addend from the constant buffer. B must be
        // taken first, because c is overwritten here.
        if (form == InstForm::XmadRc) c = OperandB(t, inst);
        uint32_t x = Half(a, flag("HiloA"), flag("ASigned"));
        uint32_t y = Half(b, form != InstForm::XmadI && flag("HiloB"), flag("BSigned"));
        uint32_t product = x * y;
        if (flag("Psl")) product <<= 16;
        int64_t mode = inst.Get("Cop");
        uint32_t addend = c;
        switch (mode) {
        case 1: addend = c & 0xFFFF; break;
        case 2: addend = c >> 16; break;
        // Bit 31 of a factor is set only for a sign-extended negative half, and each such factor
        // takes 0x10000 off the addend: c = 0x50000 with factors -1 and 2 gives 0x40000.
        case 3: addend = c - ((x >> 31) << 16) - ((y >> 31) << 16); break;
        case 4: addend = c + (b << 16); break;
        default: break;
        }
        uint32_t r = product + addend;
        // Merging uses the low half of the whole B operand, not the half that was multiplied: r =
        // 0x12345678 and B = 0x9ABC give 0x9ABC5678.
        if (flag("Mrg")) r = (r & 0xFFFF) | (b << 16);
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::LopR, InstForm::LopI, InstForm::LopC, InstForm::Lop32i})) {
        uint32_t x = flag("NegA") ? ~a : a;
        uint32_t b = OperandB(t, inst);
        uint32_t y = flag("NegB") ? ~b : b;
        int64_t op = inst.Get("LogicOp");
        // Operands are complemented before the operation; codes other than 0, 1 and 2 return the
        // second operand alone.
        uint32_t r = op == 0 ? x & y : op == 1 ? x | y : op == 2 ? x ^ y : y;
        if (form != InstForm::Lop32i) {
            int64_t predOp = inst.Get("PredicateOp");
            SetPred(t, inst.Get("LPd", 7), predOp == 0 ? false : predOp == 1 ? true : predOp == 2 ? r == 0 : r != 0);
        }
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::Lop3R, InstForm::Lop3I, InstForm::Lop3C})) {
        uint32_t b = OperandB(t, inst);
        auto table = static_cast<uint32_t>(inst.Get("Lut"));
        uint32_t r = 0;
        for (int i = 0; i < 32; i++) {
            // At each bit position the bits of A, B and C form a 3-bit index into the table, A
            // highest. Table 0x80 has only entry 7 set, so it yields A & B & C.
            uint32_t index = ((a >> i) & 1) << 2 | ((b >> i) & 1) << 1 | ((c >> i) & 1);
            r |= ((table >> index) & 1) << i;
        }
        if (form == InstForm::Lop3R) {
            int64_t predOp = inst.Get("PredicateOp");
            SetPred(t, inst.Get("LPd", 7), predOp == 0 ? false : predOp == 1 ? true : predOp == 2 ? r == 0 : r != 0);
        }
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::ShlR, InstForm::ShlI, InstForm::ShlC})) {
        uint32_t amount = OperandB(t, inst);
        // With M the amount wraps, otherwise 32 or more clears the result: a shift by 33 moves by
        // 1 with M and gives 0 without.
        if (flag("M")) amount &= 31;
        return SetReg(t, rd, amount < 32 ? a << amount : 0);
    }
    if (Is(form, {InstForm::ShrR, InstForm::ShrI, InstForm::ShrC})) {
        uint32_t amount = OperandB(t, inst);
        uint32_t value = flag("Brev") ? Reverse(a) : a;
        if (flag("M")) amount &= 31;
        bool isSigned = flag("Signed");
        if (amount >= 32) amount = 32;
        // Long signed shifts stop at 31 and fill the word with the sign: 0x80000000 shifted by 40
        // gives 0xFFFFFFFF signed and 0 unsigned.
        uint32_t r = isSigned      ? static_cast<uint32_t>(static_cast<int32_t>(value) >> std::min(amount, 31u))
                     : amount < 32 ? value >> amount
                                   : 0;
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::ShfLR, InstForm::ShfRR, InstForm::ShfLI, InstForm::ShfRI})) {
        bool left = form == InstForm::ShfLR || form == InstForm::ShfLI;
        int64_t maxShift = inst.Get("MaxShift");
        uint32_t limit = maxShift >= 2 ? 64 : 32;
        uint32_t amount = form == InstForm::ShfLI || form == InstForm::ShfRI ? static_cast<uint32_t>(inst.Get("Shift"))
                                                                             : OperandB(t, inst);
        if (flag("M")) amount &= limit - 1;
        // C is the upper word and A the lower. A left shift returns the upper word of the result
        // and a right shift the lower: C = 1 and A = 0x80000000 shifted by 1 give 3 to the left
        // and 0xC0000000 to the right.
        uint64_t pair = uint64_t{c} << 32 | a;
        uint32_t r = 0;
        if (amount < limit) {
            if (left)
                r = static_cast<uint32_t>((pair << amount) >> 32);
            else if (maxShift == 3)
                r = static_cast<uint32_t>(static_cast<int64_t>(pair) >> amount);
            else
                r = static_cast<uint32_t>(pair >> amount);
        }
        return SetReg(t, rd, r);
    }
    if (Is(form, {InstForm::BfeR, InstForm::BfeI, InstForm::BfeC})) {
        uint32_t value = flag("Brev") ? Reverse(a) : a;
        return SetReg(t, rd, Extract(value, OperandB(t, inst), flag("Signed")));
    }
    if (Is(form, {InstForm::BfiR, InstForm::BfiI, InstForm::BfiC}))
        return SetReg(t, rd, Insert(c, a, OperandB(t, inst)));
    // Here the descriptor is in Rc and the base in the constant buffer, the other way round from
    // the forms above.
    if (form == InstForm::BfiRc) return SetReg(t, rd, Insert(OperandB(t, inst), a, c));
    if (Is(form, {InstForm::PopcR, InstForm::PopcI, InstForm::PopcC})) {
        uint32_t b = OperandB(t, inst);
        return SetReg(t, rd, static_cast<uint32_t>(std::popcount(flag("NegB") ? ~b : b)));
    }
    if (Is(form, {InstForm::FloR, InstForm::FloI, InstForm::FloC})) {
        uint32_t b = OperandB(t, inst);
        if (flag("NegB")) b = ~b;
        // Sh asks for the distance from bit 31 in place of the bit index: 0x00010000 gives 15 here
        // and 16 below. Zero gives 0xFFFFFFFF both ways.
        if (flag("Sh")) return SetReg(t, rd, b == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::countl_zero(b)));
        return SetReg(t, rd, FindLeadingOne(b, flag("Signed")));
    }
    if (Is(form, {InstForm::SelR, InstForm::SelI, InstForm::SelC})) {
        return SetReg(t, rd, source() ? a : OperandB(t, inst));
    }
    if (Is(form, {InstForm::ImnmxR, InstForm::ImnmxI, InstForm::ImnmxC})) {
        uint32_t b = OperandB(t, inst);
        bool isSigned = flag("Signed");
        bool less = isSigned ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
        uint32_t minimum = less ? a : b, maximum = less ? b : a;
        // The source predicate chooses between minimum and maximum, and as it defaults to true,
        // the default is minimum.
        return SetReg(t, rd, source() ? minimum : maximum);
    }
    if (Is(form, {InstForm::IsetpR, InstForm::IsetpI, InstForm::IsetpC})) {
        uint32_t b = OperandB(t, inst);
        int64_t comparison = inst.Get("Comparison");
        bool r = flag("X") ? IntCompareExtended(comparison, a, b, flag("Signed"), t.Z, t.C)
                           : IntCompare(comparison, a, b, flag("Signed"));
        bool p = source();
        int64_t op = inst.Get("BoolOp");
        SetPred(t, inst.Get("Pd", 7), Combine(op, r, p));
        // The second predicate combines the inverted comparison with the source, so it is not
        // always the opposite of the first: with AND and a false source both become false.
        SetPred(t, inst.Get("Pdn", 7), Combine(op, !r, p));
        return;
    }
    if (Is(form, {InstForm::IcmpR, InstForm::IcmpI, InstForm::IcmpC, InstForm::IcmpRc})) {
        uint32_t b = form == InstForm::IcmpRc ? c : OperandB(t, inst);
        // The tested value is compared with zero and selects A or B. IcmpRc takes B from Rc and
        // tests the constant, the reverse of the other forms.
        uint32_t tested = form == InstForm::IcmpRc ? OperandB(t, inst) : c;
        return SetReg(t, rd, IntCompare(inst.Get("Comparison"), tested, 0, flag("Signed")) ? a : b);
    }
    if (Is(form, {InstForm::IsetR, InstForm::IsetI, InstForm::IsetC})) {
        uint32_t b = OperandB(t, inst);
        int64_t comparison = inst.Get("Comparison");
        bool r = flag("X") ? IntCompareExtended(comparison, a, b, flag("Signed"), t.Z, t.C)
                           : IntCompare(comparison, a, b, flag("Signed"));
        r = Combine(inst.Get("BoolOp"), r, source());
        // BVal writes true as 0x3F800000, the bits of 1.0f, in place of all ones.
        return SetReg(t, rd, flag("BVal") ? (r ? 0x3F800000u : 0) : (r ? 0xFFFFFFFFu : 0));
    }
    if (form == InstForm::Cset || form == InstForm::Csetp) {
        bool r = Condition(inst.Get("Ccc"), t.N, t.Z, t.C, t.V);
        bool p = source();
        int64_t op = inst.Get("BoolOp");
        if (form == InstForm::Csetp) {
            SetPred(t, inst.Get("Pd", 7), Combine(op, r, p));
            SetPred(t, inst.Get("Pdn", 7), Combine(op, !r, p));
            return;
        }
        r = Combine(op, r, p);
        return SetReg(t, rd, flag("BVal") ? (r ? 0x3F800000u : 0) : (r ? 0xFFFFFFFFu : 0));
    }
    if (Is(form, {InstForm::R2pR, InstForm::R2pI, InstForm::R2pC, InstForm::P2rR, InstForm::P2rI, InstForm::P2rC})) {
        // Predicates 0 to 6, or the flags Z, N, C and V, at the bits of one byte.
        bool flags = flag("Ccpr");
        // The pointers let one loop serve predicates and flags in both directions. Only the first
        // four entries are used for flags, which count below ensures.
        bool* targets[7] = {&t.Z, &t.N, &t.C, &t.V, nullptr, nullptr, nullptr};
        if (!flags) {
            for (size_t i = 0; i < 7; i++) targets[i] = &t.P[i];
        }
        int count = flags ? 4 : 7;
        uint32_t mask = OperandB(t, inst);
        int64_t shift = inst.Get("ByteSel") * 8;
        if (Is(form, {InstForm::R2pR, InstForm::R2pI, InstForm::R2pC})) {
            for (int i = 0; i < count; i++) {
                // The mask picks which targets change. With ByteSel 1 and mask 0x05, P0 comes from
                // bit 8 of A and P2 from bit 10, and the others keep their values.
                if ((mask >> i) & 1) *targets[i] = ((a >> (shift + i)) & 1) != 0;
            }
            return;
        }
        uint32_t bits = 0;
        for (int i = 0; i < count; i++) bits |= (*targets[i] ? 1u : 0u) << (shift + i);
        uint32_t selected = (mask & 0xFF) << shift;
        // Bits of A outside the selected ones are kept. A selected bit with no predicate or flag
        // behind it, such as bit 7 of the byte, becomes zero.
        return SetReg(t, rd, (a & ~selected) | (bits & selected));
    }
    if (form == InstForm::Pset) {
        bool p1 = Pred(t, inst.Get("Src0Pred", 7), inst.Get("Src0PredInv") != 0);
        bool p2 = Pred(t, inst.Get("Src1Pred", 7), flag("Src1PredInv"));
        bool r = Combine(inst.Get("BoolOp"), Combine(inst.Get("BoolOpAB"), p1, p2), source());
        return SetReg(t, rd, flag("BVal") ? (r ? 0x3F800000u : 0) : (r ? 0xFFFFFFFFu : 0));
    }
    if (form == InstForm::Psetp) {
        bool p1 = Pred(t, inst.Get("Src0Pred", 7), inst.Get("Src0PredInv") != 0);
        bool p2 = Pred(t, inst.Get("Src1Pred", 7), flag("Src1PredInv"));
        bool r = Combine(inst.Get("BoolOpAB"), p1, p2);
        // All three sources are read before either destination is written, so Pd may name one of
        // them. The second result inverts only the combination of the first two.
        bool p3 = source();
        int64_t op = inst.Get("BoolOp");
        SetPred(t, inst.Get("Pd", 7), Combine(op, r, p3));
        SetPred(t, inst.Get("Pdn", 7), Combine(op, !r, p3));
        return;
    }
    if (Is(form, {InstForm::MovR, InstForm::MovI, InstForm::MovC, InstForm::Mov32i})) {
        return SetReg(t, rd, OperandB(t, inst));
    }
    // Only register 0x21 has a value here, the thread index counted across all warps; the others
    // read as zero.
    if (form == InstForm::S2r) return SetReg(t, rd, inst.Get("SReg") == 0x21 ? tid : 0);
    // Whatever no block above took must be a memory form; Memory fails on anything else, so an
    // unsupported form is not silently skipped.
    Memory(inst, t);
}

} // namespace Ferrow::Tests::Differential
