#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"
#include "Common/OrderedMap.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::Translation {
class EmitterContext;
class ShaderDefinitions;
} // namespace Ferrow::Graphics::Shader::Translation

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {
class Operand;
}

namespace Ferrow::Graphics::Shader::Instructions {

// One bit per stage, bit 1 << ShaderStage; compute never reads or writes attributes.
#define FERROW_STAGES_MASK_MEMBERS(X) \
    X(None, 0)                        \
    X(Compute, 1 << 0)                \
    X(Vertex, 1 << 1)                 \
    X(TessellationControl, 1 << 2)    \
    X(TessellationEvaluation, 1 << 3) \
    X(Geometry, 1 << 4)               \
    X(Fragment, 1 << 5)
FERROW_FLAGS(StagesMask, uint8_t, FERROW_STAGES_MASK_MEMBERS)

// The bit of one stage; none for a value past the last stage.
inline StagesMask StageBit(ShaderStage stage) {
    auto value = Common::ToUnderlying(stage);
    if (value >= Common::ToUnderlying(ShaderStage::Count)) return StagesMask::None;
    return static_cast<StagesMask>(1u << value);
}

// Short names for the tables of stages.
namespace StageLetters {
inline constexpr StagesMask C = StagesMask::Compute;
inline constexpr StagesMask V = StagesMask::Vertex;
inline constexpr StagesMask TC = StagesMask::TessellationControl;
inline constexpr StagesMask TE = StagesMask::TessellationEvaluation;
inline constexpr StagesMask G = StagesMask::Geometry;
inline constexpr StagesMask F = StagesMask::Fragment;
inline constexpr StagesMask NoStage = StagesMask::None;
} // namespace StageLetters

// Maps the 32-bit words of the per-vertex attribute space (0x000..0x3FF) and of the per-patch
// space (0x000..0x1FF) to the IO variables they hold.
class AttributeMap {
public:
    using StagesMask = Instructions::StagesMask;

    struct AttributeEntry {
        // Byte offset of the first word of the variable (of element 0 for arrays and user attributes).
        int32_t BaseOffset = 0;
        Translation::AggregateType Type{};
        IntermediateRepresentation::IoVariable IoVariable{};
        StagesMask InputMask = StagesMask::None;
        StagesMask OutputMask = StagesMask::None;
    };

    using EntryMap = Common::OrderedMap<int32_t, AttributeEntry>;

    // The values of the isOutput and perPatch arguments, by name.
    static constexpr bool Input = false;
    static constexpr bool Output = true;
    static constexpr bool NotPerPatch = false;

    // The entry of one word, or null when no variable covers that byte offset.
    static const AttributeEntry* FindEntry(int32_t offset, bool perPatch);

    // The stages that have any attribute of the space in that direction.
    static StagesMask StagesWithAttributes(bool isOutput, bool perPatch);

    static bool IsSupportedByHost(IGpuAccessor& gpuAccessor, ShaderStage stage,
                                  IntermediateRepresentation::IoVariable ioVariable);

    // The output variable at a byte offset as the definitions' stage sees it, for naming
    // transform-feedback outputs; Invalid when the stage cannot write that word.
    static IntermediateRepresentation::IoVariable GetIoVariable(const Translation::ShaderDefinitions& definitions,
                                                                int32_t offset, int32_t& location);

    static bool HasPrimitiveVertex(ShaderStage stage, bool isOutput);

    static int32_t GetElementCount(Translation::AggregateType type);

    // The value of one attribute word, or the constant 0 (with a diagnostic) when the word has no
    // variable the stage may read. vertex is null when the space is not per vertex.
    static IntermediateRepresentation::Operand* GenerateAttributeLoad(Translation::EmitterContext& context,
                                                                      IntermediateRepresentation::Operand* vertex,
                                                                      int32_t offset, bool isOutput, bool isPerPatch);

    // Stores one output word; nothing (but a diagnostic) when the stage may not write it.
    static void GenerateAttributeStore(Translation::EmitterContext& context, int32_t offset, bool isPerPatch,
                                       IntermediateRepresentation::Operand* value);

    // Upper-case hexadecimal without leading zeros, as the diagnostics write offsets.
    static std::string Hex(int32_t offset);

    static EntryMap CreateMap();
    static EntryMap CreatePerPatchMap();

private:
    // Count elements of the entry's type from its base offset, one key per word below upperBound.
    static void Add(EntryMap& map, const AttributeEntry& entry, int32_t count, int32_t upperBound);
};

} // namespace Ferrow::Graphics::Shader::Instructions
