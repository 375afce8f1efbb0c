/*
 * Answers four kinds of question about an IR variable through plain switches that keep no state:
 * which SPIR-V built-in and type it has, how long its array is, whether it is indexed by vertex,
 * and which block member holds it. The answers complement each other: an array type from
 * GetSpirvBuiltIn carries no length, which GetSpirvBuiltInArrayLength supplies. UserDefined is no
 * built-in, yet it has a length and a per-vertex rule here.
 */
#include "Graphics.Shader/CodeGen/Spirv/IoMap.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::IoMap {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::BuiltIn;
using Translation::AggregateType;

BuiltInInfo GetSpirvBuiltIn(IoVariable ioVariable) {
    // Types are built by or-ing a shape flag with an element type. The Array flag says nothing
    // about length, so ClipDistance becomes 8 floats only together with
    // GetSpirvBuiltInArrayLength.
    constexpr AggregateType FloatArray = AggregateType::Array | AggregateType::FP32;
    constexpr AggregateType UVec3 = AggregateType::Vector3 | AggregateType::U32;
    constexpr AggregateType UVec4 = AggregateType::Vector4 | AggregateType::U32;
    switch (ioVariable) {
    case IoVariable::BaseInstance: return {BuiltIn::BaseInstance, AggregateType::S32};
    case IoVariable::BaseVertex: return {BuiltIn::BaseVertex, AggregateType::S32};
    case IoVariable::ClipDistance: return {BuiltIn::ClipDistance, FloatArray};
    case IoVariable::CtaId: return {BuiltIn::WorkgroupId, UVec3};
    case IoVariable::DrawIndex: return {BuiltIn::DrawIndex, AggregateType::S32};
    case IoVariable::FragmentCoord: return {BuiltIn::FragCoord, AggregateType::Vector4 | AggregateType::FP32};
    case IoVariable::FragmentOutputDepth: return {BuiltIn::FragDepth, AggregateType::FP32};
    case IoVariable::FrontFacing: return {BuiltIn::FrontFacing, AggregateType::Bool};
    case IoVariable::GlobalId: return {BuiltIn::GlobalInvocationId, UVec3};
    case IoVariable::InstanceId: return {BuiltIn::InstanceId, AggregateType::S32};
    case IoVariable::InstanceIndex: return {BuiltIn::InstanceIndex, AggregateType::S32};
    case IoVariable::InvocationId: return {BuiltIn::InvocationId, AggregateType::S32};
    case IoVariable::Layer: return {BuiltIn::Layer, AggregateType::S32};
    case IoVariable::PatchVertices: return {BuiltIn::PatchVertices, AggregateType::S32};
    case IoVariable::PointCoord: return {BuiltIn::PointCoord, AggregateType::Vector2 | AggregateType::FP32};
    case IoVariable::PointSize: return {BuiltIn::PointSize, AggregateType::FP32};
    case IoVariable::Position: return {BuiltIn::Position, AggregateType::Vector4 | AggregateType::FP32};
    case IoVariable::PrimitiveId: return {BuiltIn::PrimitiveId, AggregateType::S32};
    // The subgroup masks are four 32-bit words, one bit per invocation, which covers subgroups of
    // up to 128.
    case IoVariable::SubgroupEqMask: return {BuiltIn::SubgroupEqMask, UVec4};
    case IoVariable::SubgroupGeMask: return {BuiltIn::SubgroupGeMask, UVec4};
    case IoVariable::SubgroupGtMask: return {BuiltIn::SubgroupGtMask, UVec4};
    case IoVariable::SubgroupLaneId: return {BuiltIn::SubgroupLocalInvocationId, AggregateType::U32};
    case IoVariable::SubgroupLeMask: return {BuiltIn::SubgroupLeMask, UVec4};
    case IoVariable::SubgroupLtMask: return {BuiltIn::SubgroupLtMask, UVec4};
    case IoVariable::TessellationCoord: return {BuiltIn::TessCoord, AggregateType::Vector3 | AggregateType::FP32};
    case IoVariable::TessellationLevelInner: return {BuiltIn::TessLevelInner, FloatArray};
    case IoVariable::TessellationLevelOuter: return {BuiltIn::TessLevelOuter, FloatArray};
    case IoVariable::ThreadId: return {BuiltIn::LocalInvocationId, UVec3};
    case IoVariable::ThreadKill: return {BuiltIn::HelperInvocation, AggregateType::Bool};
    case IoVariable::VertexId: return {BuiltIn::VertexId, AggregateType::S32};
    case IoVariable::VertexIndex: return {BuiltIn::VertexIndex, AggregateType::S32};
    case IoVariable::ViewportIndex: return {BuiltIn::ViewportIndex, AggregateType::S32};
    // An array even though GetSpirvBuiltInArrayLength falls to its default of 1 for it, so a
    // length of 1 does not imply a scalar.
    case IoVariable::ViewportMask: return {BuiltIn::ViewportMaskNV, AggregateType::Array | AggregateType::S32};
    // Callers must test the type, not the built-in: 0 is also the SPIR-V number of Position.
    default: return {static_cast<BuiltIn>(0), AggregateType::Invalid};
    }
}

// Gives 1 for a variable not listed, scalars and vectors included, so the result means an array
// length only when the type has the Array flag or the variable is UserDefined.
int32_t GetSpirvBuiltInArrayLength(IoVariable ioVariable) {
    switch (ioVariable) {
    case IoVariable::ClipDistance: return 8;
    case IoVariable::TessellationLevelInner: return 2;
    case IoVariable::TessellationLevelOuter: return 4;
    case IoVariable::UserDefined: return 16;
    default: return 1;
    }
}

// Outputs give false in every stage, tessellation control included. Position read by a geometry
// shader gives true, Position written by it gives false, and PrimitiveId gives false everywhere
// because it belongs to the whole primitive.
bool IsPerVertex(IoVariable ioVariable, ShaderStage stage, bool isOutput) {
    switch (ioVariable) {
    case IoVariable::ClipDistance:
    case IoVariable::Layer:
    case IoVariable::PointCoord:
    case IoVariable::PointSize:
    case IoVariable::Position:
    case IoVariable::UserDefined:
    case IoVariable::ViewportIndex:
    case IoVariable::ViewportMask:
        return !isOutput && (stage == ShaderStage::TessellationControl ||
                             stage == ShaderStage::TessellationEvaluation || stage == ShaderStage::Geometry);
    default: return false;
    }
}

// Asks about the stage's built-in block as a whole rather than one variable. Unlike IsPerVertex it
// is true for tessellation control outputs, since that stage writes an array with one element per
// control point. Any storage kind other than Output follows the input rule.
bool IsPerVertexArrayBuiltIn(StorageKind storageKind, ShaderStage stage) {
    if (storageKind == StorageKind::Output) return stage == ShaderStage::TessellationControl;
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

// These indices must match the order in which the block's members are declared; reordering one
// side alone would make accesses reach the wrong member.
int32_t GetPerVertexStructFieldIndex(IoVariable ioVariable) {
    switch (ioVariable) {
    case IoVariable::Position: return 0;
    case IoVariable::PointSize: return 1;
    case IoVariable::ClipDistance: return 2;
    default: throw Common::ArgumentException("Invalid built-in variable " + Common::ToString(ioVariable) + ".");
    }
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::IoMap
