#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"

namespace Ferrow::Graphics::Shader::Translation {

// Turns the registers that a called function shares with its caller into explicit input and
// output arguments. Runs on Register operands, before SSA construction.
class RegisterUsage {
public:
    // General registers 0..255 in four words, then predicates, then flags.
    struct RegisterMask {
        uint64_t Gpr0 = 0, Gpr1 = 0, Gpr2 = 0, Gpr3 = 0, Predicates = 0, Flags = 0;

        static constexpr int WordsCount = 6;

        constexpr RegisterMask() = default;
        constexpr RegisterMask(uint64_t gpr0, uint64_t gpr1, uint64_t gpr2, uint64_t gpr3, uint64_t predicates,
                               uint64_t flags)
            : Gpr0(gpr0), Gpr1(gpr1), Gpr2(gpr2), Gpr3(gpr3), Predicates(predicates), Flags(flags) {}

        // Fails with ArgumentOutOfRangeException ("index") outside 0..5.
        uint64_t GetMask(int index) const;

        friend constexpr RegisterMask operator&(const RegisterMask& a, const RegisterMask& b) {
            return {a.Gpr0 & b.Gpr0,  a.Gpr1 & b.Gpr1, a.Gpr2 & b.Gpr2, a.Gpr3 & b.Gpr3, a.Predicates & b.Predicates,
                    a.Flags & b.Flags};
        }
        friend constexpr RegisterMask operator|(const RegisterMask& a, const RegisterMask& b) {
            return {a.Gpr0 | b.Gpr0,  a.Gpr1 | b.Gpr1, a.Gpr2 | b.Gpr2, a.Gpr3 | b.Gpr3, a.Predicates | b.Predicates,
                    a.Flags | b.Flags};
        }
        friend constexpr RegisterMask operator~(const RegisterMask& a) {
            return {~a.Gpr0, ~a.Gpr1, ~a.Gpr2, ~a.Gpr3, ~a.Predicates, ~a.Flags};
        }
        constexpr RegisterMask& operator&=(const RegisterMask& other) { return *this = *this & other; }
        constexpr RegisterMask& operator|=(const RegisterMask& other) { return *this = *this | other; }
        constexpr bool operator==(const RegisterMask&) const = default;
        int32_t GetHashCode() const;
    };

    struct FunctionRegisterUsage {
        std::vector<Decoders::Register> InArguments;
        std::vector<Decoders::Register> OutArguments;
    };

    // Analyses one called function and inserts its argument copies.
    static FunctionRegisterUsage RunPass(const ControlFlowGraph& graph);

    // Gives every Call of the blocks the registers of the callee's usage as sources and
    // destinations (after a null slot for a returned value).
    static void FixupCalls(std::span<IntermediateRepresentation::BasicBlock* const> blocks,
                           std::span<const FunctionRegisterUsage> usages);

    // Fails with IndexOutOfRangeException for a general register above 255.
    static RegisterMask GetMask(Decoders::Register reg);
    static void LoadLocals(IntermediateRepresentation::BasicBlock* block, const RegisterMask& mask,
                           std::vector<Decoders::Register>& inArguments);
    static void StoreLocals(IntermediateRepresentation::BasicBlock* block, const RegisterMask& mask,
                            int32_t firstArgument, std::vector<Decoders::Register>& outArguments);
    static std::pair<Decoders::RegisterType, int32_t> GetRegTypeAndBaseIndex(int word);
    static bool EndsWithReturn(const IntermediateRepresentation::BasicBlock* block);
};

} // namespace Ferrow::Graphics::Shader::Translation
