/*
 * Builds compute shader test cases: a program, the memory it starts from and a C++ model of the
 * memory it must leave. Most programs are assembled here one instruction at a time. GlobalIndex,
 * which most of them run first, gives each thread its own index, and the programs use it to
 * address their input and output words through buffer addresses kept in constant buffer 0. A
 * case's Reference then computes the same words on the host, and Canonical, where set, removes
 * differences that come only from thread order. The functions at the end turn a case into the
 * constant and support buffer contents its program expects, and gather all cases in one list. An
 * instruction sequence and its Reference describe the same arithmetic twice, so a change to one
 * needs the matching change to the other.
 */
#include "ComputeCase.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "ExampleShaders.h"
#include "Graphics.Shader/Decoders/AtomOp.h"
#include "Graphics.Shader/Decoders/AtomSize.h"
#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/Decoders/BarOp.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/HalfSelect.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/Lrs.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/MaxShift.h"
#include "Graphics.Shader/Decoders/PredicateOp.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Decoders/ShflMode.h"
#include "Graphics.Shader/Decoders/VoteMode.h"
#include "Graphics.Shader/Decoders/XmadCop.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/VulkanCompute.h"

namespace BremXlateTests {

namespace {

using Ferrow::Graphics::Shader::Decoders::AtomOp;
using Ferrow::Graphics::Shader::Decoders::AtomSize;
using Ferrow::Graphics::Shader::Decoders::AvgMode;
using Ferrow::Graphics::Shader::Decoders::BarOp;
using Ferrow::Graphics::Shader::Decoders::BoolOp;
using Ferrow::Graphics::Shader::Decoders::Ccc;
using Ferrow::Graphics::Shader::Decoders::HalfSelect;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::LogicOp;
using Ferrow::Graphics::Shader::Decoders::Lrs;
using Ferrow::Graphics::Shader::Decoders::LsSize2;
using Ferrow::Graphics::Shader::Decoders::MaxShift;
using Ferrow::Graphics::Shader::Decoders::PredicateOp;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Ferrow::Graphics::Shader::Decoders::ShflMode;
using Ferrow::Graphics::Shader::Decoders::VoteMode;
using Ferrow::Graphics::Shader::Decoders::XmadCop;
using Maxwell::Assembler::MaxwellAssembler;

// These two numbers select the X components of the thread index and the workgroup index. Spill
// also reads the number after SrCtaIdX for the workgroup's Y component.
constexpr int SrTidX = 0x21;
constexpr int SrCtaIdX = 0x25;

// More buffers of the warp cases, after those of ComputeCase.h.
constexpr uint32_t FloatXWord = 0x5C;
// Four words lie between the two buffers because a buffer's entry in constant buffer 0 takes three
// words: low address, high address and size in bytes. A closer spacing would make the entries
// overwrite each other.
constexpr uint32_t FloatYWord = 0x60;

// GlobalIndex shifts the workgroup index by 4, which is a multiplication by this value. A case
// that runs GlobalIndex with another local size would give two threads the same index or leave
// gaps.
constexpr uint32_t Local = 16;
// Output buffers start out filled with this value, so a word the program fails to write differs
// from the expected result. Some references also rely on it: Nested expects it from threads that
// exit early, and Misc expects it around its narrow stores.
constexpr uint32_t Sentinel = 0xDEADBEEF;

} // namespace

namespace Code {

// Every case starts with R2 = the global thread index (R0 thread, R1 workgroup) and R3 = R2 * 4.
void GlobalIndex(MaxwellAssembler& a) {
    // R0 to R3 keep their values in the cases that call this, since later code reads the local
    // index from R0, the global index from R2 and the byte offset of a one-word element from R3.
    // For thread 5 of workgroup 2, R2 is 2 * 16 + 5 = 37 and R3 is 148.
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", SrTidX}});
    a.Emit(InstForm::S2r, {{"Rd", 1}, {"SReg", SrCtaIdX}});
    a.Emit(InstForm::IscaddR, {{"Rd", 2}, {"Ra", 1}, {"Rb", 0}, {"Shift", 4}}); // ctaid * 16 + tid
    a.Emit(InstForm::ShlI, {{"Rd", 3}, {"Ra", 2}, {"Imm20", 2}});
}

// rd:rd+1 = the 64-bit address of a global buffer plus the byte offset in `offset`.
void Address(MaxwellAssembler& a, int rd, int offset, uint32_t cbWord) {
    // The low halves are added first and leave their carry in the condition code, which the second
    // add takes in through X. An instruction that writes the condition code between the two would
    // corrupt the high half. The offset register may be rd + 1, as in Spill, because it is read
    // before the second add overwrites it, but it must not be needed afterwards in that case.
    a.Emit(InstForm::IaddC, {{"Rd", rd}, {"Ra", offset}, {"CbufSlot", 0}, {"CbufOffset", cbWord}, {"WriteCC", true}});
    a.Emit(InstForm::IaddC, {{"Rd", rd + 1}, {"Ra", RZ}, {"CbufSlot", 0}, {"CbufOffset", cbWord + 1}, {"X", true}});
}

// E makes the address a 64-bit one held in the register pair address:address + 1, so callers name
// only the low register. Sizes above 32 bits fill consecutive registers from rd on: B64 fills two
// and B128 four.
void Ldg(MaxwellAssembler& a, int rd, int address, int offset, LsSize2 size) {
    a.Emit(InstForm::Ldg, {{"Rd", rd}, {"Ra", address}, {"Offset", offset}, {"Size", size}, {"E", true}});
}

// The field called Rd holds the source here, not a destination. As with the load, a B128 store
// takes four consecutive registers starting at value, and several cases choose their result
// registers so that one store writes them all.
void Stg(MaxwellAssembler& a, int value, int address, int offset, LsSize2 size) {
    a.Emit(InstForm::Stg, {{"Rd", value}, {"Ra", address}, {"Offset", offset}, {"Size", size}, {"E", true}});
}

// R6 = in[gid] and R7 = in2[gid], through R4:R5.
void LoadInputs(MaxwellAssembler& a) {
    // Needs R3 from GlobalIndex. The pair R4:R5 is used for both addresses in turn, so after this
    // call it holds the address of the second input and is free for the caller to reuse.
    Address(a, 4, 3, InWord);
    Ldg(a, 6, 4);
    Address(a, 4, 3, In2Word);
    Ldg(a, 7, 4);
}

// Each step of the constant buffer word moves the address by 1 MiB, so buffers at different words
// get different regions as long as they stay smaller than the gap between them. Word 0x5C, for
// example, gives 0x7'45C0'0000. The high half is not zero, so a program that drops it addresses
// the wrong memory.
uint64_t AddressOf(uint32_t cbWord) { return 0x0000'0007'4000'0000ull + uint64_t{cbWord} * 0x10'0000; }

// Derives the address from the same word that the program reads it from, which keeps the two in
// step. A case may still move the address afterwards, as Spill does, because the constant buffer
// is filled from the finished Buffers list.
GlobalBuffer Buffer(uint32_t cbWord, std::vector<uint32_t> words) {
    return {cbWord, AddressOf(cbWord), std::move(words)};
}

} // namespace Code

namespace {

using namespace Code;

// P`pd` = Ra <relation> Imm20.
void IsetpI(MaxwellAssembler& a, int pd, int ra, int imm, IComp relation, bool isSigned = false) {
    // The instruction writes two predicates and combines the comparison with a third. Sending the
    // second result to PT discards it, and PT as the source predicate leaves the comparison
    // unchanged. The comparison is unsigned unless isSigned is set.
    a.Emit(InstForm::IsetpI, {{"Pd", pd},
                              {"Pdn", PT},
                              {"Ra", ra},
                              {"Imm20", imm},
                              {"SrcPred", PT},
                              {"Comparison", relation},
                              {"Signed", isSigned}});
}

// Inputs with the corner values first, then a spread of others.
std::vector<uint32_t> Inputs(size_t count, uint32_t seed) {
    // An odd seed reverses the list, so the corner values come last. The cases with two inputs
    // give one an odd and the other an even seed, so equal indices do not pair each corner value
    // with itself, which would leave comparisons and subtractions with nothing but equal operands
    // there.
    std::vector<uint32_t> values = {0,      1,       0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x80000001,
                                    0xFFFF, 0x10000, 31,         32,         33,         63};
    // The sequence depends only on the seed, so a failing word can be reproduced. The
    // multiplication and addition wrap modulo 2^32.
    uint32_t state = seed;
    while (values.size() < count) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a short period, and the cases pick loop
        // counts and branches from low bits. Mixing in the bits from 13 places higher gives them
        // more variety.
        values.push_back(state ^ (state >> 13));
    }
    // Cuts the list when fewer values than the fixed corners are wanted. For larger counts the
    // loop has already stopped at the exact length.
    values.resize(count);
    if (seed & 1) std::reverse(values.begin(), values.end());
    return values;
}

// Reinterprets the bits as two's complement, so that comparisons and right shifts in the
// references are signed.
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }
// Keeps the low 32 bits. A signed 64-bit argument lets the references pass negative values and the
// upper half of a product without an intermediate overflow.
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }

// Models the bit field insert instruction. The descriptor holds the position in its low byte and
// the length in the next one. The length is cut so that the field ends at bit 31: descriptor
// 0x0F1F asks for 15 bits at position 31, and only bit 31 is replaced.
uint32_t BitfieldInsert(uint32_t base, uint32_t insert, uint32_t descriptor) {
    uint32_t position = std::min(descriptor & 0xFF, 32u);
    uint32_t length = std::min((descriptor >> 8) & 0xFF, 32 - position);
    // A position of 32 leaves a length of zero, so this return also keeps the shifts below from
    // shifting by 32, which C++ leaves undefined.
    if (length == 0) return base;
    // A length of 32 is possible only at position 0. It has its own branch because 1u << 32 is
    // undefined.
    uint32_t mask = (length == 32 ? 0xFFFFFFFFu : (1u << length) - 1) << position;
    return (base & ~mask) | ((insert << position) & mask);
}

// Twelve results per thread from two inputs and the thread index.
ComputeCase Integer() {
    // The stride of 48 bytes reaches the program as word 0 of constant buffer 3, filled below from
    // this constant. Changing the number of results therefore moves the program's addresses and
    // the reference together.
    constexpr uint32_t Outputs = 12;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    a.Emit(InstForm::ImadC, {{"Rd", 8}, {"Ra", 2}, {"CbufSlot", 3}, {"CbufOffset", 0}, {"Rc", RZ}}); // gid * 48
    Address(a, 10, 8, OutWord);

    // From here on R6 is x, R7 is y, R2 is the thread index, and each store goes to the next word
    // of the thread's block at R10:R11. The byte offset divided by 4 is the index in the
    // reference's out array.
    a.Emit(InstForm::Iadd3R, {{"Rd", 12}, {"Ra", 6}, {"Rb", 7}, {"Rc", 2}});
    Stg(a, 12, 10, 0);
    // The 32-bit product as the console's compiler writes it: three 16-bit multiplies.
    a.Emit(InstForm::XmadR, {{"Rd", 13}, {"Ra", 6}, {"Rb", 7}, {"Rc", RZ}});
    // Mrg keeps the low 16 bits of x.lo * y.hi and puts y.lo in the upper half of the result. R14
    // thus carries both the cross product and the factor that the third multiply needs.
    a.Emit(InstForm::XmadR, {{"Rd", 14}, {"Ra", 6}, {"Rb", 7}, {"Rc", RZ}, {"HiloB", true}, {"Mrg", true}});
    // Adds x.hi * y.lo shifted up by 16, R13 and R14 shifted up by 16, which drops y.lo and leaves
    // the cross product. For x = 0x10002 and y = 0x30004, R13 is 8 and R14 is 0x40006, and the sum
    // is 0x40000 + 8 + 0x60000 = 0xA0008, the low word of the product.
    a.Emit(InstForm::XmadR, {{"Rd", 13},
                             {"Ra", 6},
                             {"Rb", 14},
                             {"Rc", 13},
                             {"HiloA", true},
                             {"HiloB", true},
                             {"Psl", true},
                             {"Cop", XmadCop::Cbcc}});
    Stg(a, 13, 10, 4);
    // Hilo selects the upper 32 bits of the signed 64-bit product, and the thread index is added
    // after that selection. The reference does the same by shifting before it adds gid.
    a.Emit(InstForm::ImadR,
           {{"Rd", 15}, {"Ra", 6}, {"Rb", 7}, {"Rc", 2}, {"Hilo", true}, {"ASigned", true}, {"BSigned", true}});
    Stg(a, 15, 10, 8);
    // The table value is the wanted function applied to the patterns 0xF0, 0xCC and 0xAA that
    // stand for the three operands: 0xF0 ^ (0xCC & 0xAA) = 0xF0 ^ 0x88 = 0x78, so this is x ^ (y &
    // gid).
    a.Emit(InstForm::Lop3R, {{"Rd", 16}, {"Ra", 6}, {"Rb", 7}, {"Rc", 2}, {"Lut", 0x78}, {"LPd", PT}});
    Stg(a, 16, 10, 12);
    a.Emit(InstForm::LopR, {{"Rd", 17}, {"Ra", 6}, {"Rb", 7}, {"LogicOp", LogicOp::Or}, {"NegB", true}, {"LPd", PT}});
    Stg(a, 17, 10, 16);
    // Shifts the pair gid:x left and keeps the upper word, so bits leaving x enter the result from
    // below. M wraps the amount to y & 31 instead of clamping it.
    a.Emit(InstForm::ShfLR, {{"Rd", 18}, {"Ra", 6}, {"Rb", 7}, {"Rc", 2}, {"M", true}});
    Stg(a, 18, 10, 20);
    // Shifts the same pair right and keeps the lower word. With the 64-bit limit the amount wraps
    // at 64, so amounts from 32 to 63 return bits of gid alone.
    a.Emit(InstForm::ShfRR, {{"Rd", 19}, {"Ra", 6}, {"Rb", 7}, {"Rc", 2}, {"M", true}, {"MaxShift", MaxShift::U64}});
    Stg(a, 19, 10, 24);
    // 0x0C05 describes 12 bits from position 5, sign-extended from the field's top bit. The
    // reference reaches the same by shifting left by 32 - 5 - 12 = 15 and then arithmetically
    // right by 32 - 12 = 20.
    a.Emit(InstForm::BfeI, {{"Rd", 20}, {"Ra", 6}, {"Imm20", 0x0C05}, {"Signed", true}});
    Stg(a, 20, 10, 28);
    // Makes a field descriptor out of y: the mask limits the position to 31 and the length to 15.
    // Positions near the top still run past bit 31, so the cut-off in the insert is exercised as
    // well.
    a.Emit(InstForm::Lop32i, {{"Rd", 21}, {"Ra", 7}, {"Imm32", 0x0F1F}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::BfiR, {{"Rd", 22}, {"Ra", 7}, {"Rb", 21}, {"Rc", 6}});
    Stg(a, 22, 10, 32);
    a.Emit(InstForm::IscaddR, {{"Rd", 23}, {"Ra", 6}, {"Rb", 7}, {"Shift", 3}});
    Stg(a, 23, 10, 36);
    // The source predicate decides between the two results: true gives the minimum and false the
    // maximum. The inverted PT is false, so this is the unsigned maximum.
    a.Emit(InstForm::ImnmxR, {{"Rd", 24}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}, {"SrcPredInv", true}});
    a.Emit(InstForm::IaddC, {{"Rd", 24}, {"Ra", 24}, {"CbufSlot", 3}, {"CbufOffset", 1}});
    Stg(a, 24, 10, 40);
    // P0 has to last until the select. The add, bit count and shifts in between write only
    // registers, so both candidate results exist in every thread before one is chosen.
    a.Emit(
        InstForm::IsetpR,
        {{"Pd", 0}, {"Pdn", PT}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}, {"Comparison", IComp::Lt}, {"Signed", true}});
    a.Emit(InstForm::IaddR, {{"Rd", 25}, {"Ra", 6}, {"Rb", 7}, {"AvgMode", AvgMode::NegB}}); // x - y
    a.Emit(InstForm::PopcR, {{"Rd", 26}, {"Rb", 6}});
    a.Emit(InstForm::ShrI, {{"Rd", 27}, {"Ra", 6}, {"Imm20", 7}, {"Signed", true}});
    a.Emit(InstForm::IaddR, {{"Rd", 26}, {"Ra", 26}, {"Rb", 27}});
    a.Emit(InstForm::SelR, {{"Rd", 28}, {"Ra", 25}, {"Rb", 26}, {"SrcPred", 0}});
    Stg(a, 28, 10, 44);
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "integer";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 4;
    uint32_t threads = c.Local * c.Groups;
    // Word 0 is the output stride and word 1 the number added to the maximum, in the order the
    // program's two constant buffer offsets expect.
    c.ConstantBuffers = {{3, {Outputs * 4, 0x1234567}}};
    c.Buffers = {Buffer(InWord, Inputs(threads, 11)), Buffer(In2Word, Inputs(threads, 40)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel))};
    // The indices into b follow the order of c.Buffers above, so b[0] and b[1] are the inputs and
    // b[2] the output. A buffer inserted in the middle shifts them.
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid];
            uint32_t* out = &b[2].Words[gid * Outputs];
            uint32_t n = y & 31, wide = y & 63;
            uint64_t pair = uint64_t{gid} << 32 | x;
            out[0] = x + y + gid;
            out[1] = x * y;
            out[2] = U((int64_t{S(x)} * S(y)) >> 32) + gid;
            out[3] = x ^ (y & gid);
            out[4] = x | ~y;
            out[5] = n == 0 ? gid : (gid << n) | (x >> (32 - n));
            // A shift by zero is handled apart because x >> 32 is undefined in C++, while the
            // funnel shift simply returns the upper word gid.
            out[6] = static_cast<uint32_t>(pair >> wide);
            out[7] = U(S(x << 15) >> 20);
            out[8] = BitfieldInsert(x, y, y & 0x0F1F);
            out[9] = (x << 3) + y;
            out[10] = std::max(x, y) + 0x1234567;
            out[11] = S(x) < S(y) ? x - y : std::popcount(x) + U(S(x) >> 7);
        }
    };
    return c;
}

// A data-dependent loop left through BRK, a counted loop with CONT, a divergent if/else joined
// by SYNC, a function called twice and guarded instructions.
ComputeCase Flow() {
    // Registers that outlive their own section are R6 = x, R7 = x & 15, R9, R11, R15 and R20, the
    // last four being the results stored at the end. P3 is also carried from the if/else to the
    // guarded instructions after the calls.
    MaxwellAssembler a;
    GlobalIndex(a);
    Address(a, 4, 3, InWord);
    Ldg(a, 6, 4);
    a.Emit(InstForm::Lop32i, {{"Rd", 7}, {"Ra", 6}, {"Imm32", 15}, {"LogicOp", LogicOp::And}}); // n = x & 15

    // acc = sum of i * i for i < n
    a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", 0}});
    a.Emit(InstForm::Mov32i, {{"Rd", 9}, {"Imm32", 0}});
    // Pushes the place where BRK goes. It stands before the loop label so that it runs once: one
    // entry is pushed and each thread takes it once on leaving.
    a.Emit(InstForm::Pbk, {{"Imm24", a.Label("done")}});
    a.Bind("loop");
    // Tested at the top, so a thread with n = 0 leaves at once with a sum of zero. Threads of a
    // workgroup have different n and leave in different rounds; n = 3 gives 0 + 1 + 4 = 5.
    a.Emit(InstForm::IsetpR,
           {{"Pd", 0}, {"Pdn", PT}, {"Ra", 8}, {"Rb", 7}, {"SrcPred", PT}, {"Comparison", IComp::Ge}});
    a.Emit(InstForm::Brk, {{"Pred", 0}});
    a.Emit(InstForm::ImadR, {{"Rd", 9}, {"Ra", 8}, {"Rb", 8}, {"Rc", 9}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 8}, {"Ra", 8}, {"Imm32", 1}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("loop")}});
    a.Bind("done");

    // cnt = sum of (j + 16) over the bits j < 8 set in x
    a.Emit(InstForm::Mov32i, {{"Rd", 10}, {"Imm32", 0}});
    a.Emit(InstForm::Mov32i, {{"Rd", 11}, {"Imm32", 0}});
    a.Bind("loop2");
    // Stands inside the loop, unlike the PBK above, because each round uses up its entry through
    // exactly one CONT: the guarded one when the bit is clear or the unguarded one at the end of
    // the body.
    a.Emit(InstForm::Pcnt, {{"Imm24", a.Label("next")}});
    // Position j sits in the low byte and length 1 in the next, so for j = 5 the descriptor is
    // 0x105 and the extract yields bit 5 of x.
    a.Emit(InstForm::Iadd32i, {{"Rd", 12}, {"Ra", 10}, {"Imm32", 0x100}}); // one bit at j
    a.Emit(InstForm::BfeR, {{"Rd", 13}, {"Ra", 6}, {"Rb", 12}});
    a.Emit(InstForm::IsetpI,
           {{"Pd", 1}, {"Pdn", PT}, {"Ra", 13}, {"Imm20", 0}, {"SrcPred", PT}, {"Comparison", IComp::Eq}});
    // A clear bit skips both additions but not the increment of j, which lies behind the label
    // that CONT goes to. Were the increment before the label, a clear bit would repeat the same
    // round forever.
    a.Emit(InstForm::Cont, {{"Pred", 1}});
    a.Emit(InstForm::IaddR, {{"Rd", 11}, {"Ra", 11}, {"Rb", 10}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 11}, {"Ra", 11}, {"Imm32", 16}});
    a.Emit(InstForm::Cont);
    a.Bind("next");
    a.Emit(InstForm::Iadd32i, {{"Rd", 10}, {"Ra", 10}, {"Imm32", 1}});
    a.Emit(InstForm::IsetpI,
           {{"Pd", 2}, {"Pdn", PT}, {"Ra", 10}, {"Imm20", 8}, {"SrcPred", PT}, {"Comparison", IComp::Lt}});
    a.Emit(InstForm::Bra, {{"Pred", 2}, {"Imm24", a.Label("loop2")}});

    // odd x: x >> 1, even x: x * 3 + gid
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("join")}});
    // Writes the masked value to R14, which nothing reads, and whether it is nonzero to P3. P3 is
    // true for odd x and stays valid through both calls, because the function f writes only R20.
    a.Emit(
        InstForm::LopI,
        {{"Rd", 14}, {"Ra", 6}, {"Imm20", 1}, {"LogicOp", LogicOp::And}, {"PredicateOp", PredicateOp::Nz}, {"LPd", 3}});
    a.Emit(InstForm::Bra, {{"Pred", 3}, {"Imm24", a.Label("odd")}});
    a.Emit(InstForm::ImadI, {{"Rd", 15}, {"Ra", 6}, {"Imm20", 3}, {"Rc", 2}});
    a.Emit(InstForm::Sync);
    a.Bind("odd");
    a.Emit(InstForm::ShrI, {{"Rd", 15}, {"Ra", 6}, {"Imm20", 1}});
    a.Emit(InstForm::Sync);
    a.Bind("join");

    // Sets up the function's accumulator and its addend n + 7. Since f works in place on R20, two
    // calls give (x * 5 + n + 7) * 5 + n + 7, and a call that is dropped or returns to the wrong
    // place changes the result.
    a.Emit(InstForm::IaddR, {{"Rd", 20}, {"Ra", 6}, {"Rb", RZ}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 21}, {"Ra", 7}, {"Imm32", 7}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}});
    // Odd x adds 1000 here and even x takes the XOR below. The two guards are the same predicate
    // with opposite sense, so each thread runs exactly one of them.
    a.Emit(InstForm::Iadd32i, {{"Rd", 20}, {"Ra", 20}, {"Imm32", 1000}, {"Pred", 3}});
    a.Emit(InstForm::Lop32i,
           {{"Rd", 20}, {"Ra", 20}, {"Imm32", 0x55}, {"LogicOp", LogicOp::Xor}, {"Pred", 3}, {"PredInv", true}});

    // Four results make 16 bytes per thread. The pair R4:R5 that held the input address is reused
    // for the output.
    a.Emit(InstForm::ShlI, {{"Rd", 16}, {"Ra", 2}, {"Imm20", 4}});
    Address(a, 4, 16, OutWord);
    Stg(a, 9, 4, 0);
    Stg(a, 11, 4, 4);
    Stg(a, 15, 4, 8);
    Stg(a, 20, 4, 12);
    a.Emit(InstForm::Exit);
    // The function body lies after EXIT, so it is reached by CAL only. R21 is read but not
    // changed, which lets the second call use the same addend.
    a.Bind("f");
    a.Emit(InstForm::ImadI, {{"Rd", 20}, {"Ra", 20}, {"Imm20", 5}, {"Rc", 21}});
    a.Emit(InstForm::Ret);

    ComputeCase c;
    c.Key = "flow";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 4;
    uint32_t threads = c.Local * c.Groups;
    c.Buffers = {Buffer(InWord, Inputs(threads, 7)), Buffer(OutWord, std::vector<uint32_t>(threads * 4, Sentinel))};
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid];
            uint32_t* out = &b[1].Words[gid * 4];
            uint32_t n = x & 15;
            out[0] = 0;
            for (uint32_t i = 0; i < n; i++) out[0] += i * i;
            out[1] = 0;
            for (uint32_t j = 0; j < 8; j++) {
                if ((x >> j) & 1) out[1] += j + 16;
            }
            out[2] = (x & 1) ? x >> 1 : x * 3 + gid;
            // The two calls of f written out: the inner bracket is the first call's result and the
            // outer expression the second's.
            uint32_t f = (x * 5 + n + 7) * 5 + n + 7;
            out[3] = (x & 1) ? f + 1000 : f ^ 0x55;
        }
    };
    return c;
}

// Each thread owns four words of shared memory and works on them with stores, narrow stores
// and loads and shared atomics; all threads share counters in global memory.
ComputeCase Memory() {
    constexpr uint32_t Outputs = 8;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);

    // Shared memory is separate for each workgroup, so the offset is made from the local index R0,
    // not the global R2. With 16 bytes for each of the 16 threads no two blocks overlap, and the
    // shared part needs no barrier.
    a.Emit(InstForm::ShlI, {{"Rd", 8}, {"Ra", 0}, {"Imm20", 4}});
    a.Emit(InstForm::Sts, {{"Rd", 6}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Sts, {{"Rd", 7}, {"Ra", 8}, {"Offset", 4}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Sts, {{"Rd", 2}, {"Ra", 8}, {"Offset", 8}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Mov32i, {{"Rd", 9}, {"Imm32", 0xAAAAAAAAu}});
    a.Emit(InstForm::Sts, {{"Rd", 9}, {"Ra", 8}, {"Offset", 12}, {"Size", LsSize2::B32}});
    // Replaces one byte inside the word just filled with 0xAA bytes. Offset 13 is byte 1 of the
    // word at 12, so for a low byte of 0x7F in x the word reads back as 0xAAAA7FAA; a store that
    // disturbs its neighbours shows.
    a.Emit(InstForm::Sts, {{"Rd", 6}, {"Ra", 8}, {"Offset", 13}, {"Size", LsSize2::U8}});
    // Returns x and leaves x + y in the block's first word. The loads further down therefore see
    // the sum, while R10 holds the value from before.
    a.Emit(InstForm::Atoms, {{"Rd", 10}, {"Ra", 8}, {"Rb", 7}, {"Op", AtomOp::Add}, {"Size", AtomSize::U32}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 12}, {"Ra", 8}, {"Imm32", 4}});
    // The signed maximum is taken in the block's second word, which held y. R12 carries the
    // address for this and the next atomic, since their offset is added beforehand.
    a.Emit(InstForm::Atoms, {{"Rd", 11}, {"Ra", 12}, {"Rb", 6}, {"Op", AtomOp::Max}, {"Size", AtomSize::S32}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 12}, {"Ra", 8}, {"Imm32", 8}});
    // The exchange returns the thread index stored earlier and leaves x in its place.
    a.Emit(InstForm::Atoms, {{"Rd", 13}, {"Ra", 12}, {"Rb", 6}, {"Op", AtomOp::Exch}, {"Size", AtomSize::U32}});
    a.Emit(InstForm::Lds, {{"Rd", 15}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Lds, {{"Rd", 16}, {"Ra", 8}, {"Offset", 4}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Lds, {{"Rd", 17}, {"Ra", 8}, {"Offset", 8}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Lds, {{"Rd", 18}, {"Ra", 8}, {"Offset", 12}, {"Size", LsSize2::B32}});
    // Reads byte 1 of the first word after the atomic add, so the byte comes from x + y. It is
    // sign-extended: 0x80 in that place gives 0xFFFFFF80.
    a.Emit(InstForm::Lds, {{"Rd", 19}, {"Ra", 8}, {"Offset", 1}, {"Size", LsSize2::S8}});

    a.Emit(InstForm::ShlI, {{"Rd", 20}, {"Ra", 2}, {"Imm20", 5}});
    Address(a, 4, 20, OutWord);
    // Entry i is the register stored in output word i, matching out[i] in the reference. R12 is
    // left out because it only held addresses.
    int outputs[Outputs] = {10, 11, 13, 15, 16, 17, 18, 19};
    for (uint32_t i = 0; i < Outputs; i++) Stg(a, outputs[i], 4, static_cast<int>(i * 4));

    // With RZ as the offset, all threads of all workgroups get the same address and the atomics
    // below really contend.
    Address(a, 24, RZ, CounterWord);
    a.Emit(InstForm::Mov32i, {{"Rd", 26}, {"Imm32", 1}});
    // The old value is unique to each thread because every thread adds 1. It is the one returned
    // counter value that is stored, as the others depend on thread order in a way sorting would
    // not settle.
    a.Emit(InstForm::Atom,
           {{"Rd", 27}, {"Ra", 24}, {"Rb", 26}, {"E", true}, {"Size", AtomSize::U32}, {"Op", AtomOp::Add}});
    a.Emit(InstForm::Red,
           {{"Rb2", 6}, {"Ra", 24}, {"Offset", 4}, {"E", true}, {"Size", AtomSize::U32}, {"Op", AtomOp::Add}});
    // The starting value is near the bottom of the signed range, and the minimum below starts near
    // its top. An unsigned comparison would treat them the other way round and give other results.
    a.Emit(
        InstForm::Atom,
        {{"Rd", 28}, {"Ra", 24}, {"Rb", 6}, {"Offset", 8}, {"E", true}, {"Size", AtomSize::S32}, {"Op", AtomOp::Max}});
    a.Emit(
        InstForm::Atom,
        {{"Rd", 29}, {"Ra", 24}, {"Rb", 7}, {"Offset", 12}, {"E", true}, {"Size", AtomSize::S32}, {"Op", AtomOp::Min}});
    a.Emit(InstForm::Red,
           {{"Rb2", 7}, {"Ra", 24}, {"Offset", 16}, {"E", true}, {"Size", AtomSize::U32}, {"Op", AtomOp::Xor}});
    // Gives each thread one bit to set. The 48 threads wrap around after 32, so some bits are set
    // twice, which an OR tolerates.
    a.Emit(InstForm::Lop32i, {{"Rd", 30}, {"Ra", 2}, {"Imm32", 31}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::Mov32i, {{"Rd", 31}, {"Imm32", 1}});
    a.Emit(InstForm::ShlR, {{"Rd", 31}, {"Ra", 31}, {"Rb", 30}});
    a.Emit(InstForm::Red,
           {{"Rb2", 31}, {"Ra", 24}, {"Offset", 20}, {"E", true}, {"Size", AtomSize::U32}, {"Op", AtomOp::Or}});
    // Offset 28 is word 7. Word 6 is left to its starting value, so a reduction that touches a
    // neighbouring word is noticed.
    a.Emit(
        InstForm::Atom,
        {{"Rd", 32}, {"Ra", 24}, {"Rb", 7}, {"Offset", 28}, {"E", true}, {"Size", AtomSize::U32}, {"Op", AtomOp::Max}});
    Address(a, 34, 3, OldsWord);
    Stg(a, 27, 34, 0);
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "memory";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 3;
    c.SharedBytes = static_cast<int32_t>(Local * 16);
    uint32_t threads = c.Local * c.Groups;
    // The counters begin at values chosen per operation: the signed extremes for maximum and
    // minimum, a bit pattern for XOR and a single bit for OR. Their order matches the byte offsets
    // used in the program divided by 4.
    c.Buffers = {Buffer(InWord, Inputs(threads, 5)), Buffer(In2Word, Inputs(threads, 22)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel)),
                 Buffer(CounterWord, {0, 5, 0x80000005, 0x7FFFFFF0, 0x12345678, 0x100, Sentinel, 3}),
                 Buffer(OldsWord, std::vector<uint32_t>(threads, Sentinel))};
    // Runs the threads one after another. This is a valid model of the concurrent counters because
    // add, maximum, minimum, XOR and OR give the same final value in any order.
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        uint32_t* counters = b[3].Words.data();
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid];
            uint32_t* out = &b[2].Words[gid * Outputs];
            out[0] = x;
            out[1] = y;
            out[2] = gid;
            out[3] = x + y;
            out[4] = U(std::max(S(x), S(y)));
            out[5] = x;
            out[6] = 0xAAAA00AAu | (x & 0xFF) << 8;
            out[7] = U(static_cast<int8_t>((x + y) >> 8));
            counters[0] += 1;
            counters[1] += x;
            counters[2] = U(std::max(S(counters[2]), S(x)));
            counters[3] = U(std::min(S(counters[3]), S(y)));
            counters[4] ^= y;
            counters[5] |= 1u << (gid & 31);
            counters[7] = std::max(counters[7], y);
            b[4].Words[gid] = gid; // the old counter values, in order
        }
    };
    // Threads receive the old counter values in an order that differs between runs. Sorted, they
    // must be exactly 0 to 47, so a lost or doubled increment still shows.
    c.Canonical = [](std::vector<GlobalBuffer>& b) { std::sort(b[4].Words.begin(), b[4].Words.end()); };
    return c;
}

// Moves bit i to bit 31 - i, so 1 becomes 0x80000000. Wide uses it to model an extract that
// reverses its operand first.
uint32_t BitReverse(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 32; i++) r |= ((v >> i) & 1) << (31 - i);
    return r;
}

// The unsigned counterpart of BitfieldInsert, with the same descriptor layout and the same cut at
// bit 31. A field of length zero gives 0, and returning before the shift avoids shifting by 32.
uint32_t BitfieldExtract(uint32_t value, uint32_t descriptor) {
    uint32_t position = std::min(descriptor & 0xFF, 32u);
    uint32_t length = std::min((descriptor >> 8) & 0xFF, 32 - position);
    if (length == 0) return 0;
    return (value >> position) & (length == 32 ? 0xFFFFFFFFu : (1u << length) - 1);
}

// 64-bit sums, differences and comparisons through the carry flag, vector loads and stores, and
// the less common integer forms. A is the pair y:x, B the pair x:z.
ComputeCase Wide() {
    // R6 holds x, R40 holds y and R41 holds z throughout. Sixteen results make a block of 64
    // bytes, which is why the output offset is the thread index shifted by 6.
    constexpr uint32_t Outputs = 16;
    MaxwellAssembler a;
    GlobalIndex(a);
    Address(a, 4, 3, InWord);
    Ldg(a, 6, 4);
    a.Emit(InstForm::ShlI, {{"Rd", 8}, {"Ra", 2}, {"Imm20", 3}});
    Address(a, 4, 8, PairsWord);
    Ldg(a, 40, 4, 0, LsSize2::B64); // y, z
    a.Emit(InstForm::ShlI, {{"Rd", 9}, {"Ra", 2}, {"Imm20", 6}});
    Address(a, 10, 9, OutWord);

    // The low halves x + z write the carry and the next add brings it into y + x. With x =
    // 0xFFFFFFFF and z = 1 the low word is 0 and the high word is one more than y + x.
    a.Emit(InstForm::IaddR, {{"Rd", 12}, {"Ra", 6}, {"Rb", 41}, {"WriteCC", true}});
    a.Emit(InstForm::IaddR, {{"Rd", 13}, {"Ra", 40}, {"Rb", 6}, {"X", true}});
    // A subtraction sets the carry when no borrow is needed, and the add with X then adds the
    // inverted operand plus that carry. So the high half loses one exactly when x is below z.
    a.Emit(InstForm::IaddR, {{"Rd", 14}, {"Ra", 6}, {"Rb", 41}, {"AvgMode", AvgMode::NegB}, {"WriteCC", true}});
    a.Emit(InstForm::IaddR, {{"Rd", 15}, {"Ra", 40}, {"Rb", 6}, {"AvgMode", AvgMode::NegB}, {"X", true}});
    // One store writes R12 to R15, the sum and the difference, so these four registers have to
    // stay consecutive and in this order.
    Stg(a, 12, 10, 0, LsSize2::B128);

    // One bit per 64-bit comparison of A with B, all reading the flags of one subtraction.
    a.Emit(InstForm::IaddR, {{"Rd", RZ}, {"Ra", 6}, {"Rb", 41}, {"AvgMode", AvgMode::NegB}, {"WriteCC", true}});
    a.Emit(InstForm::Mov32i, {{"Rd", 16}, {"Imm32", 0}});
    struct Compare {
        IComp relation;
        bool isSigned;
    };
    // The position in this list is the bit number in R16, and the reference builds its word from
    // the same order. Signed and unsigned relations are mixed so that both treatments of the high
    // words are covered.
    const Compare compares[] = {{IComp::Lt, false}, {IComp::Le, true},  {IComp::Eq, false},
                                {IComp::Gt, false}, {IComp::Ne, false}, {IComp::Ge, true}};
    for (int i = 0; i < 6; i++) {
        // X makes the comparison of the high words y and x take the low-word flags into account,
        // which turns it into a 64-bit one. Nothing in the loop may write the condition code, as
        // all six rounds read the one set before it.
        a.Emit(InstForm::IsetpR, {{"Pd", 0},
                                  {"Pdn", PT},
                                  {"Ra", 40},
                                  {"Rb", 6},
                                  {"SrcPred", PT},
                                  {"Comparison", compares[i].relation},
                                  {"Signed", compares[i].isSigned},
                                  {"X", true}});
        // Adds the bit for this relation only where P0 is true. As each round adds a different
        // power of two to a register that began at zero, the sum works like an OR.
        a.Emit(InstForm::Iadd32i, {{"Rd", 16}, {"Ra", 16}, {"Imm32", 1 << i}, {"Pred", 0}});
    }
    Stg(a, 16, 10, 16);

    a.Emit(InstForm::LeaR, {{"Rd", 17}, {"Ra", 6}, {"Rb", 40}, {"Shift", 5}, {"LPd", PT}});
    Stg(a, 17, 10, 20);
    // Takes the upper word of the pair z:x shifted left by 7 and adds y. The seven top bits of x
    // therefore enter from below, which the reference writes as x >> 25.
    a.Emit(InstForm::LeaHiR, {{"Rd", 18}, {"Ra", 6}, {"Rb", 40}, {"Rc", 41}, {"Shift", 7}, {"LPd", PT}});
    Stg(a, 18, 10, 24);
    // Adds the upper half of x and the lower half of y, shifts that sum right by 16 and then
    // subtracts z. The sum is at most 0x1FFFE, so the shift leaves only its carry: 0xFFFF + 1
    // gives 1, and smaller sums give 0.
    a.Emit(InstForm::Iadd3R, {{"Rd", 19},
                              {"Ra", 6},
                              {"Rb", 40},
                              {"Rc", 41},
                              {"Lrs", Lrs::RightShift},
                              {"PartA", HalfSelect::H1},
                              {"PartB", HalfSelect::H0},
                              {"NegC", true}});
    Stg(a, 19, 10, 28);
    // Compares the third operand with zero: a negative z selects x, otherwise y is taken.
    a.Emit(InstForm::IcmpR,
           {{"Rd", 20}, {"Ra", 6}, {"Rb", 40}, {"Rc", 41}, {"Comparison", IComp::Lt}, {"Signed", true}});
    Stg(a, 20, 10, 32);
    // Returns the number of the highest set bit, so x = 0x10000 gives 16, and all ones when there
    // is none.
    a.Emit(InstForm::FloR, {{"Rd", 21}, {"Rb", 6}});
    Stg(a, 21, 10, 36);
    // Sh returns the distance of the highest set bit from bit 31 instead of its number, that is,
    // the count of leading zeros. Zero still gives all ones and not 32.
    a.Emit(InstForm::FloR, {{"Rd", 22}, {"Rb", 40}, {"Sh", true}});
    Stg(a, 22, 10, 40);
    a.Emit(InstForm::Lop32i, {{"Rd", 23}, {"Ra", 41}, {"Imm32", 0x0F1F}, {"LogicOp", LogicOp::And}});
    // The operand is reversed before the field is cut out, so position 0 refers to bit 31 of x.
    a.Emit(InstForm::BfeR, {{"Rd", 24}, {"Ra", 6}, {"Rb", 23}, {"Brev", true}});
    Stg(a, 24, 10, 44);

    a.Emit(InstForm::ImulR, {{"Rd", 44}, {"Ra", 6}, {"Rb", 40}, {"Hilo", true}});
    // In this form the negation applies to the addend, giving x * y - z. The next instruction
    // negates the product instead, giving y - x * z.
    a.Emit(InstForm::ImadR, {{"Rd", 45}, {"Ra", 6}, {"Rb", 40}, {"Rc", 41}, {"AvgMode", AvgMode::NegB}});
    a.Emit(InstForm::ImadR, {{"Rd", 46}, {"Ra", 6}, {"Rb", 41}, {"Rc", 40}, {"AvgMode", AvgMode::NegA}});
    // Multiplies the signed upper half of x by the signed lower half of y, and Chi adds only the
    // upper half of z. Taking either factor as unsigned would change the result whenever its top
    // bit is set.
    a.Emit(InstForm::XmadR, {{"Rd", 47},
                             {"Ra", 6},
                             {"Rb", 40},
                             {"Rc", 41},
                             {"HiloA", true},
                             {"ASigned", true},
                             {"BSigned", true},
                             {"Cop", XmadCop::Chi}});
    // Stores R44 to R47 as words 12 to 15. As with the first store, the registers must remain
    // consecutive.
    Stg(a, 44, 10, 48, LsSize2::B128);
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "wide";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 3;
    uint32_t threads = c.Local * c.Groups;
    std::vector<uint32_t> x = Inputs(threads, 3);
    std::vector<uint32_t> pairs = Inputs(threads * 2, 9);
    // Equal halves would hardly turn up in the spread values, and without them the equality bit
    // and the low-word tie-breaks would go untested. Where both conditions hold, as for thread 5,
    // the two 64-bit numbers are equal.
    for (uint32_t gid = 0; gid < threads; gid++) {
        if (gid % 4 == 1) pairs[gid * 2 + 1] = x[gid]; // equal low words
        if (gid % 3 == 2) pairs[gid * 2] = x[gid];     // equal high words
    }
    c.Buffers = {Buffer(InWord, x), Buffer(PairsWord, pairs),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel))};
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid * 2], z = b[1].Words[gid * 2 + 1];
            uint32_t* out = &b[2].Words[gid * Outputs];
            // A and B are built with the same halves as in the program, y:x and x:z. The signed
            // views below share their bits and serve only the two signed relations.
            uint64_t pa = uint64_t{y} << 32 | x, pb = uint64_t{x} << 32 | z;
            auto sa = static_cast<int64_t>(pa), sb = static_cast<int64_t>(pb);
            out[0] = static_cast<uint32_t>(pa + pb);
            out[1] = static_cast<uint32_t>((pa + pb) >> 32);
            out[2] = static_cast<uint32_t>(pa - pb);
            out[3] = static_cast<uint32_t>((pa - pb) >> 32);
            out[4] = (pa < pb ? 1 : 0) | (sa <= sb ? 2 : 0) | (pa == pb ? 4 : 0) | (pa > pb ? 8 : 0) |
                     (pa != pb ? 16 : 0) | (sa >= sb ? 32 : 0);
            out[5] = (x << 5) + y;
            out[6] = ((z << 7) | (x >> 25)) + y;
            out[7] = (((x >> 16) + (y & 0xFFFF)) >> 16) - z;
            out[8] = S(z) < 0 ? x : y;
            out[9] = x == 0 ? 0xFFFFFFFF : 31 - std::countl_zero(x);
            out[10] = y == 0 ? 0xFFFFFFFF : std::countl_zero(y);
            out[11] = BitfieldExtract(BitReverse(x), z & 0x0F1F);
            out[12] = static_cast<uint32_t>((uint64_t{x} * y) >> 32);
            out[13] = x * y - z;
            out[14] = y - x * z;
            out[15] = U((S(x) >> 16) * static_cast<int16_t>(y & 0xFFFF)) + (z >> 16);
        }
    };
    return c;
}

// Threads that leave early, a table in local memory, nested loops with two ways out of the inner
// one and a call inside it, a divergent region reading local memory on one side and a constant
// buffer at a computed index on the other, and a load whose buffer depends on the side taken.
ComputeCase Nested() {
    // R13 to R17 belong to the nested loops: i, j, the total and the two limits. R24:R25 carries
    // the address chosen in the divergent part, and R22 the value loaded there.
    constexpr uint32_t Outputs = 4;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    a.Emit(InstForm::Lop32i, {{"Rd", 9}, {"Ra", 6}, {"Imm32", 0x70}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 5, 9, 0x70, IComp::Eq);
    // Threads that have bits 4 to 6 of x all set stop here while the others of their workgroup go
    // on. Their four output words keep the sentinel, which the reference expects by skipping them.
    a.Emit(InstForm::Exit, {{"Pred", 5}});

    a.Emit(InstForm::Mov32i, {{"Rd", 10}, {"Imm32", 0}});
    // Fills eight words of local memory with k * k + x, at byte offset 4 * k. The test stands at
    // the bottom, so the body always runs eight times.
    a.Bind("fill");
    a.Emit(InstForm::ImadR, {{"Rd", 11}, {"Ra", 10}, {"Rb", 10}, {"Rc", 6}});
    a.Emit(InstForm::ShlI, {{"Rd", 12}, {"Ra", 10}, {"Imm20", 2}});
    a.Emit(InstForm::Stl, {{"Rd", 11}, {"Ra", 12}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 10}, {"Ra", 10}, {"Imm32", 1}});
    IsetpI(a, 0, 10, 8, IComp::Lt);
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("fill")}});

    a.Emit(InstForm::Mov32i, {{"Rd", 13}, {"Imm32", 0}});
    a.Emit(InstForm::Mov32i, {{"Rd", 15}, {"Imm32", 0}});
    a.Emit(InstForm::Lop32i, {{"Rd", 16}, {"Ra", 6}, {"Imm32", 7}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::Lop32i, {{"Rd", 17}, {"Ra", 7}, {"Imm32", 7}, {"LogicOp", LogicOp::And}});
    // The outer loop is left by an ordinary branch and the inner one by BRK, so the two kinds of
    // exit are nested. A limit of zero in either loop leaves the total unchanged.
    a.Bind("outer");
    a.Emit(InstForm::IsetpR,
           {{"Pd", 1}, {"Pdn", PT}, {"Ra", 13}, {"Rb", 16}, {"SrcPred", PT}, {"Comparison", IComp::Ge}});
    a.Emit(InstForm::Bra, {{"Pred", 1}, {"Imm24", a.Label("outer_done")}});
    a.Emit(InstForm::Mov32i, {{"Rd", 14}, {"Imm32", 0}});
    // Pushed again in each outer round because one of the two BRKs below uses it up each time the
    // inner loop ends.
    a.Emit(InstForm::Pbk, {{"Imm24", a.Label("inner_done")}});
    a.Bind("inner");
    a.Emit(InstForm::IsetpR,
           {{"Pd", 2}, {"Pdn", PT}, {"Ra", 14}, {"Rb", 17}, {"SrcPred", PT}, {"Comparison", IComp::Ge}});
    a.Emit(InstForm::Brk, {{"Pred", 2}});
    // The second way out: once i ^ j is 5 the inner loop stops, but the outer one goes on. For i =
    // 4 that happens at j = 1, so only j = 0 adds to the total, provided the limit allows it. The
    // test precedes the call, so that pair itself is not counted.
    a.Emit(InstForm::LopR, {{"Rd", 18}, {"Ra", 13}, {"Rb", 14}, {"LogicOp", LogicOp::Xor}, {"LPd", PT}});
    IsetpI(a, 3, 18, 5, IComp::Eq);
    a.Emit(InstForm::Brk, {{"Pred", 3}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("g")}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 14}, {"Ra", 14}, {"Imm32", 1}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("inner")}});
    a.Bind("inner_done");
    a.Emit(InstForm::Iadd32i, {{"Rd", 13}, {"Ra", 13}, {"Imm32", 1}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("outer")}});
    a.Bind("outer_done");

    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("join")}});
    a.Emit(InstForm::Lop32i, {{"Rd", 20}, {"Ra", 7}, {"Imm32", 8}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 4, 20, 0, IComp::Ne);
    // The branch is taken where bit 3 of y is clear. The threads that stay read the table in local
    // memory, and those that jump read the constant buffer.
    a.Emit(InstForm::Bra, {{"Pred", 4}, {"PredInv", true}, {"Imm24", a.Label("else")}});
    // 0x0303 takes three bits from position 3 of x, an index from 0 to 7 that always lies inside
    // the filled table.
    a.Emit(InstForm::BfeI, {{"Rd", 21}, {"Ra", 6}, {"Imm20", 0x0303}});
    a.Emit(InstForm::ShlI, {{"Rd", 21}, {"Ra", 21}, {"Imm20", 2}});
    a.Emit(InstForm::Ldl, {{"Rd", 22}, {"Ra", 21}, {"Offset", 0}, {"Size", LsSize2::B32}});
    // This side ends with the address of the first input in R24:R25 and the other side with that
    // of the second. Both must use the same pair, as the load after the join reads it without
    // knowing the side.
    Address(a, 24, 3, InWord);
    a.Emit(InstForm::Sync);
    a.Bind("else");
    a.Emit(InstForm::Lop32i, {{"Rd", 23}, {"Ra", 2}, {"Imm32", 7}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::ShlI, {{"Rd", 23}, {"Ra", 23}, {"Imm20", 2}});
    // The slot is fixed and the byte offset is computed, so threads read different words. The
    // index gid & 7 matches the eight words placed in that constant buffer.
    a.Emit(InstForm::Ldc, {{"Rd", 22}, {"Ra", 23}, {"Slot", 3}, {"Size", LsSize2::B32}});
    Address(a, 24, 3, In2Word);
    a.Emit(InstForm::Sync);
    a.Bind("join");
    // The address comes from either side: the load tests it against both buffers.
    Ldg(a, 26, 24);
    // Reads the last table entry, 49 + x, after the loops, the calls and the join, so local memory
    // has to survive all of them.
    a.Emit(InstForm::Ldl, {{"Rd", 30}, {"Ra", RZ}, {"Offset", 28}, {"Size", LsSize2::B32}});

    a.Emit(InstForm::ShlI, {{"Rd", 27}, {"Ra", 2}, {"Imm20", 4}});
    Address(a, 28, 27, OutWord);
    Stg(a, 15, 28, 0);
    Stg(a, 22, 28, 4);
    Stg(a, 26, 28, 8);
    Stg(a, 30, 28, 12);
    a.Emit(InstForm::Exit);
    // Adds i * 8 + j to the total. R19 is its only scratch register, and the loop keeps nothing
    // there across the call.
    a.Bind("g");
    a.Emit(InstForm::IscaddR, {{"Rd", 19}, {"Ra", 13}, {"Rb", 14}, {"Shift", 3}});
    a.Emit(InstForm::IaddR, {{"Rd", 15}, {"Ra", 15}, {"Rb", 19}});
    a.Emit(InstForm::Ret);

    ComputeCase c;
    c.Key = "nested";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 4;
    uint32_t threads = c.Local * c.Groups;
    std::vector<uint32_t> table = {0x11, 0x2222, 0x333333, 0x44444444, 5, 0xFFFFFFFF, 0x80000000, 77};
    c.ConstantBuffers = {{3, table}};
    c.Buffers = {Buffer(InWord, Inputs(threads, 13)), Buffer(In2Word, Inputs(threads, 30)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel))};
    // The table is captured by value because the function object is used after this function has
    // returned.
    c.Reference = [threads, table](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid];
            if ((x & 0x70) == 0x70) continue;
            uint32_t* out = &b[2].Words[gid * Outputs];
            uint32_t t[8];
            for (uint32_t k = 0; k < 8; k++) t[k] = k * k + x;
            uint32_t total = 0;
            for (uint32_t i = 0; i < (x & 7); i++) {
                for (uint32_t j = 0; j < (y & 7); j++) {
                    if ((i ^ j) == 5) break;
                    total += i * 8 + j;
                }
            }
            out[0] = total;
            out[1] = (y & 8) ? t[(x >> 3) & 7] : table[gid & 7];
            out[2] = (y & 8) ? x : y;
            out[3] = t[7];
        }
    };
    return c;
}
// A switch through a jump table in constant buffer 1, condition-code and predicate forms, the
// 32-bit immediate forms, shifts past the width, 8- and 16-bit global loads and stores, and
// atomics on each thread's own words.
ComputeCase Misc() {
    // The 68-byte stride is not a power of two, so the offset is multiplied instead of shifted.
    // R10:R11 keeps the block's address to the end.
    constexpr uint32_t Outputs = 17;
    // The jump table starts at this byte offset in constant buffer 1. The case pads C1 with the
    // same distance, so the load and the data move together.
    constexpr uint32_t TableOffset = 0x40;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    a.Emit(InstForm::ImadI, {{"Rd", 8}, {"Ra", 2}, {"Imm20", Outputs * 4}, {"Rc", RZ}});
    Address(a, 10, 8, OutWord);

    a.Emit(InstForm::Lop32i, {{"Rd", 4}, {"Ra", 6}, {"Imm32", 7}, {"LogicOp", LogicOp::And}});
    // Limits the selector to 3, the last table entry. Values 4 to 7 thus share case3, and the load
    // cannot read beyond the four entries.
    a.Emit(InstForm::ImnmxI, {{"Rd", 5}, {"Ra", 4}, {"Imm20", 3}, {"SrcPred", PT}});
    a.Emit(InstForm::ShlI, {{"Rd", 5}, {"Ra", 5}, {"Imm20", 2}});
    a.Emit(InstForm::Ldc, {{"Rd", 5}, {"Ra", 5}, {"Offset", TableOffset}, {"Slot", 1}, {"Size", LsSize2::B32}});
    // Jumps to the address of case0 plus the value loaded from the table. The entries are
    // therefore distances from case0, and the base named here and the one subtracted when the
    // table is built must be the same label.
    a.Emit(InstForm::Brx, {{"Ra", 5}, {"Imm24", a.Label("case0")}});
    a.Bind("case0");
    a.Emit(InstForm::Iadd32i, {{"Rd", 20}, {"Ra", 6}, {"Imm32", 1}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("case1");
    a.Emit(InstForm::LopR, {{"Rd", 20}, {"Ra", 7}, {"Rb", 6}, {"LogicOp", LogicOp::Xor}, {"LPd", PT}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("case2");
    a.Emit(InstForm::Iscadd32i, {{"Rd", 20}, {"Ra", 6}, {"Imm32", 0x100}, {"Shift", 3}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("case3");
    a.Emit(InstForm::IaddR, {{"Rd", 20}, {"Ra", 7}, {"Rb", RZ}});
    // This form takes its addend from the destination register, so y has to be moved into R20
    // first. The result is x * 0x1234 + y.
    a.Emit(InstForm::Imad32i, {{"Rd", 20}, {"Ra", 6}, {"Imm32", 0x1234}});
    a.Bind("join");
    Stg(a, 20, 10, 0);

    // Writes a whole register instead of a predicate: all ones for true and zero for false. With
    // BVal, as in the next one, true is the float 1.0, whose bits are 0x3F800000.
    a.Emit(InstForm::IsetR,
           {{"Rd", 21}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}, {"Comparison", IComp::Lt}, {"Signed", true}});
    Stg(a, 21, 10, 4);
    a.Emit(InstForm::IsetR,
           {{"Rd", 21}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}, {"Comparison", IComp::Ge}, {"BVal", true}});
    Stg(a, 21, 10, 8);
    // Computes x - y only for its flags. Both condition tests below read them, so the store
    // between the tests must leave the condition code alone.
    a.Emit(InstForm::IaddR, {{"Rd", RZ}, {"Ra", 6}, {"Rb", 7}, {"AvgMode", AvgMode::NegB}, {"WriteCC", true}});
    a.Emit(InstForm::Cset, {{"Rd", 22}, {"Ccc", Ccc::Lt}, {"SrcPred", PT}}); // LT
    Stg(a, 22, 10, 12);
    // HI is the unsigned test for greater, while LT above is signed. For x = 0xFFFFFFFF and y = 0
    // both are true, as x is -1 in one view and the largest value in the other.
    a.Emit(InstForm::Cset, {{"Rd", 22}, {"Ccc", Ccc::Hi}, {"SrcPred", PT}}); // HI
    Stg(a, 22, 10, 16);

    // Sets P0 to the lowest bit of x, and the next instruction sets P1 to that of y. The masked
    // values themselves are discarded in RZ.
    a.Emit(
        InstForm::LopI,
        {{"Rd", RZ}, {"Ra", 6}, {"Imm20", 1}, {"LogicOp", LogicOp::And}, {"PredicateOp", PredicateOp::Nz}, {"LPd", 0}});
    a.Emit(
        InstForm::LopI,
        {{"Rd", RZ}, {"Ra", 7}, {"Imm20", 1}, {"LogicOp", LogicOp::And}, {"PredicateOp", PredicateOp::Nz}, {"LPd", 1}});
    // P2 = P0 AND NOT P1, P3 = NOT (P0 AND NOT P1)
    a.Emit(InstForm::Psetp, {{"Pd", 2},
                             {"Pdn", 3},
                             {"Src0Pred", 0},
                             {"Src1Pred", 1},
                             {"Src1PredInv", 1},
                             {"BoolOpAB", BoolOp::And},
                             {"SrcPred", PT},
                             {"BoolOp", BoolOp::And}});
    // Packs P0 to P3 into bits 0 to 3. For odd x and even y, P0 and P2 are set and the word is 5;
    // for every other combination P3 is set instead of P2.
    a.Emit(InstForm::P2rI, {{"Rd", 23}, {"Ra", RZ}, {"Imm20", 0xF}});
    Stg(a, 23, 10, 20);
    // Loads P0 to P3 from the low four bits of byte 1 of y, replacing the predicates packed above.
    // The next instruction puts them into byte 2 of x, where the mask 0xF means that only bits 16
    // to 19 change.
    a.Emit(InstForm::R2pI, {{"Ra", 7}, {"Imm20", 0xF}, {"ByteSel", 1}});
    a.Emit(InstForm::P2rI, {{"Rd", 24}, {"Ra", 6}, {"Imm20", 0xF}, {"ByteSel", 2}});
    Stg(a, 24, 10, 24);

    // Adds gid & 3 to the thread's byte offset, so neighbouring threads read different bytes of
    // their own word. Thread 6 reads byte 2 of its word, at offset 26.
    a.Emit(InstForm::Lop32i, {{"Rd", 25}, {"Ra", 2}, {"Imm32", 3}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::IaddR, {{"Rd", 25}, {"Ra", 25}, {"Rb", 3}});
    Address(a, 26, 25, InWord);
    Ldg(a, 28, 26, 0, LsSize2::U8);
    Stg(a, 28, 10, 28);
    Address(a, 26, 3, InWord);
    // Offset 2 is the upper half of x, and the load extends its sign into the full register.
    Ldg(a, 29, 26, 2, LsSize2::S16);
    Stg(a, 29, 10, 32);
    // Stores one byte at byte 1 of word 9, and the next line stores a half at the upper part of
    // word 10. The other bytes must keep the sentinel, which shows whether a narrow store leaves
    // its surroundings intact.
    Stg(a, 7, 10, 36 + 1, LsSize2::U8);
    Stg(a, 6, 10, 40 + 2, LsSize2::U16);

    // Allows amounts from 0 to 63. Without the wrap flag, amounts of 32 and more clear the word in
    // the left shift and fill it with the sign in the signed right shift.
    a.Emit(InstForm::Lop32i, {{"Rd", 30}, {"Ra", 7}, {"Imm32", 63}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::ShlR, {{"Rd", 31}, {"Ra", 6}, {"Rb", 30}});
    Stg(a, 31, 10, 44);
    a.Emit(InstForm::ShrR, {{"Rd", 31}, {"Ra", 6}, {"Rb", 30}, {"Signed", true}});
    Stg(a, 31, 10, 48);
    // 0xE8 is the majority function, (0xF0 & 0xCC) | (0xF0 & 0xAA) | (0xCC & 0xAA): a result bit
    // is set where at least two of the three operands have it.
    a.Emit(InstForm::Lop3I, {{"Rd", 32}, {"Ra", 6}, {"Imm20", 0x5A5A5}, {"Rc", 7}, {"Lut", 0xE8}});
    Stg(a, 32, 10, 52);

    // Each thread works on a word of its own block, so the returned value does not depend on
    // thread order. It is the sentinel that was there, and it goes to the word after.
    a.Emit(InstForm::Atom, {{"Rd", 33},
                            {"Ra", 10},
                            {"Rb", 6},
                            {"Offset", 56},
                            {"E", true},
                            {"Size", AtomSize::U32},
                            {"Op", AtomOp::Exch}});
    Stg(a, 33, 10, 60);
    a.Emit(
        InstForm::Atom,
        {{"Rd", RZ}, {"Ra", 10}, {"Rb", 7}, {"Offset", 64}, {"E", true}, {"Size", AtomSize::S32}, {"Op", AtomOp::Add}});
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "misc";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 3;
    uint32_t threads = c.Local * c.Groups;
    // Zero words up to the table's offset, so that the first entry pushed lands at byte 0x40.
    c.C1.assign(TableOffset / 4, 0);
    for (const char* label : {"case0", "case1", "case2", "case3"}) {
        // An entry is the distance in bytes from case0, so the first is 0. The order of the labels
        // is the order of the selector values.
        c.C1.push_back(static_cast<uint32_t>(a.LabelAddress(label) - a.LabelAddress("case0")));
    }
    c.Buffers = {Buffer(InWord, Inputs(threads, 17)), Buffer(In2Word, Inputs(threads, 26)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel))};
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid];
            uint32_t* out = &b[2].Words[gid * Outputs];
            // The limit of 3 mirrors the minimum in the program, so the default branch stands for
            // selectors 3 to 7.
            switch (std::min(x & 7, 3u)) {
            case 0: out[0] = x + 1; break;
            case 1: out[0] = y ^ x; break;
            case 2: out[0] = (x << 3) + 0x100; break;
            default: out[0] = x * 0x1234 + y; break;
            }
            out[1] = S(x) < S(y) ? 0xFFFFFFFF : 0;
            out[2] = x >= y ? 0x3F800000 : 0;
            out[3] = S(x) < S(y) ? 0xFFFFFFFF : 0;
            out[4] = x > y ? 0xFFFFFFFF : 0;
            bool p0 = x & 1, p1 = y & 1, p2 = p0 && !p1;
            out[5] = (p0 ? 1 : 0) | (p1 ? 2 : 0) | (p2 ? 4 : 0) | (p2 ? 0 : 8);
            out[6] = (x & ~0xF0000u) | ((y >> 8) & 0xF) << 16;
            out[7] = b[0].Words[gid] >> (8 * (gid & 3)) & 0xFF;
            out[8] = U(static_cast<int16_t>(x >> 16));
            out[9] = (Sentinel & ~0xFF00u) | (y & 0xFF) << 8;
            out[10] = (Sentinel & 0xFFFF) | x << 16;
            uint32_t n = y & 63;
            // C++ leaves shifts by 32 or more undefined, so the hardware's results are spelled
            // out: zero here, and a shift by 31 for the signed case below, which leaves only
            // copies of the sign.
            out[11] = n < 32 ? x << n : 0;
            out[12] = U(S(x) >> std::min(n, 31u));
            out[13] = (x & 0x5A5A5) | (x & y) | (0x5A5A5 & y);
            out[14] = x;
            out[15] = Sentinel;
            out[16] = Sentinel + y;
        }
    };
    return c;
}

// A loop with both a continue and a data-dependent break, calling a function that branches
// divergently, and a call, skipped by some threads, of a function that calls another.
ComputeCase Calls() {
    // R9 is the accumulator, R10 the loop index and R12 the limit. The function h changes R9 and
    // uses R13 and P5 as scratch, so the loop keeps nothing in those two.
    constexpr uint32_t Outputs = 3;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    a.Emit(InstForm::ImadI, {{"Rd", 8}, {"Ra", 2}, {"Imm20", Outputs * 4}, {"Rc", RZ}});
    Address(a, 24, 8, OutWord);

    a.Emit(InstForm::Mov32i, {{"Rd", 9}, {"Imm32", 0}});
    a.Emit(InstForm::Mov32i, {{"Rd", 10}, {"Imm32", 0}});
    a.Emit(InstForm::Lop32i, {{"Rd", 12}, {"Ra", 6}, {"Imm32", 15}, {"LogicOp", LogicOp::And}});
    // The limit lies between 2 and 17 while the index stops at 12. Some threads therefore leave
    // through the guarded BRK and others by running out of rounds.
    a.Emit(InstForm::Iadd32i, {{"Rd", 12}, {"Ra", 12}, {"Imm32", 2}});
    a.Emit(InstForm::Pbk, {{"Imm24", a.Label("brk")}});
    a.Bind("loop");
    // Pushed in each round inside the region of the outer PBK. When the guarded BRK is taken, this
    // round's entry is still pending, so the break has to leave past it.
    a.Emit(InstForm::Pcnt, {{"Imm24", a.Label("cont")}});
    a.Emit(InstForm::Lop32i, {{"Rd", 11}, {"Ra", 10}, {"Imm32", 1}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 1, 11, 0, IComp::Ne);
    // Odd rounds go straight to the increment, before the limit is tested. A thread with n = 3
    // thus skips round 3 and leaves in round 4.
    a.Emit(InstForm::Cont, {{"Pred", 1}});
    a.Emit(InstForm::IsetpR,
           {{"Pd", 2}, {"Pdn", PT}, {"Ra", 10}, {"Rb", 12}, {"SrcPred", PT}, {"Comparison", IComp::Ge}});
    a.Emit(InstForm::Brk, {{"Pred", 2}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("h")}});
    a.Emit(InstForm::Cont);
    a.Bind("cont");
    a.Emit(InstForm::Iadd32i, {{"Rd", 10}, {"Ra", 10}, {"Imm32", 1}});
    IsetpI(a, 3, 10, 12, IComp::Lt);
    a.Emit(InstForm::Bra, {{"Pred", 3}, {"Imm24", a.Label("loop")}});
    // Threads that finish all twelve rounds leave through BRK as well, so the entry pushed before
    // the loop is used up on each way out.
    a.Emit(InstForm::Brk);
    a.Bind("brk");
    Stg(a, 9, 24, 0);

    // The value of threads that do not make the call. The function outer overwrites R16, so the
    // default has to be set before the branch.
    a.Emit(InstForm::Mov32i, {{"Rd", 16}, {"Imm32", 0x55}});
    a.Emit(InstForm::Lop32i, {{"Rd", 13}, {"Ra", 7}, {"Imm32", 3}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 4, 13, 0, IComp::Eq);
    // CAL has no guard predicate: the call is branched around.
    a.Emit(InstForm::Bra, {{"Pred", 4}, {"Imm24", a.Label("skip")}});
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("outer")}});
    a.Bind("skip");
    Stg(a, 16, 24, 4);
    // Reads the accumulator again after the optional calls, so a call that disturbs R9 shows in
    // the third word.
    a.Emit(InstForm::Iadd32i, {{"Rd", 18}, {"Ra", 9}, {"Imm32", 5}});
    Stg(a, 18, 24, 8);
    a.Emit(InstForm::Exit);

    a.Bind("h"); // acc = acc * 3 + i, then odd: acc ^= y, even: acc += 7
    a.Emit(InstForm::ImadI, {{"Rd", 9}, {"Ra", 9}, {"Imm20", 3}, {"Rc", 10}});
    // A divergent if/else of its own inside a function that is called from a loop, so its join has
    // to nest within the loop's pending break and continue.
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("hjoin")}});
    a.Emit(InstForm::Lop32i, {{"Rd", 13}, {"Ra", 9}, {"Imm32", 1}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 5, 13, 0, IComp::Ne);
    // Taken where the accumulator is even. Odd values are XORed with y and reach the join through
    // their own SYNC.
    a.Emit(InstForm::Bra, {{"Pred", 5}, {"PredInv", true}, {"Imm24", a.Label("heven")}});
    a.Emit(InstForm::LopR, {{"Rd", 9}, {"Ra", 9}, {"Rb", 7}, {"LogicOp", LogicOp::Xor}, {"LPd", PT}});
    a.Emit(InstForm::Sync);
    a.Bind("heven");
    a.Emit(InstForm::Iadd32i, {{"Rd", 9}, {"Ra", 9}, {"Imm32", 7}});
    a.Emit(InstForm::Sync);
    a.Bind("hjoin");
    a.Emit(InstForm::Ret);

    // Calls another function before it returns, so two return addresses are pending inside inner.
    // The result passes from inner to outer in R15 and from outer to the caller in R16.
    a.Bind("outer");
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("inner")}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 16}, {"Ra", 15}, {"Imm32", 1}});
    a.Emit(InstForm::Ret);
    a.Bind("inner");
    a.Emit(InstForm::LopR, {{"Rd", 15}, {"Ra", 9}, {"Rb", 6}, {"LogicOp", LogicOp::Xor}, {"LPd", PT}});
    a.Emit(InstForm::Ret);

    ComputeCase c;
    c.Key = "calls";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 4;
    uint32_t threads = c.Local * c.Groups;
    c.Buffers = {Buffer(InWord, Inputs(threads, 19)), Buffer(In2Word, Inputs(threads, 34)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel))};
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid];
            uint32_t* out = &b[2].Words[gid * Outputs];
            // With x & 15 = 0 the limit is 2: round 0 gives 0 * 3 + 0 = 0, which is even and
            // becomes 7, round 1 is skipped and round 2 leaves. The first output is then 7 and the
            // third 12.
            uint32_t acc = 0, n = (x & 15) + 2;
            for (uint32_t i = 0; i < 12; i++) {
                if (i & 1) continue;
                if (i >= n) break;
                acc = acc * 3 + i;
                acc = (acc & 1) ? acc ^ y : acc + 7;
            }
            out[0] = acc;
            out[1] = (y & 3) == 0 ? 0x55 : (acc ^ x) + 1;
            out[2] = acc + 5;
        }
    };
    return c;
}

// Two-dimensional workgroups; a buffer address kept in shared memory and read back before use;
// buffers whose addresses are not aligned to the storage alignment; and a counter in shared
// memory that every thread of a workgroup increments.
ComputeCase Spill() {
    constexpr uint32_t Outputs = 3;
    // The 16 threads of a workgroup keep 8 bytes each at the start of shared memory, which takes
    // 128 bytes. The counter begins right behind them.
    constexpr uint32_t CounterByte = 128;
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", 0x20}}); // packed thread index
    a.Emit(InstForm::Lop32i, {{"Rd", 12}, {"Ra", 0}, {"Imm32", 0xFFFF}, {"LogicOp", LogicOp::And}});
    // 0x0A10 takes ten bits from position 16, the Y part of the packed index. The mask on the line
    // before keeps the X part from the low half.
    a.Emit(InstForm::BfeI, {{"Rd", 13}, {"Ra", 0}, {"Imm20", 0x0A10}});
    // The shift by 3 stands for the local width of 8, so R14 runs from 0 to 15 within a workgroup.
    // It serves as the shared memory slot and, further down, as an output.
    a.Emit(InstForm::IscaddR, {{"Rd", 14}, {"Ra", 13}, {"Rb", 12}, {"Shift", 3}}); // y * 8 + x
    a.Emit(InstForm::S2r, {{"Rd", 1}, {"SReg", SrCtaIdX}});
    a.Emit(InstForm::S2r, {{"Rd", 15}, {"SReg", SrCtaIdX + 1}});
    // Row times the number of workgroups per row plus the column. The row length is read from
    // constant buffer 3, which the case fills from Groups. With two per row, workgroup (1, 1) is
    // number 3.
    a.Emit(InstForm::XmadC, {{"Rd", 15}, {"Ra", 15}, {"CbufSlot", 3}, {"CbufOffset", 0}, {"Rc", 1}});
    a.Emit(InstForm::IscaddR, {{"Rd", 2}, {"Ra", 15}, {"Rb", 14}, {"Shift", 4}});
    a.Emit(InstForm::ShlI, {{"Rd", 3}, {"Ra", 2}, {"Imm20", 2}});

    // The address of x goes through shared memory, then is read back and used with an offset.
    a.Emit(InstForm::IaddI, {{"Rd", 5}, {"Ra", 3}, {"Imm20", -4}});
    Address(a, 4, 5, InWord);
    // Eight bytes per thread, indexed by the local number, hold one 64-bit address. The B64 store
    // takes R4 and R5 together, and the load puts them into R20 and R21.
    a.Emit(InstForm::ShlI, {{"Rd", 8}, {"Ra", 14}, {"Imm20", 3}});
    a.Emit(InstForm::Sts, {{"Rd", 4}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B64}});
    a.Emit(InstForm::Lds, {{"Rd", 20}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B64}});
    Ldg(a, 6, 20, 4);
    Address(a, 4, 3, In2Word);
    Ldg(a, 7, 4);

    a.Emit(InstForm::Mov32i, {{"Rd", 9}, {"Imm32", 1}});
    a.Emit(InstForm::Mov32i, {{"Rd", 10}, {"Imm32", CounterByte}});
    // All 16 threads of a workgroup add 1 to the same word, and each gets a different old value.
    // Each workgroup has a counter of its own.
    a.Emit(InstForm::Atoms, {{"Rd", 11}, {"Ra", 10}, {"Rb", 9}, {"Op", AtomOp::Add}, {"Size", AtomSize::U32}});

    a.Emit(InstForm::ImadI, {{"Rd", 16}, {"Ra", 2}, {"Imm20", Outputs * 4}, {"Rc", RZ}});
    Address(a, 24, 16, OutWord);
    a.Emit(InstForm::IaddR, {{"Rd", 17}, {"Ra", 6}, {"Rb", 7}});
    Stg(a, 17, 24, 0);
    Stg(a, 14, 24, 4);
    Address(a, 26, 3, OldsWord);
    Stg(a, 11, 26, 0);
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "spill";
    c.Code = a.FinishBytes();
    c.Local = 8;
    c.LocalY = 2;
    c.Groups = 2;
    c.GroupsY = 2;
    c.SharedBytes = 256;
    // The input and output addresses changed below are multiples of 4 but not of this alignment,
    // so a binding cannot begin exactly at the buffer's first byte.
    c.SbufAlign = 64;
    uint32_t threads = c.Local * c.LocalY * c.Groups * c.GroupsY;
    c.ConstantBuffers = {{3, {c.Groups}}};
    c.Buffers = {Buffer(InWord, Inputs(threads, 21)), Buffer(In2Word, Inputs(threads, 36)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel)),
                 Buffer(OldsWord, std::vector<uint32_t>(threads, Sentinel))};
    // Only the addresses move. The program follows by itself because constant buffer 0 is filled
    // from these fields later.
    c.Buffers[0].Address += 0x24;
    c.Buffers[2].Address += 0x14;
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t* out = &b[2].Words[gid * Outputs];
            out[0] = b[0].Words[gid] + b[1].Words[gid];
            out[1] = gid % 16;
            b[3].Words[gid] = gid % 16; // each workgroup's old counter values, in order
        }
    };
    // The counter starts at whatever shared memory holds: only the steps from it are compared.
    c.Canonical = [threads](std::vector<GlobalBuffer>& b) {
        // Handles each workgroup's 16 values separately, as each has its own counter. After
        // sorting, the smallest is subtracted from all of them, so values such as 7, 5 and 6
        // become 0, 1 and 2.
        std::vector<uint32_t>& olds = b[3].Words;
        for (uint32_t group = 0; group < threads / 16; group++) {
            auto begin = olds.begin() + group * 16, end = begin + 16;
            std::sort(begin, end);
            uint32_t first = *begin;
            for (auto it = begin; it != end; ++it) *it -= first;
        }
    };
    return c;
}

// Wider and narrower loads and stores of every memory (global quads, shared halves and pairs,
// constant-buffer pairs, local bytes and pairs), an output address kept in local memory, a
// multiply-add with carry in, and the remaining compare, select and predicate forms.
ComputeCase Extra() {
    // R40 to R43 hold the four input words a, b, c and d. Results are collected in R12 to R26 and
    // written at the end by stores of different widths, so the register numbers follow the output
    // order.
    constexpr uint32_t Outputs = 12;
    MaxwellAssembler a;
    GlobalIndex(a);
    a.Emit(InstForm::ShlI, {{"Rd", 8}, {"Ra", 2}, {"Imm20", 4}});
    Address(a, 4, 8, PairsWord);
    Ldg(a, 40, 4, 0, LsSize2::B128); // a, b, c, d
    a.Emit(InstForm::ImadI, {{"Rd", 9}, {"Ra", 2}, {"Imm20", Outputs * 4}, {"Rc", RZ}});
    Address(a, 10, 9, OutWord);
    // Puts the 64-bit output address in local memory and reads it back just before the final
    // stores. Those stores use the reloaded pair R30:R31 and not R10:R11.
    a.Emit(InstForm::Stl, {{"Rd", 10}, {"Ra", RZ}, {"Offset", 0x20}, {"Size", LsSize2::B64}});

    // Only the carry of a + b is wanted. The multiply-add below takes it in through X, so it must
    // follow before anything else writes the condition code.
    a.Emit(InstForm::IaddR, {{"Rd", RZ}, {"Ra", 40}, {"Rb", 41}, {"WriteCC", true}});
    a.Emit(InstForm::XmadR, {{"Rd", 12}, {"Ra", 40}, {"Rb", 41}, {"Rc", 42}, {"X", true}});
    // Selects a when d is greater than zero as a signed number, otherwise word 2 of constant
    // buffer 3. A d of zero takes the constant.
    a.Emit(InstForm::IcmpC, {{"Rd", 13},
                             {"Ra", 40},
                             {"CbufSlot", 3},
                             {"CbufOffset", 2},
                             {"Rc", 43},
                             {"Comparison", IComp::Gt},
                             {"Signed", true}});
    a.Emit(InstForm::IsetpR,
           {{"Pd", 0}, {"Pdn", PT}, {"Ra", 40}, {"Rb", 41}, {"SrcPred", PT}, {"Comparison", IComp::Lt}});
    a.Emit(InstForm::SelI, {{"Rd", 14}, {"Ra", 40}, {"Imm20", -5}, {"SrcPred", 0}});
    // PassB ignores the first operand and NegB inverts the second, so the result is simply ~b.
    a.Emit(InstForm::LopR,
           {{"Rd", 15}, {"Ra", 40}, {"Rb", 41}, {"LogicOp", LogicOp::PassB}, {"NegB", true}, {"LPd", PT}});
    // 0x80 is 0xF0 & 0xCC & 0xAA, the AND of all three operands. P1 records whether any bit is
    // left, for the predicate combination that follows.
    a.Emit(
        InstForm::Lop3R,
        {{"Rd", 16}, {"Ra", 40}, {"Rb", 41}, {"Rc", 42}, {"Lut", 0x80}, {"PredicateOp", PredicateOp::Nz}, {"LPd", 1}});
    // (P1 AND NOT P0) AND PT
    a.Emit(InstForm::Pset, {{"Rd", 17},
                            {"Src0Pred", 1},
                            {"Src1Pred", 0},
                            {"Src1PredInv", true},
                            {"BoolOpAB", BoolOp::And},
                            {"SrcPred", PT},
                            {"BoolOp", BoolOp::And}});

    a.Emit(InstForm::ShlI, {{"Rd", 5}, {"Ra", 0}, {"Imm20", 4}});
    // Writes the low half of a to the upper half of the word, and the next store puts the low half
    // of b below it. The 32-bit load then has to see both stores as one word, a.lo << 16 | b.lo.
    a.Emit(InstForm::Sts, {{"Rd", 40}, {"Ra", 5}, {"Offset", 2}, {"Size", LsSize2::U16}});
    a.Emit(InstForm::Sts, {{"Rd", 41}, {"Ra", 5}, {"Offset", 0}, {"Size", LsSize2::U16}});
    // Stores c and d as a pair from R42:R43. They come back in R20:R21 and are joined to c + d *
    // 3, so swapped halves give a different number.
    a.Emit(InstForm::Sts, {{"Rd", 42}, {"Ra", 5}, {"Offset", 8}, {"Size", LsSize2::B64}});
    a.Emit(InstForm::Lds, {{"Rd", 18}, {"Ra", 5}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Lds, {{"Rd", 19}, {"Ra", 5}, {"Offset", 2}, {"Size", LsSize2::S16}});
    a.Emit(InstForm::Lds, {{"Rd", 20}, {"Ra", 5}, {"Offset", 8}, {"Size", LsSize2::B64}});
    a.Emit(InstForm::ImadI, {{"Rd", 20}, {"Ra", 21}, {"Imm20", 3}, {"Rc", 20}});

    a.Emit(InstForm::Lop32i, {{"Rd", 24}, {"Ra", 2}, {"Imm32", 3}, {"LogicOp", LogicOp::And}});
    // Eight bytes per index, so gid & 3 selects one of the four pairs in the table. Both words are
    // loaded at once and XORed into one result.
    a.Emit(InstForm::ShlI, {{"Rd", 24}, {"Ra", 24}, {"Imm20", 3}});
    a.Emit(InstForm::Ldc, {{"Rd", 22}, {"Ra", 24}, {"Slot", 3}, {"Size", LsSize2::B64}});
    a.Emit(InstForm::LopR, {{"Rd", 22}, {"Ra", 22}, {"Rb", 23}, {"LogicOp", LogicOp::Xor}, {"LPd", PT}});

    a.Emit(InstForm::Stl, {{"Rd", 40}, {"Ra", RZ}, {"Offset", 0x30}, {"Size", LsSize2::B32}});
    // Overwrites byte 1 of the word stored just before. The signed byte load then returns that
    // byte extended, and the word load returns a with this byte replaced.
    a.Emit(InstForm::Stl, {{"Rd", 41}, {"Ra", RZ}, {"Offset", 0x31}, {"Size", LsSize2::U8}});
    a.Emit(InstForm::Ldl, {{"Rd", 25}, {"Ra", RZ}, {"Offset", 0x31}, {"Size", LsSize2::S8}});
    a.Emit(InstForm::Ldl, {{"Rd", 26}, {"Ra", RZ}, {"Offset", 0x30}, {"Size", LsSize2::B32}});

    a.Emit(InstForm::Ldl, {{"Rd", 30}, {"Ra", RZ}, {"Offset", 0x20}, {"Size", LsSize2::B64}});
    Stg(a, 12, 30, 0, LsSize2::B128);
    Stg(a, 16, 30, 16, LsSize2::B128);
    Stg(a, 20, 30, 32, LsSize2::B32);
    Stg(a, 22, 30, 36, LsSize2::B32);
    // A pair store of R25 and R26 fills words 10 and 11, which completes the twelve words begun by
    // the two B128 stores.
    Stg(a, 25, 30, 40, LsSize2::B64);
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "extra";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 3;
    c.SharedBytes = static_cast<int32_t>(Local * 16);
    uint32_t threads = c.Local * c.Groups;
    std::vector<uint32_t> table = {0x01020304, 0x10, 0xFFFF0000, 0x1234, 0x80000000, 7, 0x5A5A5A5A, 0xA5A5A5A5};
    c.ConstantBuffers = {{3, table}};
    std::vector<uint32_t> quads = Inputs(threads * 4, 23);
    // Every fifth thread gets b = ~a, so a + b is 0xFFFFFFFF, the largest sum without a carry. It
    // catches a carry that is set one too early.
    for (uint32_t gid = 0; gid < threads; gid += 5) quads[gid * 4 + 1] = ~quads[gid * 4]; // a + b with no carry
    c.Buffers = {Buffer(PairsWord, quads), Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel))};
    c.Reference = [threads, table](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            const uint32_t* q = &b[0].Words[gid * 4];
            uint32_t qa = q[0], qb = q[1], qc = q[2], qd = q[3];
            uint32_t* out = &b[1].Words[gid * Outputs];
            // Widening a to 64 bits before the addition keeps the bit that the 32-bit sum would
            // lose.
            uint32_t carry = uint64_t{qa} + qb > 0xFFFFFFFFu ? 1 : 0;
            out[0] = (qa & 0xFFFF) * (qb & 0xFFFF) + qc + carry;
            out[1] = S(qd) > 0 ? qa : table[2];
            out[2] = qa < qb ? qa : U(-5);
            out[3] = ~qb;
            out[4] = qa & qb & qc;
            out[5] = (out[4] != 0 && !(qa < qb)) ? 0xFFFFFFFF : 0;
            out[6] = (qa << 16) | (qb & 0xFFFF);
            out[7] = U(static_cast<int16_t>(qa & 0xFFFF));
            out[8] = qc + qd * 3;
            out[9] = table[(gid & 3) * 2] ^ table[(gid & 3) * 2 + 1];
            out[10] = U(static_cast<int8_t>(qb & 0xFF));
            out[11] = (qa & ~0xFF00u) | (qb & 0xFF) << 8;
        }
    };
    return c;
}

// A jump table whose targets lie before the jump, a loop left by SYNC, a function with its own
// BRK loop called from a loop, a load whose address predicated writes pick, and a reduction whose
// buffer depends on the side of a branch.
ComputeCase Backward() {
    constexpr uint32_t Outputs = 4;
    // Byte 0x80 puts 32 words in front of the jump table, which the case fills with zeros below.
    constexpr uint32_t TableOffset = 0x80;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    a.Emit(InstForm::ImadI, {{"Rd", 8}, {"Ra", 2}, {"Imm20", Outputs * 4}, {"Rc", RZ}});
    Address(a, 10, 8, OutWord);
    // Jumps over the three cases to the dispatch code. They are thus placed before the indirect
    // jump, and each of them has to branch forward to the join.
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("dispatch")}});
    a.Bind("case0");
    a.Emit(InstForm::Iadd32i, {{"Rd", 20}, {"Ra", 6}, {"Imm32", 100}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("case1");
    a.Emit(InstForm::LopR, {{"Rd", 20}, {"Ra", 6}, {"Rb", 7}, {"LogicOp", LogicOp::Xor}, {"LPd", PT}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("case2");
    a.Emit(InstForm::IaddR, {{"Rd", 20}, {"Ra", 7}, {"Rb", 6}, {"AvgMode", AvgMode::NegB}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("dispatch");
    a.Emit(InstForm::Lop32i, {{"Rd", 4}, {"Ra", 6}, {"Imm32", 3}, {"LogicOp", LogicOp::And}});
    // Selectors 2 and 3 both become 2, the last of the three table entries.
    a.Emit(InstForm::ImnmxI, {{"Rd", 5}, {"Ra", 4}, {"Imm20", 2}, {"SrcPred", PT}});
    a.Emit(InstForm::ShlI, {{"Rd", 5}, {"Ra", 5}, {"Imm20", 2}});
    a.Emit(InstForm::Ldc, {{"Rd", 5}, {"Ra", 5}, {"Offset", TableOffset}, {"Slot", 1}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Brx, {{"Ra", 5}, {"Imm24", a.Label("case0")}});
    a.Bind("join");
    Stg(a, 20, 10, 0);

    // sum over k < 4 of f(k), f adding j + k for j from 0 while j < k + (y & 3)
    a.Emit(InstForm::Mov32i, {{"Rd", 30}, {"Imm32", 0}});
    a.Emit(InstForm::Mov32i, {{"Rd", 31}, {"Imm32", 0}});
    a.Emit(InstForm::Lop32i, {{"Rd", 32}, {"Ra", 7}, {"Imm32", 3}, {"LogicOp", LogicOp::And}});
    a.Bind("oloop");
    // The function reads k from R30 and y & 3 from R32, and adds its part to R31. For y & 3 = 1
    // the four calls add 0, 3, 9 and 18, which makes 30.
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 30}, {"Ra", 30}, {"Imm32", 1}});
    IsetpI(a, 0, 30, 4, IComp::Lt);
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("oloop")}});
    Stg(a, 31, 10, 4);

    // the first multiple of 3 above x & 31, the loop left through SYNC
    a.Emit(InstForm::Lop32i, {{"Rd", 36}, {"Ra", 6}, {"Imm32", 31}, {"LogicOp", LogicOp::And}});
    // Pushed once in front of the loop. Each thread uses it up when its own condition is met, and
    // the code after the loop begins when all have arrived.
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("after")}});
    a.Emit(InstForm::Mov32i, {{"Rd", 35}, {"Imm32", 0}});
    a.Bind("sloop");
    // The step comes before the test, so the result is at least 3 and strictly above x & 31: 6
    // gives 9 and 31 gives 33. The reference computes the same without a loop by (n / 3 + 1) * 3.
    a.Emit(InstForm::Iadd32i, {{"Rd", 35}, {"Ra", 35}, {"Imm32", 3}});
    a.Emit(InstForm::IsetpR,
           {{"Pd", 1}, {"Pdn", PT}, {"Ra", 35}, {"Rb", 36}, {"SrcPred", PT}, {"Comparison", IComp::Gt}});
    a.Emit(InstForm::Sync, {{"Pred", 1}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("sloop")}});
    a.Bind("after");
    Stg(a, 35, 10, 8);

    // x & 4 ? in[gid] : in2[gid], the address written under P4 and under !P4
    a.Emit(InstForm::Lop32i, {{"Rd", 41}, {"Ra", 6}, {"Imm32", 4}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 4, 41, 0, IComp::Ne);
    // Emits the address computation twice, once under P4 and once under its inverse, so each
    // thread runs one of them. Both halves carry the same guard, so the pair never mixes two
    // buffers and the high add uses the carry of its own low add.
    for (auto [inverted, word] : {std::pair{false, InWord}, std::pair{true, In2Word}}) {
        a.Emit(InstForm::IaddC, {{"Rd", 24},
                                 {"Ra", 3},
                                 {"CbufSlot", 0},
                                 {"CbufOffset", word},
                                 {"WriteCC", true},
                                 {"Pred", 4},
                                 {"PredInv", inverted}});
        a.Emit(InstForm::IaddC, {{"Rd", 25},
                                 {"Ra", RZ},
                                 {"CbufSlot", 0},
                                 {"CbufOffset", word + 1},
                                 {"X", true},
                                 {"Pred", 4},
                                 {"PredInv", inverted}});
    }
    Ldg(a, 26, 24);
    Stg(a, 26, 10, 12);

    // one more in the counter of the buffer the branch picks
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("picked")}});
    a.Emit(InstForm::Lop32i, {{"Rd", 37}, {"Ra", 7}, {"Imm32", 16}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 2, 37, 0, IComp::Ne);
    // Taken where bit 4 of y is clear. Each side leaves one buffer's address in R38:R39, and the
    // single reduction after the join works on whichever it finds.
    a.Emit(InstForm::Bra, {{"Pred", 2}, {"PredInv", true}, {"Imm24", a.Label("other")}});
    Address(a, 38, RZ, CounterWord);
    a.Emit(InstForm::Sync);
    a.Bind("other");
    Address(a, 38, RZ, OldsWord);
    a.Emit(InstForm::Sync);
    a.Bind("picked");
    a.Emit(InstForm::Mov32i, {{"Rd", 40}, {"Imm32", 1}});
    // Adds 1 at offset 4, the middle word of a three-word buffer. The sentinels on both sides show
    // a reduction that hits the wrong word.
    a.Emit(InstForm::Red,
           {{"Rb2", 40}, {"Ra", 38}, {"Offset", 4}, {"E", true}, {"Size", AtomSize::U32}, {"Op", AtomOp::Add}});
    a.Emit(InstForm::Exit);

    a.Bind("f");
    a.Emit(InstForm::IaddR, {{"Rd", 33}, {"Ra", 30}, {"Rb", 32}});
    a.Emit(InstForm::Mov32i, {{"Rd", 34}, {"Imm32", 0}});
    // The function pushes its own break entry and uses it up before RET. Since it is called in
    // each round of the outer loop, an entry left behind would pile up.
    a.Emit(InstForm::Pbk, {{"Imm24", a.Label("fdone")}});
    a.Bind("floop");
    a.Emit(InstForm::IsetpR,
           {{"Pd", 3}, {"Pdn", PT}, {"Ra", 34}, {"Rb", 33}, {"SrcPred", PT}, {"Comparison", IComp::Ge}});
    // The limit k + (y & 3) is zero for k = 0 with y & 3 = 0, and the test at the top then returns
    // without adding anything.
    a.Emit(InstForm::Brk, {{"Pred", 3}});
    a.Emit(InstForm::Iadd3R, {{"Rd", 31}, {"Ra", 31}, {"Rb", 34}, {"Rc", 30}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 34}, {"Ra", 34}, {"Imm32", 1}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("floop")}});
    a.Bind("fdone");
    a.Emit(InstForm::Ret);

    ComputeCase c;
    c.Key = "backward";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 3;
    uint32_t threads = c.Local * c.Groups;
    c.C1.assign(TableOffset / 4, 0);
    for (const char* label : {"case0", "case1", "case2"}) {
        // The distances are positive because case0 comes first, although the jump itself goes
        // backwards from the dispatch code.
        c.C1.push_back(static_cast<uint32_t>(a.LabelAddress(label) - a.LabelAddress("case0")));
    }
    c.Buffers = {Buffer(InWord, Inputs(threads, 29)), Buffer(In2Word, Inputs(threads, 44)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel)),
                 Buffer(CounterWord, {Sentinel, 10, Sentinel}), Buffer(OldsWord, {Sentinel, 20, Sentinel})};
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t x = b[0].Words[gid], y = b[1].Words[gid];
            uint32_t* out = &b[2].Words[gid * Outputs];
            switch (std::min(x & 3, 2u)) {
            case 0: out[0] = x + 100; break;
            case 1: out[0] = x ^ y; break;
            default: out[0] = y - x; break;
            }
            uint32_t sum = 0;
            for (uint32_t k = 0; k < 4; k++) {
                for (uint32_t j = 0; j < k + (y & 3); j++) sum += j + k;
            }
            out[1] = sum;
            out[2] = ((x & 31) / 3 + 1) * 3;
            out[3] = x & 4 ? x : y;
            (y & 16 ? b[3] : b[4]).Words[1] += 1;
        }
    };
    return c;
}

// The bundled barrier example: each thread reads, through shared memory and across the barrier,
// the word its right neighbour in the workgroup stored.
ComputeCase Barrier() {
    // The local size built into the example, which differs from the 16 threads of most other
    // cases. The program does not come from the assembler here, so the case's settings have to fit
    // it.
    constexpr uint32_t Width = 64;
    ComputeCase c;
    c.Key = "barrier";
    // Finds the example by its name. A renamed example would match nothing here, and the case
    // would have no program.
    for (const Examples::ExampleShader& shader : Examples::ExampleShaders()) {
        if (shader.Name == "barrier") c.Code = shader.Code;
    }
    c.Local = Width;
    c.Groups = 4;
    c.SharedBytes = static_cast<int32_t>(Width * 4);
    uint32_t threads = c.Local * c.Groups;
    c.Buffers = {Buffer(InWord, Inputs(threads, 9)), Buffer(OutWord, std::vector<uint32_t>(threads, Sentinel))};
    c.Reference = [threads](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < threads; gid++) {
            uint32_t group = gid / Width;
            // The neighbour wraps around inside the workgroup: thread 63 reads word 0 and thread
            // 127 reads word 64.
            b[1].Words[gid] = b[0].Words[group * Width + (gid + 1) % Width];
        }
    };
    return c;
}

// Addresses past the shared and local memory a shader declares reach the memory's last word. Each
// thread fills its word of shared memory and reads past the end and, in thread 0, before the
// start; then every thread writes past the end. Each thread also writes its local memory past the
// end, through a register and through a constant address, and reads the last word back.
ComputeCase Bounds() {
    constexpr uint32_t Outputs = 6;
    // The offset added below is also far beyond the 64 bytes of shared memory that the case
    // declares, so one register serves for both memories.
    constexpr int LocalBytes = 4096; // a compute shader's local memory on the command line
    constexpr uint32_t PastEnd = 0x1234;
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    a.Emit(InstForm::ShlI, {{"Rd", 8}, {"Ra", 0}, {"Imm20", 2}});
    a.Emit(InstForm::Sts, {{"Rd", 6}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B32}});
    // Every thread's word must be in shared memory before any thread reads, because the two loads
    // below return words that other threads stored.
    a.Emit(InstForm::Bar, {{"BarOp", BarOp::Sync}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 9}, {"Ra", 8}, {"Imm32", LocalBytes}});
    // The address lies at least 4096 bytes in, so each thread reads the last word, the one filled
    // by thread 15.
    a.Emit(InstForm::Lds, {{"Rd", 10}, {"Ra", 9}, {"Offset", 0}, {"Size", LsSize2::B32}});
    // Adding 0xFFFFFFFC subtracts 4. Threads 1 to 15 read the word of the thread before them; for
    // thread 0 the address wraps to the top of the range and also ends up at the last word.
    a.Emit(InstForm::Iadd32i, {{"Rd", 12}, {"Ra", 8}, {"Imm32", 0xFFFFFFFCu}});
    a.Emit(InstForm::Lds, {{"Rd", 11}, {"Ra", 12}, {"Offset", 0}, {"Size", LsSize2::B32}});
    // Keeps the reads above apart from the writes below, which replace the last word. Without it a
    // thread could read the new value too early.
    a.Emit(InstForm::Bar, {{"BarOp", BarOp::Sync}});
    a.Emit(InstForm::Mov32i, {{"Rd", 13}, {"Imm32", PastEnd}});
    // All threads reach the same word, and the result is still fixed because all of them store the
    // same value.
    a.Emit(InstForm::Sts, {{"Rd", 13}, {"Ra", 9}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Bar, {{"BarOp", BarOp::Sync}});
    // After the last barrier each thread reads its own word again. Only thread 15 finds it
    // changed, which shows that the writes landed in the last word and nowhere else.
    a.Emit(InstForm::Lds, {{"Rd", 14}, {"Ra", 8}, {"Offset", 0}, {"Size", LsSize2::B32}});

    a.Emit(InstForm::Stl, {{"Rd", 6}, {"Ra", RZ}, {"Offset", 0}, {"Size", LsSize2::B32}});
    // R9 is at or beyond the end of local memory, so y goes to its last word. The two loads below
    // check that word and also word 0, which must still hold x.
    a.Emit(InstForm::Stl, {{"Rd", 7}, {"Ra", 9}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Ldl, {{"Rd", 15}, {"Ra", RZ}, {"Offset", LocalBytes - 4}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Ldl, {{"Rd", 16}, {"Ra", RZ}, {"Offset", 0}, {"Size", LsSize2::B32}});
    // The same through a constant address, twice the size of the memory. It writes the thread
    // index, so the last word's change from y to that index is visible in the next load.
    a.Emit(InstForm::Stl, {{"Rd", 2}, {"Ra", RZ}, {"Offset", 2 * LocalBytes}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Ldl, {{"Rd", 17}, {"Ra", RZ}, {"Offset", LocalBytes - 4}, {"Size", LsSize2::B32}});

    a.Emit(InstForm::ImadI, {{"Rd", 20}, {"Ra", 2}, {"Imm20", Outputs * 4}, {"Rc", RZ}});
    Address(a, 4, 20, OutWord);
    int outputs[Outputs] = {10, 11, 14, 15, 16, 17};
    for (uint32_t i = 0; i < Outputs; i++) Stg(a, outputs[i], 4, static_cast<int>(i * 4));
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "bounds";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.SharedBytes = static_cast<int32_t>(Local * 4);
    // Sized for one workgroup, as the reference also walks over Local threads only. The thread
    // index and the local index are therefore the same.
    c.Buffers = {Buffer(InWord, Inputs(Local, 13)), Buffer(In2Word, Inputs(Local, 14)),
                 Buffer(OutWord, std::vector<uint32_t>(Local * Outputs, Sentinel))};
    c.Reference = [](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& x = b[0].Words;
        for (uint32_t tid = 0; tid < Local; tid++) {
            uint32_t* out = &b[2].Words[tid * Outputs];
            out[0] = x[Local - 1];
            out[1] = x[tid == 0 ? Local - 1 : tid - 1];
            out[2] = tid == Local - 1 ? PastEnd : x[tid];
            out[3] = b[1].Words[tid];
            out[4] = x[tid];
            out[5] = tid;
        }
    };
    return c;
}

// The device's subgroup size, which the warp case tells the translator and computes with; 32
// without a device (the case then only translates).
uint32_t DeviceSubgroupSize() {
    // A null instance means that there is no device to ask.
    Ferrow::Tests::VulkanCompute* compute = Ferrow::Tests::VulkanCompute::Instance();
    return compute == nullptr ? 32 : compute->SubgroupSize();
}

// Lane counts from the start of the subgroup and has a meaning only when Valid is true. The
// reference gives a thread its own value where it is false.
struct ShuffleSource {
    uint32_t Lane;
    bool Valid;
};

// Where a console shuffle reads: the mask's bits 0..4 clamp, bits 8..12 split the warp into
// segments.
ShuffleSource ShuffleLane(int mode, uint32_t lane, uint32_t b, uint32_t mask) {
    // The modes are 0 for an index, 1 for up, 2 for down and 3 for butterfly. With mask 0x1C03 the
    // clamp is 3 and the segment bits are 0x1C, so lane 6 belongs to lanes 4 to 7: up by 1 reads
    // lane 5, while lane 4 would read lane 3 and is not valid.
    uint32_t clamp = mask & 31, segment = (mask >> 8) & 31;
    uint32_t minLane = lane & segment;
    uint32_t maxLane = (clamp & ~segment) | minLane;
    switch (mode) {
    case 0: {
        uint32_t source = (b & ~segment) | minLane;
        return {source, source <= maxLane};
    }
    // The subtraction can go below zero and wrap to a large unsigned number, so the comparison
    // with the segment's first lane is signed.
    case 1: return {lane - b, static_cast<int32_t>(lane - b) >= static_cast<int32_t>(minLane)};
    case 2: return {lane + b, lane + b <= maxLane};
    default: return {lane ^ b, (lane ^ b) <= maxLane};
    }
}

// Each quad lane picks one of x + y, -x + y, x - y and y by its two bits of the mask.
float SwizzleAdd(float x, float y, uint32_t mask, uint32_t lane) {
    // Mask 0xE4 holds 0, 1, 2 and 3 for the quad's lanes 0 to 3, so each lane takes a different
    // form. Mask 0x1B holds the same numbers in the opposite order.
    switch ((mask >> (2 * (lane & 3))) & 3) {
    case 0: return x + y;
    case 1: return y - x;
    case 2: return x - y;
    default: return y;
    }
}

// Shuffles of all four modes (register and immediate lanes and masks), votes and ballots of a
// predicate that is uniform in some subgroups and mixed in others, and swizzled adds. The job
// reports the device's subgroup size, and the reference computes with that many lanes.
ComputeCase Warp() {
    // The block has room for 16 words but only ten are written. The other six must keep the
    // sentinel.
    constexpr uint32_t Outputs = 16;
    uint32_t subgroup = DeviceSubgroupSize();
    // A workgroup has 16 threads, so a subgroup of 32 has at most 16 of them in use. Shuffles,
    // ballots and the reference all count with this smaller number.
    uint32_t lanes = std::min(subgroup, Local);
    // Every valid source lane stays inside the host subgroup: the clamp is its last lane.
    int clamp = static_cast<int>(lanes - 1);
    // With 16 lanes this is 9, so lane 0 reads lane 9 and lane 9 reads lane 0. The XOR stays below
    // 16, which keeps each partner within the subgroup.
    int butterfly = static_cast<int>(lanes / 2 + 1);
    MaxwellAssembler a;
    GlobalIndex(a);
    LoadInputs(a);
    Address(a, 4, 3, FloatXWord);
    Ldg(a, 8, 4);
    Address(a, 4, 3, FloatYWord);
    Ldg(a, 9, 4);

    a.Emit(InstForm::Lop32i, {{"Rd", 11}, {"Ra", 7}, {"Imm32", 31}, {"LogicOp", LogicOp::And}});
    a.Emit(InstForm::Shfl, {{"Rd", 20},
                            {"LPd", 0},
                            {"Ra", 6},
                            {"Rb", 11},
                            {"MaskIsImm", true},
                            {"MaskImm", clamp},
                            {"Mode", ShflMode::Idx}});
    // The mask splits the subgroup into segments of four lanes. The first lane of each has no lane
    // below it and gets its own value with a false predicate.
    a.Emit(InstForm::Shfl, {{"Rd", 21},
                            {"LPd", 1},
                            {"Ra", 6},
                            {"LaneIsImm", true},
                            {"LaneImm", 1},
                            {"MaskIsImm", true},
                            {"MaskImm", 0x1C03},
                            {"Mode", ShflMode::Up}});
    a.Emit(InstForm::ShrI, {{"Rd", 12}, {"Ra", 7}, {"Imm20", 5}});
    a.Emit(InstForm::Lop32i, {{"Rd", 12}, {"Ra", 12}, {"Imm32", 7}, {"LogicOp", LogicOp::And}});
    // This time the mask comes from a register, and the lane distance in R12 is a value from 0 to
    // 7 taken from bits 5 to 7 of y.
    a.Emit(InstForm::Mov32i, {{"Rd", 13}, {"Imm32", clamp}});
    a.Emit(InstForm::Shfl, {{"Rd", 22}, {"LPd", 2}, {"Ra", 6}, {"Rb", 12}, {"Rc", 13}, {"Mode", ShflMode::Down}});
    a.Emit(InstForm::Shfl, {{"Rd", 23},
                            {"LPd", 3},
                            {"Ra", 6},
                            {"LaneIsImm", true},
                            {"LaneImm", butterfly},
                            {"MaskIsImm", true},
                            {"MaskImm", 0x1F},
                            {"Mode", ShflMode::Bfly}});
    // Saves the validity bits of the four shuffles. It has to come before the votes, which write
    // P0 to P2 again.
    a.Emit(InstForm::P2rI, {{"Rd", 24}, {"Ra", RZ}, {"Imm20", 0xF}});

    a.Emit(InstForm::Lop32i, {{"Rd", 14}, {"Ra", 6}, {"Imm32", 1}, {"LogicOp", LogicOp::And}});
    IsetpI(a, 5, 14, 0, IComp::Ne);
    // R25 receives one bit per lane whose predicate is true, and P0 tells whether all of them are.
    // The next vote inverts the predicate, so it collects the lanes where it is false.
    a.Emit(InstForm::Vote, {{"Rd", 25}, {"VPd", 0}, {"SrcPred", 5}, {"VoteMode", VoteMode::All}});
    a.Emit(InstForm::Vote, {{"Rd", 26}, {"VPd", 1}, {"SrcPred", 5}, {"SrcPredInv", true}, {"VoteMode", VoteMode::Any}});
    // Wants only the predicate, which is true when all lanes agree, whether on true or on false.
    // The ballot goes to RZ.
    a.Emit(InstForm::Vote, {{"Rd", RZ}, {"VPd", 2}, {"SrcPred", 5}, {"VoteMode", VoteMode::Eq}});
    a.Emit(InstForm::P2rI, {{"Rd", 27}, {"Ra", RZ}, {"Imm20", 0x7}});

    a.Emit(InstForm::Fswzadd, {{"Rd", 28}, {"Ra", 8}, {"Rb", 9}, {"SwizzleMask", 0xE4}});
    // Swaps the operands as well as the order of the mask, so an implementation that mixes up the
    // two inputs fails in at least one of the two results.
    a.Emit(InstForm::Fswzadd, {{"Rd", 29}, {"Ra", 9}, {"Rb", 8}, {"SwizzleMask", 0x1B}});

    a.Emit(InstForm::ShlI, {{"Rd", 30}, {"Ra", 2}, {"Imm20", 6}});
    Address(a, 4, 30, OutWord);
    int outputs[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    for (uint32_t i = 0; i < std::size(outputs); i++) Stg(a, outputs[i], 4, static_cast<int>(i * 4));
    a.Emit(InstForm::Exit);

    ComputeCase c;
    c.Key = "warp";
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = 4;
    // The program's immediates depend on this number, so the translator has to be told the same
    // one that the device uses.
    c.Subgroup = subgroup;
    uint32_t threads = c.Local * c.Groups;

    // Bit 0 of the first input is the voted predicate: set in every lane of one subgroup, in none
    // of the next, mixed in the third and in one lane of the fourth.
    std::vector<uint32_t> in = Inputs(threads, 3);
    // The pattern changes from one subgroup to the next, so the votes see uniformly true,
    // uniformly false and mixed predicates. With 16 lanes the 64 threads make exactly four
    // subgroups, one for each pattern.
    for (uint32_t gid = 0; gid < threads; gid++) {
        uint32_t lane = gid % lanes;
        bool p = true;
        switch ((gid / lanes) % 4) {
        case 0: p = true; break;
        case 1: p = false; break;
        case 2: p = (in[gid] >> 7 & 1) != 0; break;
        default: p = lane == 3; break;
        }
        // Only bit 0 changes, so the shuffles still move well-spread values.
        in[gid] = (in[gid] & ~1u) | (p ? 1u : 0u);
    }
    // Nonzero floats with few bits, so that the sums are exact in any order.
    std::vector<uint32_t> fx(threads), fy(threads);
    for (uint32_t gid = 0; gid < threads; gid++) {
        // The numerator is a whole number from -100 to 100, and the added quarter keeps the value
        // away from zero. Thread 0 gets -99.75 here and -78.5 below, whose sum -178.25 is exact in
        // a float.
        fx[gid] = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(gid * 37 % 201) - 100) + 0.25f);
        fy[gid] = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(gid * 53 % 157) - 78) - 0.5f);
    }
    c.Buffers = {Buffer(InWord, in), Buffer(In2Word, Inputs(threads, 14)),
                 Buffer(OutWord, std::vector<uint32_t>(threads * Outputs, Sentinel)), Buffer(FloatXWord, fx),
                 Buffer(FloatYWord, fy)};
    c.Reference = [threads, lanes, clamp, butterfly](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& x = b[0].Words;
        const std::vector<uint32_t>& y = b[1].Words;
        for (uint32_t gid = 0; gid < threads; gid++) {
            // Assumes that threads fill the lanes of a subgroup in index order, so a subgroup is a
            // run of consecutive threads beginning at first.
            uint32_t lane = gid % lanes, first = gid - lane;
            uint32_t* out = &b[2].Words[gid * Outputs];
            // Repeats the four shuffles in the order of the program, so the array index is both
            // the output word and the bit in the validity word.
            struct {
                int Mode;
                uint32_t B, Mask;
            } shuffles[] = {{0, y[gid] & 31, static_cast<uint32_t>(clamp)},
                            {1, 1, 0x1C03},
                            {2, (y[gid] >> 5) & 7, static_cast<uint32_t>(clamp)},
                            {3, static_cast<uint32_t>(butterfly), 0x1F}};
            uint32_t valid = 0;
            for (int i = 0; i < 4; i++) {
                ShuffleSource source = ShuffleLane(shuffles[i].Mode, lane, shuffles[i].B, shuffles[i].Mask);
                out[i] = source.Valid ? x[first + source.Lane] : x[gid];
                valid |= (source.Valid ? 1u : 0u) << i;
            }
            out[4] = valid;

            uint32_t ballot = 0;
            for (uint32_t l = 0; l < lanes; l++) ballot |= (x[first + l] & 1) << l;
            // A shift by 32 is undefined, hence the separate branch for a full 32 lanes.
            uint32_t everyLane = lanes == 32 ? 0xFFFFFFFFu : (1u << lanes) - 1;
            // An empty ballot and a full one both count as equal, and anyClear is the opposite of
            // all, as some lane must then be false.
            bool all = ballot == everyLane, anyClear = ballot != everyLane, equal = ballot == 0 || all;
            out[5] = ballot;
            out[6] = ~ballot & everyLane;
            out[7] = (all ? 1u : 0u) | (anyClear ? 2u : 0u) | (equal ? 4u : 0u);

            float fx = std::bit_cast<float>(b[3].Words[gid]), fy = std::bit_cast<float>(b[4].Words[gid]);
            out[8] = std::bit_cast<uint32_t>(SwizzleAdd(fx, fy, 0xE4, lane));
            out[9] = std::bit_cast<uint32_t>(SwizzleAdd(fy, fx, 0x1B, lane));
        }
    };
    return c;
}

} // namespace

// All fields are zero except the render scales, which are 1.0 so that scaled coordinates stay as
// they are. Each scale has a slot of FieldSize bytes, and only the slot's first word is set.
std::vector<uint32_t> DefaultSupportBuffer() {
    namespace Support = Ferrow::Graphics::Shader::SupportBuffer;
    std::vector<uint32_t> words(Support::RequiredSize / 4);
    for (int32_t i = 0; i < Support::RenderScaleLength; i++) {
        words[(Support::RenderScaleOffset + i * Support::FieldSize) / 4] = std::bit_cast<uint32_t>(1.0f);
    }
    return words;
}

// Lays the case's own words over the defaults from the beginning of the buffer, so a short list
// leaves the later defaults in place. The length is checked before the copy, which would otherwise
// write past the end; a list that is too long throws.
std::vector<uint32_t> SupportBufferContents(const ComputeCase& c) {
    std::vector<uint32_t> words = DefaultSupportBuffer();
    if (c.Support.size() > words.size()) throw std::length_error("The case's support buffer is too long.");
    std::copy(c.Support.begin(), c.Support.end(), words.begin());
    return words;
}

// Returns 18 zero-filled buffers of 64 KiB each. A case's slots have to be below 18 and its words
// have to fit in one buffer, as the copies below go straight to those positions.
std::vector<std::vector<uint32_t>> ConstantBufferContents(const ComputeCase& c) {
    constexpr uint32_t ConstantBufferWords = 16384;
    std::vector<std::vector<uint32_t>> cbufs(18, std::vector<uint32_t>(ConstantBufferWords));
    for (const GlobalBuffer& g : c.Buffers) {
        // Writes the three words a program expects for each buffer: the low address, the high
        // address and the size in bytes. The helper Address reads the first two, at cbWord and
        // cbWord + 1.
        cbufs[0][g.CbWord] = static_cast<uint32_t>(g.Address);
        cbufs[0][g.CbWord + 1] = static_cast<uint32_t>(g.Address >> 32);
        cbufs[0][g.CbWord + 2] = static_cast<uint32_t>(g.Words.size() * 4);
    }
    // Runs after the addresses are written, so a case that supplies slot 0 itself would replace
    // them from word 0 on. The words of C1 go in last and take precedence in slot 1.
    for (const auto& [slot, words] : c.ConstantBuffers) std::copy(words.begin(), words.end(), cbufs[slot].begin());
    std::copy(c.C1.begin(), c.C1.end(), cbufs[1].begin());
    return cbufs;
}

std::vector<ComputeCase> ComputeCases() {
    // Building the list runs all the assembler code above, and Warp also asks the device for its
    // subgroup size. The float and texture cases are built elsewhere and follow these thirteen.
    std::vector<ComputeCase> cases = {Integer(), Flow(),  Memory(),   Wide(),    Nested(), Misc(),  Calls(),
                                      Spill(),   Extra(), Backward(), Barrier(), Warp(),   Bounds()};
    for (ComputeCase& c : FloatComputeCases()) cases.push_back(std::move(c));
    for (ComputeCase& c : TextureComputeCases()) cases.push_back(std::move(c));
    return cases;
}

} // namespace BremXlateTests
