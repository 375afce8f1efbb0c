/*
 * Holds the shader state as public fields, with const queries that derive their answers from them
 * on each call. The two constructors fill different subsets and leave the rest at defaults. The
 * indexed flags change after construction, so a type or per-location query made before decoding
 * may give another answer than one made after it. The transform feedback map is different: it is
 * built once and does not follow later changes to the fields.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/Memory/Array32.h"
#include "Common/OrderedMap.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/AggregateType.h"
#include "Graphics.Shader/Translation/ImapPixelType.h"
#include "Graphics.Shader/Translation/TransformFeedbackOutput.h"

namespace Ferrow::Graphics::Shader::Translation {

// What a translation knows before any code is decoded: the stage, the pipeline state and the
// fixed-function parameters from the program header (or the workgroup size of a compute shader).
class ShaderDefinitions {
public:
    // Key of the transform feedback map. Location and component stay part of the identity, so
    // captured pieces of one variable can have separate entries.
    struct TransformFeedbackVariable {
        IntermediateRepresentation::IoVariable IoVariable{};
        int32_t Location = 0;
        int32_t Component = 0;

        friend bool operator==(const TransformFeedbackVariable&, const TransformFeedbackVariable&) = default;

        // Packs the variable from bit 0, the location from bit 8 and the component from bit 16:
        // variable value 5, location 3, component 2 gives 0x20305. Larger values may overlap and
        // collide, which equality then resolves.
        int32_t GetHashCode() const {
            return static_cast<int32_t>(static_cast<uint32_t>(IoVariable) | static_cast<uint32_t>(Location) << 8 |
                                        static_cast<uint32_t>(Component) << 16);
        }

        std::string ToString() const;

        struct Hash {
            size_t operator()(const TransformFeedbackVariable& v) const {
                // Going through an unsigned 32-bit value keeps a negative hash code from being
                // sign-extended where size_t is wider.
                return static_cast<size_t>(static_cast<uint32_t>(v.GetHashCode()));
            }
        };
    };

    using TransformFeedbackMap =
        Common::OrderedMap<TransformFeedbackVariable, TransformFeedbackOutput, TransformFeedbackVariable::Hash>;

    // A graphics shader. With geometry passthrough the output vertex count follows the input
    // topology; no transform-feedback outputs (nullopt) means transform feedback is off.
    ShaderDefinitions(ShaderStage stage, const GpuGraphicsState& graphicsState, bool geometryPassthrough,
                      int32_t threadsPerInputPrimitive, Shader::OutputTopology outputTopology,
                      int32_t maxOutputVertices, const Common::Memory::Array32<ImapPixelType>& imapTypes,
                      int32_t omapTargets, bool omapSampleMask, bool omapDepth, bool supportsScaledVertexFormats,
                      uint64_t transformFeedbackVecMap,
                      std::optional<std::vector<TransformFeedbackOutput>> transformFeedbackOutputs);

    // A compute shader (or a vertex pipeline shader run as one) with its workgroup size.
    ShaderDefinitions(ShaderStage stage, int32_t computeLocalSizeX, int32_t computeLocalSizeY,
                      int32_t computeLocalSizeZ);

    ShaderStage Stage = ShaderStage::Compute;
    GpuGraphicsState GraphicsState{};
    int32_t ComputeLocalSizeX = 0;
    int32_t ComputeLocalSizeY = 0;
    int32_t ComputeLocalSizeZ = 0;
    bool GeometryPassthrough = false;
    int32_t ThreadsPerInputPrimitive = 0;
    Shader::OutputTopology OutputTopology{};
    // Sizes the geometry index buffer stride, so a change here changes that result too.
    int32_t MaxOutputVertices = 0;
    Common::Memory::Array32<ImapPixelType> ImapTypes{};
    int32_t OmapTargets = 0;
    bool OmapSampleMask = false;
    bool OmapDepth = false;
    // The graphics constructor sets this for stages ordered before the fragment stage. It stays
    // false for a vertex pipeline shader built with the workgroup constructor.
    bool EndsVertexPipeline = false;
    // Set by the decoder when user inputs or outputs are addressed through a register.
    bool InputsIndexed = false;
    bool OutputsIndexed = false;
    bool SupportsScaledVertexFormats = false;
    // Follows the presence of the list, not its length: an empty list still turns transform
    // feedback on.
    bool TransformFeedbackEnabled = false;
    // One entry per output word, four words per vector, with user location n starting at entry 32
    // + 4n.
    std::optional<std::vector<TransformFeedbackOutput>> TransformFeedbackOutputs;
    TransformFeedbackMap TransformFeedbackDefinitions;

    // Reads through to the pipeline state, so there is no second copy to keep in step.
    Shader::InputTopology InputTopology() const { return GraphicsState.Topology; }

    bool HasTransformFeedbackOutputs() const;
    bool HasTransformFeedbackOutputs(bool isOutput) const;
    bool HasPerLocationInputOrOutput(IntermediateRepresentation::IoVariable ioVariable, bool isOutput) const;
    // The result is 1 to 4, never 0, even where the component is not captured.
    int32_t GetTransformFeedbackOutputComponents(int32_t location, int32_t component) const;
    AggregateType GetFragmentOutputColorType(int32_t location) const;
    AggregateType GetUserDefinedType(int32_t location, bool isOutput) const;
    bool IsAttributeSint(int32_t location) const;
    bool IsAttributeUint(int32_t location) const;
    bool IsAttributePacked(int32_t location) const;
    bool IsAttributePackedRgb10A2Signed(int32_t location) const;
    // Counts indices, not bytes.
    int32_t GetGeometryOutputIndexBufferStridePerInstance() const;

private:
    void PopulateTransformFeedbackDefinitions(uint64_t vecMap,
                                              const std::optional<std::vector<TransformFeedbackOutput>>& outputs);
    // The reference points into TransformFeedbackOutputs and dangles once that list is replaced or
    // reallocated.
    const TransformFeedbackOutput& TransformFeedbackOutputAt(int64_t index) const;
    AttributeType VertexAttributeType(int32_t location) const;
};

} // namespace Ferrow::Graphics::Shader::Translation
