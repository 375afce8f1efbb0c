#pragma once
// Turns an LOP3 truth table into a short expression of bitwise IR operations: a table is tried
// under every swap and inversion of the three operands until it, or its complement, is one of
// a few known shapes.
#include <array>
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions {

class Lop3Expression {
public:
    using Operand = IntermediateRepresentation::Operand;

    // Bit 4a + 2b + c of the table is the result for input bits a of A, b of B and c of C.
    static Operand* GetFromTruthTable(Translation::EmitterContext& context, Operand* a, Operand* b, Operand* c,
                                      int32_t table);

    // The expression of a known shape over x, y and z, or null (appending nothing).
    static Operand* GetExpr(int32_t table, Translation::EmitterContext& context, Operand* x, Operand* y, Operand* z);

    // Where bits 7 down to 0 of a table go.
    using BitPositions = std::array<int32_t, 8>;

    // Bit k of the table moves to position positions[7 - k]; the result keeps 8 bits.
    static int32_t PermuteTable(int32_t table, const BitPositions& positions);

    // The attempt (0..63) at which GetFromTruthTable finds the table, or -1.
    static int32_t MatchAttempt(int32_t table);

private:
    static bool IsKnown(int32_t table);
    static int32_t AttemptTable(int32_t table, int32_t attempt);
};

} // namespace Ferrow::Graphics::Shader::Instructions
