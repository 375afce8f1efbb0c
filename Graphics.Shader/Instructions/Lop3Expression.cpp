/*
 * Turns an 8-bit truth table over three operands into bitwise IR. Bit k of the table is the result
 * for x, y and z equal to bits 2, 1 and 0 of k, so x alone is 0xF0, y 0xCC and z 0xAA. A few
 * tables have hand-written expressions; others are reached by swapping or inverting inputs, or by
 * inverting the result. GetFromTruthTable emits the first match, while MatchAttempt makes the same
 * search on the numbers alone.
 */
#include "Graphics.Shader/Instructions/Lop3Expression.h"

#include <utility>

#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions {

using namespace Translation::EmitterContextInsts;
using Translation::EmitterContext;

namespace {

// One attempt for each combination of six flags: bits 0 to 2 swap inputs, bits 3 to 5 invert them.
constexpr int32_t AttemptCount = 64;

} // namespace

// Positions are listed from bit 7 down to bit 0 and say where each table bit goes: under
// AttemptTable's first list, bits 7 and 5 of 0xA0 move to 7 and 3, giving 0x88.
int32_t Lop3Expression::PermuteTable(int32_t table, const BitPositions& positions) {
    int32_t result = 0;
    for (int32_t k = 0; k < 8; k++) {
        if ((table >> k) & 1) result |= 1 << (positions[7 - k] & 7);
    }
    return result & 0xFF;
}

// Each step mirrors the swap or inversion GetFromTruthTable makes for the same flag, in the same
// order. Swaps do not commute, so reordering one side alone would pair a table with the wrong
// operands.
int32_t Lop3Expression::AttemptTable(int32_t table, int32_t attempt) {
    table &= 0xFF;
    if (attempt & 1) table = PermuteTable(table, {7, 6, 3, 2, 5, 4, 1, 0});
    if (attempt & 2) table = PermuteTable(table, {7, 3, 5, 1, 6, 2, 4, 0});
    if (attempt & 4) table = PermuteTable(table, {7, 5, 6, 4, 3, 1, 2, 0});
    if (attempt & 8) table = PermuteTable(table, {3, 2, 1, 0, 7, 6, 5, 4});
    if (attempt & 16) table = PermuteTable(table, {5, 4, 7, 6, 1, 0, 3, 2});
    if (attempt & 32) table = PermuteTable(table, {6, 7, 4, 5, 2, 3, 0, 1});
    return table;
}

// Must list exactly the tables GetExpr handles, or MatchAttempt would disagree with what is
// emitted.
bool Lop3Expression::IsKnown(int32_t table) {
    switch (table & 0xFF) {
    case 0x00:
    case 0x16:
    case 0x1A:
    case 0x1E:
    case 0x3C:
    case 0x60:
    case 0x78:
    case 0x7E:
    case 0x80:
    case 0x96:
    case 0xC0:
    case 0xCA:
    case 0xE0:
    case 0xE8:
    case 0xF0:
    case 0xF6:
    case 0xF8:
    case 0xFC:
    case 0xFE:
    case 0xFF: return true;
    default: return false;
    }
}

int32_t Lop3Expression::MatchAttempt(int32_t table) {
    for (int32_t attempt = 0; attempt < AttemptCount; attempt++) {
        int32_t t = AttemptTable(table, attempt);
        if (IsKnown(t) || IsKnown(~t & 0xFF)) return attempt;
    }
    return -1;
}

Lop3Expression::Operand* Lop3Expression::GetFromTruthTable(EmitterContext& context, Operand* a, Operand* b, Operand* c,
                                                           int32_t table) {
    // The eight swap-only attempts come first, as they emit nothing until a table matches. For a &
    // c, table 0xA0, attempt 3 makes x = c and y = a, and the table becomes 0xC0, which is x & y.
    for (int32_t attempt = 0; attempt < AttemptCount; attempt++) {
        Operand* x = a;
        Operand* y = b;
        Operand* z = c;
        if (attempt & 1) std::swap(x, y);
        if (attempt & 2) std::swap(x, z);
        if (attempt & 4) std::swap(y, z);
        if (attempt & 8) x = BitwiseNot(context, x);
        if (attempt & 16) y = BitwiseNot(context, y);
        if (attempt & 32) z = BitwiseNot(context, z);
        int32_t t = AttemptTable(table, attempt);

        if (Operand* expr = GetExpr(t, context, x, y, z)) return expr;
        // A known complement costs one more NOT: 0x3F is emitted as the inverse of 0xC0, x & y.
        if (Operand* expr = GetExpr(~t & 0xFF, context, x, y, z)) return BitwiseNot(context, expr);
    }
    return nullptr;
}

Lop3Expression::Operand* Lop3Expression::GetExpr(int32_t table, EmitterContext& context, Operand* x, Operand* y,
                                                 Operand* z) {
    namespace OperandHelper = IntermediateRepresentation::OperandHelper;
    switch (table & 0xFF) {
    case 0x00: return OperandHelper::Constant(0);
    // True where exactly one input is set. Subexpressions get statements of their own because C++
    // leaves the order of argument evaluation open, and the order of the IR would vary with it.
    case 0x16: {
        Operand* xOrY = BitwiseOr(context, x, y);
        Operand* xAndY = BitwiseAnd(context, x, y);
        Operand* right = BitwiseOr(context, z, xAndY);
        return BitwiseExclusiveOr(context, xOrY, right);
    }
    case 0x1A: {
        Operand* xXorZ = BitwiseExclusiveOr(context, x, z);
        Operand* notY = BitwiseNot(context, y);
        Operand* right = BitwiseOr(context, notY, z);
        return BitwiseAnd(context, xXorZ, right);
    }
    case 0x1E: {
        Operand* yOrZ = BitwiseOr(context, y, z);
        return BitwiseExclusiveOr(context, x, yOrZ);
    }
    case 0x3C: return BitwiseExclusiveOr(context, x, y);
    case 0x60: {
        Operand* yXorZ = BitwiseExclusiveOr(context, y, z);
        return BitwiseAnd(context, x, yXorZ);
    }
    case 0x78: {
        Operand* yAndZ = BitwiseAnd(context, y, z);
        return BitwiseExclusiveOr(context, x, yAndZ);
    }
    case 0x7E: {
        Operand* xXorY = BitwiseExclusiveOr(context, x, y);
        Operand* xXorZ = BitwiseExclusiveOr(context, x, z);
        return BitwiseOr(context, xXorY, xXorZ);
    }
    case 0x80: {
        Operand* yAndZ = BitwiseAnd(context, y, z);
        return BitwiseAnd(context, x, yAndZ);
    }
    case 0x96: {
        Operand* yXorZ = BitwiseExclusiveOr(context, y, z);
        return BitwiseExclusiveOr(context, x, yXorZ);
    }
    case 0xC0: return BitwiseAnd(context, x, y);
    case 0xCA: {
        Operand* xAndY = BitwiseAnd(context, x, y);
        Operand* notX = BitwiseNot(context, x);
        Operand* right = BitwiseAnd(context, notX, z);
        return BitwiseOr(context, xAndY, right);
    }
    case 0xE0: {
        Operand* yOrZ = BitwiseOr(context, y, z);
        return BitwiseAnd(context, x, yOrZ);
    }
    // Majority: set where at least two of the three inputs are.
    case 0xE8: {
        Operand* xOrY = BitwiseOr(context, x, y);
        Operand* xAndY = BitwiseAnd(context, x, y);
        Operand* right = BitwiseOr(context, z, xAndY);
        return BitwiseAnd(context, xOrY, right);
    }
    case 0xF0: return x;
    case 0xF6: {
        Operand* yXorZ = BitwiseExclusiveOr(context, y, z);
        return BitwiseOr(context, x, yXorZ);
    }
    case 0xF8: {
        Operand* yAndZ = BitwiseAnd(context, y, z);
        return BitwiseOr(context, x, yAndZ);
    }
    case 0xFC: return BitwiseOr(context, x, y);
    case 0xFE: {
        Operand* yOrZ = BitwiseOr(context, y, z);
        return BitwiseOr(context, x, yOrZ);
    }
    case 0xFF: return OperandHelper::Constant(-1);
    default: return nullptr;
    }
}

} // namespace Ferrow::Graphics::Shader::Instructions
