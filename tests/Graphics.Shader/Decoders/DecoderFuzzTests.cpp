/*
 * Runs a long series of generated programs through the shader decoder and checks that a decode
 * either gives a program that passes CheckDecodedProgram or ends in a Ferrow exception.
 * CodeGenerator writes a code buffer and a jump table, and FuzzAccessor owns both buffers and
 * serves them to Decoder::Decode, so they are refilled before each decode. One fixed seed drives a
 * single random sequence through the whole run, so reaching a failing program again means
 * generating the ones before it too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/Decoder.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/DecodedProgramChecker.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Decoders;
using Maxwell::Assembler::MaxwellAssembler;
namespace Common = Ferrow::Common;

// Random code that hits the decoder's hard parts often: mostly control flow with short
// displacements (aligned or not), jump-table patterns, calls and words of no form at all.
class CodeGenerator {
public:
    // Prepares two ways to draw an instruction: fixed_ holds the pattern bits of each row in table
    // order, and flow_ points at the rows that steer control flow or build a jump table. ImnmxI
    // and ShlI are chosen by form, so other forms of those instructions come only from the wider
    // draws in Word.
    explicit CodeGenerator(uint64_t seed) : random_(seed) {
        for (const InstRegistration& row : InstRegistrations) {
            fixed_.push_back(FixedBits(row));
            switch (row.Name) {
            case InstName::Bra:
            case InstName::Brk:
            case InstName::Brx:
            case InstName::Cal:
            case InstName::Cont:
            case InstName::Exit:
            case InstName::Pbk:
            case InstName::Pcnt:
            case InstName::Ret:
            case InstName::Ssy:
            case InstName::Sync:
            case InstName::Ldc: flow_.push_back(&row); break;
            default:
                if (row.Emitter == InstForm::ImnmxI || row.Emitter == InstForm::ShlI) flow_.push_back(&row);
                break;
            }
        }
    }

    void Program(std::vector<uint64_t>& code) {
        // Gives 2 to 25 words. Word takes the length as well, to keep displacements near the code.
        size_t length = 2 + Below(24);
        code.resize(length);
        for (uint64_t& word : code) word = Word(length);
        // The pattern writes up to index 5, and a length of 8 leaves two words behind the Brx at
        // 40 as possible targets.
        if (length >= 8 && Chance(3)) {
            // A jump-table pattern at the start, around the scheduling word at 32.
            code[1] = Assembled(InstForm::ImnmxI, {{"Rd", 1}, {"Imm20", Below(8)}, {"SrcPred", PT}});
            code[2] = Assembled(InstForm::ShlI, {{"Rd", 2}, {"Ra", 1}, {"Imm20", 2}});
            code[3] = Assembled(InstForm::Ldc, {{"Rd", 3}, {"Ra", 2}, {"Slot", 1}, {"Offset", Below(4) * 4}});
            code[5] = Assembled(InstForm::Brx, {{"Ra", 3}, {"Imm24", Below(64) & ~uint64_t{7}}, {"Ccc", Ccc::T}});
        }
    }

    void Table(std::vector<uint32_t>& words) {
        words.resize(Below(24));
        for (uint32_t& word : words) {
            // Mostly multiples of 8 from 0 to 376. Code is at most 200 bytes long, so entries land
            // both inside and outside it.
            word = Chance(8) ? static_cast<uint32_t>(random_()) : static_cast<uint32_t>(Below(48) * 8);
        }
    }

private:
    uint64_t Below(uint64_t n) { return random_() % n; }
    static uint64_t Assembled(InstForm form, MaxwellAssembler::Fields fields) {
        MaxwellAssembler a;
        a.Emit(form, fields);
        // The assembler puts a scheduling word in front of the instruction, so the instruction is
        // the last word.
        return a.Finish().back();
    }
    bool Chance(uint64_t oneIn) { return Below(oneIn) == 0; }

    struct Fixed {
        uint64_t mask = 0;
        uint64_t bits = 0;
    };

    // Pattern[0] describes bit 63 and Pattern[63] describes bit 0. A pattern that starts with 1x0
    // sets bits 63 and 61 in mask, but only bit 63 in bits.
    static Fixed FixedBits(const InstRegistration& row) {
        Fixed fixed;
        for (int i = 0; i < 64; i++) {
            uint64_t bit = uint64_t{1} << (63 - i);
            if (row.Pattern[i] != 'x') fixed.mask |= bit;
            if (row.Pattern[i] == '1') fixed.bits |= bit;
        }
        return fixed;
    }

    uint64_t FromPattern(const InstRegistration& row) {
        // The index is computed from the address of row, so row must refer to an element of
        // InstRegistrations itself, not to a copy.
        const Fixed& fixed = fixed_[static_cast<size_t>(&row - InstRegistrations.data())];
        return (random_() & ~fixed.mask) | fixed.bits;
    }

    // Starts from a random instance of one pattern, then overrides selected fields most of the
    // time. What is left random keeps odd guards, conditions and offsets in the mix.
    uint64_t Word(size_t length) {
        if (Chance(10)) return random_();
        const InstRegistration& row =
            Chance(4) ? InstRegistrations[Below(InstRegistrations.size())] : *flow_[Below(flow_.size())];
        uint64_t word = FromPattern(row);
        InstForm form = row.Emitter;
        auto set = [&](std::string_view name, int64_t value) {
            word = MaxwellAssembler::WithField(form, word, name, value);
        };
        if (!Chance(4)) {
            set("Pred", PT); // always-true guard
            set("PredInv", 0);
        }
        if (MaxwellAssembler::HasField(form, "Ccc") && !Chance(4)) set("Ccc", Common::ToUnderlying(Ccc::T));
        if (MaxwellAssembler::HasField(form, "Imm24") && !Chance(8)) {
            // A displacement that stays near the code, usually on an instruction boundary.
            int64_t span = static_cast<int64_t>(length) * 8 + 16;
            // For 10 words span is 96, so the draw covers -96 to 95. Clearing the low three bits
            // rounds down, which turns -3 into -8.
            int64_t displacement = static_cast<int64_t>(Below(static_cast<uint64_t>(2 * span))) - span;
            if (!Chance(6)) displacement &= ~int64_t{7};
            set("Imm24", displacement);
        }
        // Slot 1, a shift by 2 and an unsigned minimum are what the decoder needs to follow a jump
        // table. Each is forced two times in three, so near misses occur as well.
        if (form == InstForm::Ldc && !Chance(3)) {
            set("Slot", 1);
            set("AddressMode", 0);
        }
        if (form == InstForm::ShlI && !Chance(3)) set("Imm20", 2);
        if (form == InstForm::ImnmxI && !Chance(3)) {
            set("Signed", 0);
            set("SrcPred", PT);
            set("SrcPredInv", 0);
        }
        // Few registers, so that patterns connect.
        if (MaxwellAssembler::HasField(form, "Ra") && Chance(3)) set("Ra", static_cast<int64_t>(Below(4)));
        if (MaxwellAssembler::HasField(form, "Rd") && Chance(3)) set("Rd", static_cast<int64_t>(Below(4)));
        return word;
    }

    std::mt19937_64 random_;
    std::vector<const InstRegistration*> flow_;
    std::vector<Fixed> fixed_;
};

// Serves words straight from the generator's buffers; the test accessor's byte copies would
// cost more than the decoding.
class FuzzAccessor final : public IGpuAccessor {
public:
    std::vector<uint64_t> Code;
    std::vector<uint32_t> ConstantBuffer1;

    std::span<const uint64_t> GetCode(uint64_t address, int32_t) override {
        // An address equal to the code size passes and yields an empty span; only larger ones
        // throw.
        if (address > Code.size() * 8) throw Ferrow::Common::ArgumentOutOfRangeException::ForParam("address");
        if (address % 8 != 0) {
            misaligned_.clear();
            // Joins the upper bytes of one word with the lower bytes of the next: at address 4,
            // the high half of word 0 becomes the low half of the result. An unaligned position
            // that passes the loop condition cannot lie in the last word, so the index at / 8 + 1
            // stays in range. The returned span is valid until the next misaligned call.
            for (uint64_t at = address; at + 8 <= Code.size() * 8; at += 8) {
                uint64_t low = Code[at / 8] >> (8 * (at % 8));
                uint64_t high = Code[at / 8 + 1] << (64 - 8 * (at % 8));
                misaligned_.push_back(low | high);
            }
            return misaligned_;
        }
        return std::span<const uint64_t>(Code).subspan(address / 8);
    }

    uint32_t ConstantBuffer1Read(int32_t offset) override {
        // Negative, unaligned or too large offsets read as 0, so a table longer than the buffer
        // still gets an entry.
        if (offset < 0 || offset % 4 != 0 || static_cast<size_t>(offset / 4) >= ConstantBuffer1.size()) return 0;
        return ConstantBuffer1[static_cast<size_t>(offset / 4)];
    }

    int32_t ReserveConstantBufferBinding() override { return 1; }
    int32_t ReserveStorageBufferBinding() override { return 1; }
    int32_t ReserveTextureBinding(int32_t) override { return 1; }
    int32_t ReserveImageBinding(int32_t) override { return 1; }

private:
    std::vector<uint64_t> misaligned_;
};

TEST(DecoderFuzz, RandomCodeDecodesOrFailsCleanly) {
    constexpr int Programs = 100000;
    CodeGenerator generator(0x5EED);
    int decoded = 0;
    int failed = 0;
    // One accessor and one arena serve a batch of programs: made anew for each, they would cost
    // more than the decoding under the sanitizers.
    constexpr int Batch = 500;
    FuzzAccessor accessor;
    Translation::ShaderDefinitions definitions(ShaderStage::Vertex, 1, 1, 1);
    std::optional<Ferrow::Common::Arena> arena;
    std::optional<Ferrow::Common::ArenaScope> scope;
    for (int i = 0; i < Programs; i++) {
        if (i % Batch == 0) {
            // The scope was built on the arena, so it has to end before emplace destroys the old
            // arena and makes a new one.
            scope.reset();
            arena.emplace();
            scope.emplace(*arena);
        }
        generator.Program(accessor.Code);
        generator.Table(accessor.ConstantBuffer1);
        try {
            DecodedProgram program = Decoder::Decode(definitions, accessor, 0);
            decoded++;
            std::vector<std::string> errors = Ferrow::Tests::CheckDecodedProgram(program);
            if (!errors.empty()) {
                ADD_FAILURE() << "program " << i << ": " << errors[0];
                // Stops at the first bad program, so the counts below then cover only the programs
                // run so far.
                break;
            }
        } catch (const Ferrow::Common::Exception&) {
            failed++; // malformed code ends the job with an error: fine
        }
    }
    // Both outcomes must be common, or the generator tests little.
    EXPECT_GT(decoded, Programs / 10);
    // With 100000 programs, each outcome must occur more than 10000 times.
    EXPECT_GT(failed, Programs / 10);
}

} // namespace
