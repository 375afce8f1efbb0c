/*
 * Answers which shader stages may hold a given operation, or a given variable in a given storage,
 * as a mask with one bit per stage. Operations are decided by the stage properties in the IR's
 * instruction table, while variables are looked up in a constant table that keeps separate masks
 * for reading and writing. The inline Holds helpers in the header test one stage's bit against
 * these masks, so an empty mask refuses every stage. Nothing here keeps state, so calls can come
 * in any order.
 */
#include "Graphics.Shader/Translation/StageRestrictions.h"

#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"

namespace Ferrow::Graphics::Shader::Translation::StageRestrictions {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

namespace {

using namespace Instructions::StageLetters;

constexpr StagesMask Graphics = V | TC | TE | G | F;
// Compute is kept out of Graphics so that the fallback for an unlisted variable can exclude it;
// only a row or rule that says Every lets compute in.
constexpr StagesMask Every = C | Graphics;

// One variable's stages, split by direction because the two often differ. Layer, for example, is
// read by fragment only but written by vertex, tessellation evaluation and geometry. NoStage marks
// a direction that no stage has.
struct VariableRow {
    IoVariable Variable;
    StagesMask Inputs;
    StagesMask Outputs;
};

// Built-ins and attributes as the host's stages declare them; a fragment's outputs are its colours
// and depth. Per-patch storage is the tessellation stages' alone, whatever the variable.
constexpr VariableRow VariableRows[] = {
    {IoVariable::BackColorDiffuse, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::BackColorSpecular, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::BaseInstance, V, NoStage},
    {IoVariable::BaseVertex, V, NoStage},
    {IoVariable::ClipDistance, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::CtaId, C, NoStage},
    {IoVariable::DrawIndex, V, NoStage},
    {IoVariable::FogCoord, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::FragmentCoord, F, NoStage},
    {IoVariable::FragmentOutputColor, NoStage, F},
    {IoVariable::FragmentOutputDepth, NoStage, F},
    {IoVariable::FrontColorDiffuse, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::FrontColorSpecular, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::FrontFacing, F, NoStage},
    {IoVariable::GlobalId, C, NoStage},
    {IoVariable::InstanceId, V, NoStage},
    {IoVariable::InstanceIndex, V, NoStage},
    {IoVariable::InvocationId, TC | G, NoStage},
    {IoVariable::Layer, F, V | TE | G},
    {IoVariable::PatchVertices, TC | TE, NoStage},
    {IoVariable::PointCoord, F, NoStage},
    {IoVariable::PointSize, TC | TE | G, V | TC | TE | G},
    {IoVariable::Position, TC | TE | G, V | TC | TE | G},
    {IoVariable::PrimitiveId, TC | TE | G | F, G},
    {IoVariable::SubgroupEqMask, Every, NoStage},
    {IoVariable::SubgroupGeMask, Every, NoStage},
    {IoVariable::SubgroupGtMask, Every, NoStage},
    {IoVariable::SubgroupLaneId, Every, NoStage},
    {IoVariable::SubgroupLeMask, Every, NoStage},
    {IoVariable::SubgroupLtMask, Every, NoStage},
    {IoVariable::TessellationCoord, TE, NoStage},
    {IoVariable::TessellationLevelInner, TE, TC},
    {IoVariable::TessellationLevelOuter, TE, TC},
    {IoVariable::TextureCoord, TC | TE | G | F, V | TC | TE | G},
    {IoVariable::ThreadId, C, NoStage},
    {IoVariable::ThreadKill, F, NoStage},
    {IoVariable::UserDefined, Graphics, V | TC | TE | G},
    {IoVariable::VertexId, V, NoStage},
    {IoVariable::VertexIndex, V, NoStage},
    {IoVariable::ViewportIndex, F, V | TE | G},
    {IoVariable::ViewportMask, F, V | TE | G},
};

} // namespace

// The first property that matches decides, so the order of the tests matters for an operation
// carrying more than one. An operation with no stage property is allowed everywhere.
StagesMask StagesOf(Instruction inst) {
    using IntermediateRepresentation::InstructionProperty;
    using IntermediateRepresentation::InstructionProperties::Has;
    if (Has(inst, InstructionProperty::InComputeOrPatch)) return C | TC;
    if (Has(inst, InstructionProperty::InCompute)) return C;
    if (Has(inst, InstructionProperty::InFragment)) return F;
    if (Has(inst, InstructionProperty::InGeometry)) return G;
    return Every;
}

// The kind is settled first: per-patch kinds and kinds that are neither input nor output return
// before the table is read, so the variable has no effect on them. For example, Position as Output
// gives V | TC | TE | G, but as OutputPerPatch gives TC alone.
StagesMask StagesOf(StorageKind kind, IoVariable variable) {
    bool isOutput;
    switch (kind) {
    case StorageKind::Input: isOutput = false; break;
    case StorageKind::Output: isOutput = true; break;
    case StorageKind::InputPerPatch: return TE;
    case StorageKind::OutputPerPatch: return TC;
    default: return Every;
    }
    for (const VariableRow& row : VariableRows) {
        if (row.Variable == variable) return isOutput ? row.Outputs : row.Inputs;
    }
    // A variable without a row is allowed in either direction in the graphics stages, but never in
    // compute. A new variable with tighter limits therefore needs its own row.
    return Graphics;
}

std::string StageText(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Compute: return "compute";
    case ShaderStage::Vertex: return "vertex";
    case ShaderStage::TessellationControl: return "tessellation control";
    case ShaderStage::TessellationEvaluation: return "tessellation evaluation";
    case ShaderStage::Geometry: return "geometry";
    case ShaderStage::Fragment: return "fragment";
    default: return "stage " + std::to_string(static_cast<int>(stage)) + " of";
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::StageRestrictions
