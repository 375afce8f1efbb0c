#pragma once
// Turns an LOP3 truth table into a short expression of bitwise IR operations: a table is tried
// under every swap and inversion of the three operands until it, or its complement, is one of
// a few known shapes.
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

    // Bit k of the table moves to position pk; the result keeps 8 bits.
    static int32_t PermuteTable(int32_t table, int32_t p7, int32_t p6, int32_t p5, int32_t p4, int32_t p3, int32_t p2,
                                int32_t p1, int32_t p0);

    // The attempt (0..63) at which GetFromTruthTable finds the table, or -1.
    static int32_t MatchAttempt(int32_t table);

private:
    static bool IsKnown(int32_t table);
    static int32_t AttemptTable(int32_t table, int32_t attempt);
};

} // namespace Ferrow::Graphics::Shader::Instructions
