/*
 * Maps an IR input or output variable to its GLSL spelling together with the type of the whole
 * variable. GetGlslVariable is the entry point: fixed built-ins are answered straight from its
 * switch, while names that depend on the stage, the host or the location go to the helpers below
 * it. IsPerVertexBuiltIn is a separate question, since the returned names never carry a gl_in[] or
 * gl_out[] prefix. Nothing here keeps state, so the same arguments and definitions give the same
 * name.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/IoMap.h"

#include <algorithm>

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::IoMap {

using IntermediateRepresentation::IoVariable;
using Translation::AggregateType;

namespace {

// The shape is a flag combined with the element type, so the helpers nest: ArrayOf(V4(FP32)) is an
// array of four-component float vectors.
constexpr AggregateType V2(AggregateType t) { return t | AggregateType::Vector2; }
constexpr AggregateType V3(AggregateType t) { return t | AggregateType::Vector3; }
constexpr AggregateType V4(AggregateType t) { return t | AggregateType::Vector4; }
constexpr AggregateType ArrayOf(AggregateType t) { return t | AggregateType::Array; }

} // namespace

// Location and component matter only to user-defined variables and, for location, fragment colors;
// other cases ignore them. The type describes the variable before any indexing, so an array
// built-in such as gl_ClipDistance reports the array and not its float element.
GlslVariable GetGlslVariable(const Translation::ShaderDefinitions& definitions,
                             const Translation::HostCapabilities& hostCapabilities, IoVariable ioVariable,
                             int32_t location, int32_t component, bool isOutput, bool isPerPatch) {
    // Selects between the ARB shader ballot spelling and the newer subgroup built-ins. The mask
    // and lane cases must share this one flag, or a shader would mix names from two extensions.
    const bool arb = hostCapabilities.SupportsShaderBallot;
    switch (ioVariable) {
    // The gl_BackColor and gl_FrontColor families, gl_FogFragCoord and gl_TexCoord exist only in
    // the compatibility profile.
    case IoVariable::BackColorDiffuse: return {"gl_BackColor", V4(AggregateType::FP32)};
    case IoVariable::BackColorSpecular: return {"gl_BackSecondaryColor", V4(AggregateType::FP32)};
    // The ARB suffix belongs to GL_ARB_shader_draw_parameters, which the shader has to enable to
    // use these names.
    case IoVariable::BaseInstance: return {"gl_BaseInstanceARB", AggregateType::S32};
    case IoVariable::BaseVertex: return {"gl_BaseVertexARB", AggregateType::S32};
    case IoVariable::ClipDistance: return {"gl_ClipDistance", ArrayOf(AggregateType::FP32)};
    case IoVariable::CtaId: return {"gl_WorkGroupID", V3(AggregateType::U32)};
    case IoVariable::DrawIndex: return {"gl_DrawIDARB", AggregateType::S32};
    case IoVariable::FogCoord: return {"gl_FogFragCoord", AggregateType::FP32};
    case IoVariable::FragmentCoord: return {"gl_FragCoord", V4(AggregateType::FP32)};
    case IoVariable::FragmentOutputColor: return GetFragmentOutputColorVariableName(definitions, location);
    case IoVariable::FragmentOutputDepth: return {"gl_FragDepth", AggregateType::FP32};
    case IoVariable::FrontColorDiffuse: return {"gl_FrontColor", V4(AggregateType::FP32)};
    case IoVariable::FrontColorSpecular: return {"gl_FrontSecondaryColor", V4(AggregateType::FP32)};
    case IoVariable::FrontFacing: return {"gl_FrontFacing", AggregateType::Bool};
    case IoVariable::GlobalId: return {"gl_GlobalInvocationID", V3(AggregateType::U32)};
    // These two are not interchangeable: gl_InstanceID counts from zero, while Vulkan's
    // gl_InstanceIndex includes the base instance.
    case IoVariable::InstanceId: return {"gl_InstanceID", AggregateType::S32};
    case IoVariable::InstanceIndex: return {"gl_InstanceIndex", AggregateType::S32};
    case IoVariable::InvocationId: return {"gl_InvocationID", AggregateType::S32};
    case IoVariable::Layer: return {"gl_Layer", AggregateType::S32};
    case IoVariable::PatchVertices: return {"gl_PatchVerticesIn", AggregateType::S32};
    case IoVariable::PointCoord: return {"gl_PointCoord", V2(AggregateType::FP32)};
    case IoVariable::PointSize: return {"gl_PointSize", AggregateType::FP32};
    case IoVariable::Position: return {"gl_Position", V4(AggregateType::FP32)};
    case IoVariable::PrimitiveId: return GetPrimitiveIdVariableName(definitions.Stage, isOutput);
    case IoVariable::SubgroupEqMask: return GetSubgroupMaskVariableName(arb, "Eq");
    case IoVariable::SubgroupGeMask: return GetSubgroupMaskVariableName(arb, "Ge");
    case IoVariable::SubgroupGtMask: return GetSubgroupMaskVariableName(arb, "Gt");
    case IoVariable::SubgroupLaneId: return GetSubgroupInvocationIdVariableName(arb);
    case IoVariable::SubgroupLeMask: return GetSubgroupMaskVariableName(arb, "Le");
    case IoVariable::SubgroupLtMask: return GetSubgroupMaskVariableName(arb, "Lt");
    case IoVariable::TessellationCoord: return {"gl_TessCoord", V3(AggregateType::FP32)};
    case IoVariable::TessellationLevelInner: return {"gl_TessLevelInner", ArrayOf(AggregateType::FP32)};
    case IoVariable::TessellationLevelOuter: return {"gl_TessLevelOuter", ArrayOf(AggregateType::FP32)};
    case IoVariable::TextureCoord: return {"gl_TexCoord", ArrayOf(V4(AggregateType::FP32))};
    case IoVariable::ThreadId: return {"gl_LocalInvocationID", V3(AggregateType::U32)};
    case IoVariable::ThreadKill: return {"gl_HelperInvocation", AggregateType::Bool};
    case IoVariable::UserDefined:
        return GetUserDefinedVariableName(definitions, location, component, isOutput, isPerPatch);
    case IoVariable::VertexId: return {"gl_VertexID", AggregateType::S32};
    case IoVariable::VertexIndex: return {"gl_VertexIndex", AggregateType::S32};
    case IoVariable::ViewportIndex: return {"gl_ViewportIndex", AggregateType::S32};
    case IoVariable::ViewportMask: return {"gl_ViewportMask", ArrayOf(AggregateType::S32)};
    // A new IoVariable without a case also lands here, so it produces the empty Invalid entry
    // instead of a build error.
    default: return {};
    }
}

// Position in a geometry shader shows the asymmetry: as an input it is per vertex, because the
// stage sees a whole primitive, but as an output it is not, because vertices are written one at a
// time.
bool IsPerVertexBuiltIn(ShaderStage stage, IoVariable ioVariable, bool isOutput) {
    switch (ioVariable) {
    case IoVariable::ClipDistance:
    case IoVariable::Layer:
    case IoVariable::PointCoord:
    case IoVariable::PointSize:
    case IoVariable::Position:
    case IoVariable::ViewportIndex:
    case IoVariable::ViewportMask:
        // Tessellation control is the one stage here whose outputs form an array, gl_out[], with
        // an element for each vertex of the patch.
        if (isOutput) return stage == ShaderStage::TessellationControl;
        return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
               stage == ShaderStage::Geometry;
    default: return false;
    }
}

GlslVariable GetFragmentOutputColorVariableName(const Translation::ShaderDefinitions& definitions, int32_t location) {
    // A negative location means no particular output: the name stays unnumbered and the type is
    // borrowed from location 0. Location 2 gives "out_attr2" with its own type.
    if (location < 0) return {"out_attr", definitions.GetFragmentOutputColorType(0)};
    return {"out_attr" + std::to_string(location), definitions.GetFragmentOutputColorType(location)};
}

GlslVariable GetPrimitiveIdVariableName(ShaderStage stage, bool isOutput) {
    // In a geometry shader gl_PrimitiveID is the output, so the incoming value has a name of its
    // own.
    bool geometryInput = stage == ShaderStage::Geometry && !isOutput;
    return {geometryInput ? "gl_PrimitiveIDIn" : "gl_PrimitiveID", AggregateType::S32};
}

// The two forms differ in type as well as name, so callers must use the returned Type. The ARB
// mask is a 64-bit integer and is split into two 32-bit words; the other is already a uvec4. The
// ARB result is an expression, which can be read but not assigned.
GlslVariable GetSubgroupMaskVariableName(bool isArb, std::string_view comparison) {
    std::string cc(comparison);
    if (isArb) return {"unpackUint2x32(gl_SubGroup" + cc + "MaskARB)", V2(AggregateType::U32)};
    return {"gl_Subgroup" + cc + "Mask", V4(AggregateType::U32)};
}

GlslVariable GetSubgroupInvocationIdVariableName(bool isArb) {
    return {isArb ? "gl_SubGroupInvocationARB" : "gl_SubgroupInvocationID", AggregateType::U32};
}

GlslVariable GetUserDefinedVariableName(const Translation::ShaderDefinitions& definitions, int32_t location,
                                        int32_t component, bool isOutput, bool isPerPatch) {
    // Per-patch wins over direction, so a patch variable has the same name on both sides: location
    // 3 is "patch_attr_3", against "out_attr3" or "in_attr3".
    std::string prefix = isPerPatch ? "patch_attr_" : isOutput ? "out_attr" : "in_attr";
    if (location < 0) return {prefix, definitions.GetUserDefinedType(0, isOutput)};
    std::string name = prefix + std::to_string(location);
    // A location captured one component at a time is split into separate variables, so the
    // component joins the name: location 1, component 1 gives "out_attr1_y". The declaration must
    // be spelled the same way.
    if (definitions.HasTransformFeedbackOutputs(isOutput) &&
        definitions.GetTransformFeedbackOutputComponents(location, component) == 1) {
        name += '_';
        // The mask keeps the lookup inside the four letters; component 5 would select y.
        name += "xyzw"[component & 3];
    }
    return {name, definitions.GetUserDefinedType(location, isOutput)};
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::IoMap
