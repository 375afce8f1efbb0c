/*
 * Answers which value types an IR instruction reads and yields, from a table indexed by operation.
 * The table is filled on the first lookup by expanding an included list of entries, and lookups
 * strip the flag bits to find their row. Destination and source queries then pass the row's type,
 * with the still flagged instruction, through one last step that makes Scalar concrete.
 */
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

#include <array>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::InstructionProperty;
using Translation::AggregateType;
namespace InstructionProperties = IntermediateRepresentation::InstructionProperties;

namespace {

constexpr size_t EntryCount = static_cast<size_t>(Instruction::Count);

using Table = std::array<InstructionInfo::InstInfo, EntryCount>;

Table BuildTable() {
    // An operation the list does not name would keep the defaults: a Scalar result and no sources.
    Table table{};
    using enum AggregateType;
#define FERROW_INST_INFO(name, dest, ...) \
    table[static_cast<size_t>(Instruction::name)] = InstructionInfo::InstInfo{dest, {__VA_ARGS__}};
#include "Graphics.Shader/StructuredIr/InstructionTypes.inc"
#undef FERROW_INST_INFO
    return table;
}

const Table& GetTable() {
    // Built on the first call and kept until the program ends, so the references GetInfo returns
    // stay valid.
    static const Table table = BuildTable();
    return table;
}

} // namespace

const InstructionInfo::InstInfo& InstructionInfo::GetInfo(Instruction inst) {
    size_t op = static_cast<size_t>(Common::ToUnderlying(inst & Instruction::Mask));
    if (op >= EntryCount) {
        throw Common::ArgumentOutOfRangeException("Invalid instruction \"" + Common::ToString(inst) + "\".", "inst");
    }
    return GetTable()[op];
}

AggregateType InstructionInfo::GetDestVarType(Instruction inst) {
    return GetFinalVarType(GetInfo(inst).DestType, inst);
}

AggregateType InstructionInfo::GetSrcVarType(Instruction inst, int32_t index) {
    // The special cases are tested on the whole value: flagged forms are not these instructions.
    if (InstructionProperties::HasUnflagged(inst, InstructionProperty::FloatSources)) return AggregateType::FP32;
    if (InstructionProperties::HasUnflagged(inst, InstructionProperty::SignedSources)) return AggregateType::S32;

    const std::vector<AggregateType>& sources = GetInfo(inst).SrcTypes;
    // With two sources, positions 0 and 1 pass and 2 throws. The special cases above return before
    // this test, so they accept any index.
    if (index < 0 || static_cast<size_t>(index) >= sources.size()) {
        throw Common::IndexOutOfRangeException();
    }
    return GetFinalVarType(sources[static_cast<size_t>(index)], inst);
}

AggregateType InstructionInfo::GetFinalVarType(AggregateType type, Instruction inst) {
    if (type == AggregateType::Scalar) {
        // FP32 is tested first and wins if both flags are set; with neither, a Scalar is S32.
        if ((inst & Instruction::FP32) != Instruction{}) return AggregateType::FP32;
        if ((inst & Instruction::FP64) != Instruction{}) return AggregateType::FP64;
        return AggregateType::S32;
    }
    if (type == AggregateType::Void) {
        throw Common::ArgumentException("Invalid operand for instruction \"" + Common::ToString(inst) + "\".");
    }
    return type;
}

bool InstructionInfo::IsUnary(Instruction inst) {
    // Both comparisons use the whole value, so flagged forms are decided by their source count in
    // the table.
    if (inst == Instruction::Copy) return true;
    if (inst == Instruction::TextureSample) return false;
    return GetInfo(inst).SrcTypes.size() == 1;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
