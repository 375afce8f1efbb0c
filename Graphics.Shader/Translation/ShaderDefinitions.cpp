/*
 * Answers questions about the types and layout of shader inputs and outputs from state captured at
 * construction. The graphics constructor stores the pipeline state first and then turns the
 * transform feedback list into a map keyed by variable, location and component. That step calls
 * the object's own queries, so it has to run after the members are set. Lookups with an index from
 * the caller go through CheckedAt, which throws instead of reading outside an array.
 */
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

#include <utility>

#include "Common/Exceptions.h"
#include "Graphics.Shader/AttributeType.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/Instructions/AttributeMap.h"

namespace Ferrow::Graphics::Shader::Translation {

using IntermediateRepresentation::IoVariable;

namespace {

[[noreturn]] void ThrowIndexOutOfRange() { throw Common::IndexOutOfRangeException(); }

// The sign is tested before the cast, because a negative index would turn into a huge unsigned
// one. The result refers into the array itself and lives no longer than its element.
template <class Array>
const auto& CheckedAt(const Array& array, int64_t index) {
    if (index < 0 || static_cast<size_t>(index) >= array.size()) ThrowIndexOutOfRange();
    return array[static_cast<size_t>(index)];
}

// Keeps the low six bits of an attribute type, so the signed and unsigned integer tests ignore the
// two bits above them.
constexpr uint8_t AttributeKindMask = 0x3f;

} // namespace

std::string ShaderDefinitions::TransformFeedbackVariable::ToString() const {
    return Common::ToString(IoVariable) + "." + std::to_string(Location) + "." + std::to_string(Component);
}

ShaderDefinitions::ShaderDefinitions(ShaderStage stage, const GpuGraphicsState& graphicsState, bool geometryPassthrough,
                                     int32_t threadsPerInputPrimitive, Shader::OutputTopology outputTopology,
                                     int32_t maxOutputVertices, const Common::Memory::Array32<ImapPixelType>& imapTypes,
                                     int32_t omapTargets, bool omapSampleMask, bool omapDepth,
                                     bool supportsScaledVertexFormats, uint64_t transformFeedbackVecMap,
                                     std::optional<std::vector<TransformFeedbackOutput>> transformFeedbackOutputs)
    : Stage(stage),
      GraphicsState(graphicsState),
      GeometryPassthrough(geometryPassthrough),
      ThreadsPerInputPrimitive(threadsPerInputPrimitive),
      OutputTopology(outputTopology),
      MaxOutputVertices(geometryPassthrough
                            ? InputTopologyExtensions::InputVertexCountNoAdjacency(graphicsState.Topology)
                            : maxOutputVertices),
      ImapTypes(imapTypes),
      OmapTargets(omapTargets),
      OmapSampleMask(omapSampleMask),
      OmapDepth(omapDepth),
      EndsVertexPipeline(stage < ShaderStage::Fragment),
      SupportsScaledVertexFormats(supportsScaledVertexFormats),
      TransformFeedbackEnabled(transformFeedbackOutputs.has_value()),
      TransformFeedbackOutputs(std::move(transformFeedbackOutputs)) {
    // Passes the member, since the parameter has already been moved from. The indexed flags are
    // still false at this point.
    PopulateTransformFeedbackDefinitions(transformFeedbackVecMap, TransformFeedbackOutputs);
}

// Everything not set here keeps its default, so transform feedback is off and the definition map
// stays empty.
ShaderDefinitions::ShaderDefinitions(ShaderStage stage, int32_t computeLocalSizeX, int32_t computeLocalSizeY,
                                     int32_t computeLocalSizeZ)
    : Stage(stage),
      ComputeLocalSizeX(computeLocalSizeX),
      ComputeLocalSizeY(computeLocalSizeY),
      ComputeLocalSizeZ(computeLocalSizeZ) {}

bool ShaderDefinitions::HasTransformFeedbackOutputs() const {
    return TransformFeedbackEnabled && (EndsVertexPipeline || Stage == ShaderStage::Fragment);
}

// The output side counts for a stage that ends the vertex pipeline, the input side only for a
// fragment shader. The overload without an argument accepts either case.
bool ShaderDefinitions::HasTransformFeedbackOutputs(bool isOutput) const {
    return TransformFeedbackEnabled && (isOutput ? EndsVertexPipeline : Stage == ShaderStage::Fragment);
}

// User variables addressed through a register are typed as one array by GetUserDefinedType, so
// they stop being per-location on that side. Fragment colors are per-location whatever the
// direction.
bool ShaderDefinitions::HasPerLocationInputOrOutput(IoVariable ioVariable, bool isOutput) const {
    if (ioVariable == IoVariable::UserDefined) {
        return isOutput ? !OutputsIndexed : !InputsIndexed;
    }
    return ioVariable == IoVariable::FragmentOutputColor;
}

// A missing list behaves like an empty one: any index throws.
const TransformFeedbackOutput& ShaderDefinitions::TransformFeedbackOutputAt(int64_t index) const {
    if (!TransformFeedbackOutputs) ThrowIndexOutOfRange();
    return CheckedAt(*TransformFeedbackOutputs, index);
}

// Measures the run of captured components that starts at component 0 and lies contiguously in the
// buffer, four bytes apart. For location 1 the entries start at 36; if 36 to 38 are valid at
// offsets 0, 4 and 8 and 39 is invalid, components 0 to 2 return 3 and component 3 returns 1. A
// run starting at a later component is not detected, so its members return 1 each.
int32_t ShaderDefinitions::GetTransformFeedbackOutputComponents(int32_t location, int32_t component) const {
    // Widened so that any location the caller passes fails the bounds check instead of overflowing.
    int64_t baseIndex = 32 + 4 * int64_t{location};
    int32_t count = 1;
    for (; count < 4; count++) {
        const TransformFeedbackOutput& previous = TransformFeedbackOutputAt(baseIndex + count - 1);
        const TransformFeedbackOutput& current = TransformFeedbackOutputAt(baseIndex + count);
        if (!previous.Valid || !current.Valid || current.Offset != previous.Offset + 4) break;
    }
    return component < count ? count : 1;
}

AttributeType ShaderDefinitions::VertexAttributeType(int32_t location) const {
    return CheckedAt(GraphicsState.AttributeTypes, location);
}

AggregateType ShaderDefinitions::GetFragmentOutputColorType(int32_t location) const {
    AttributeType type = CheckedAt(GraphicsState.FragmentOutputTypes, location);
    return AttributeTypeExtensions::Aggregate(type) | AggregateType::Vector4;
}

// Only a vertex shader's directly addressed inputs take their type from the attribute state, and
// only that path can throw for a bad location. All other cases are float vectors, with the array
// flag added when the side is indexed.
AggregateType ShaderDefinitions::GetUserDefinedType(int32_t location, bool isOutput) const {
    if (isOutput ? OutputsIndexed : InputsIndexed) {
        return AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32;
    }
    if (isOutput || Stage != ShaderStage::Vertex) {
        return AggregateType::Vector4 | AggregateType::FP32;
    }
    AttributeType type = VertexAttributeType(location);
    return AttributeTypeExtensions::AsAggregate(type, SupportsScaledVertexFormats) | AggregateType::Vector4;
}

bool ShaderDefinitions::IsAttributeSint(int32_t location) const {
    return (static_cast<uint8_t>(VertexAttributeType(location)) & AttributeKindMask) ==
           static_cast<uint8_t>(AttributeType::Sint);
}

bool ShaderDefinitions::IsAttributeUint(int32_t location) const {
    return (static_cast<uint8_t>(VertexAttributeType(location)) & AttributeKindMask) ==
           static_cast<uint8_t>(AttributeType::Uint);
}

bool ShaderDefinitions::IsAttributePacked(int32_t location) const {
    return Common::HasFlag(VertexAttributeType(location), AttributeType::Packed);
}

bool ShaderDefinitions::IsAttributePackedRgb10A2Signed(int32_t location) const {
    return Common::HasFlag(VertexAttributeType(location), AttributeType::PackedRgb10A2Signed);
}

// A line strip needs two vertices and a triangle strip three, which bounds the number of restarts.
// For 6 vertices the result is 9 indices for line strips, 8 for triangle strips and 12 for points.
int32_t ShaderDefinitions::GetGeometryOutputIndexBufferStridePerInstance() const {
    // Each strip restart costs one index; a point list restarts after every vertex.
    switch (OutputTopology) {
    case Shader::OutputTopology::LineStrip: return MaxOutputVertices + MaxOutputVertices / 2;
    case Shader::OutputTopology::TriangleStrip: return MaxOutputVertices + MaxOutputVertices / 3;
    default: return MaxOutputVertices + MaxOutputVertices;
    }
}

// Each set bit in the map selects one vector of four words; bit 8, for example, covers words 32 to
// 35. Clear bits never touch the list, so a missing list is harmless with an empty map but throws
// once a bit is set.
void ShaderDefinitions::PopulateTransformFeedbackDefinitions(
    uint64_t vecMap, const std::optional<std::vector<TransformFeedbackOutput>>& outputs) {
    for (int vector = 0; vector < 64; vector++) {
        if ((vecMap >> vector & 1) == 0) continue;
        for (int i = 0; i < 4; i++) {
            int32_t wordOffset = 4 * vector + i;
            if (!outputs) ThrowIndexOutOfRange();
            const TransformFeedbackOutput& output = CheckedAt(*outputs, wordOffset);
            if (!output.Valid) continue;

            int32_t location = 0;
            IoVariable ioVariable = Instructions::AttributeMap::GetIoVariable(*this, wordOffset * 4, location);
            int32_t component = 0;
            // Members of a run longer than one share the key with component 0, as they form one
            // variable. A user component outside such a run gets its own key, so separately
            // captured components of one location stay apart.
            if (ioVariable == IoVariable::UserDefined && HasTransformFeedbackOutputs(true) &&
                GetTransformFeedbackOutputComponents(location, i) == 1) {
                component = i;
            }
            TransformFeedbackDefinitions.TryAdd(TransformFeedbackVariable{ioVariable, location, component}, output);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::Translation
