// Inputs, outputs and the gl_PerVertex blocks of the declarations.
#include <algorithm>
#include <climits>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Graphics.Shader/CodeGen/Spirv/IoMap.h"
#include "Graphics.Shader/InputTopology.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Declarations {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::BuiltIn;
using Spv::Generator::Capability;
using Spv::Generator::Decoration;
using Spv::Generator::Instruction;
using Spv::Generator::StorageClass;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using Translation::PixelImap;
using Translation::TransformFeedbackOutput;

namespace {

// Length of the per-vertex input arrays in the tessellation stages. InputVertexCount hands it both
// to gl_in and to the per-vertex attributes, so the two are always declared with the same length.
constexpr int32_t PerVertexArrayLength = 32;

// The result also serves as an array index in CheckPerPatchLocations, where false picks the input
// mask and true the output mask.
bool IsOutputKind(StorageKind kind) { return kind == StorageKind::Output || kind == StorageKind::OutputPerPatch; }

bool IsPerPatchKind(StorageKind kind) {
    return kind == StorageKind::InputPerPatch || kind == StorageKind::OutputPerPatch;
}

// Drops the vector size and the array flag and keeps the scalar kind, so a vector or array of
// floats becomes plain float. GetIoVariableType then puts a new vector size back on top.
AggregateType ElementType(AggregateType type) { return type & AggregateType::ElementTypeMask; }

// Vertices of one input primitive: those of the geometry input topology, else a full patch.
int32_t InputVertexCount(const CodeGenContext& context) {
    if (context.Definitions->Stage == ShaderStage::Geometry) {
        return InputTopologyExtensions::InputVertexCount(context.Definitions->InputTopology());
    }
    return PerVertexArrayLength;
}

Instruction* ArrayOf(CodeGenContext& context, Instruction* element, int32_t length) {
    // SPIR-V takes an array length as the id of a constant, not as a literal number, so the length
    // has to be declared first.
    Instruction* count = context.Constant(context.TypeU32(), static_cast<uint32_t>(length));
    return context.TypeArray(element, count);
}

// Interpolation of a fragment input: the input map's kind for user attributes, flat for
// integer built-ins, vectors of them (the subgroup masks) included.
PixelImap FragmentInterpolation(const CodeGenContext& context, const IoDefinition& definition) {
    if (definition.IoVariable == IoVariable::UserDefined) {
        // Checked before the cast below, because a negative location turned into size_t would
        // become a huge index. Fragment outputs pass through here too, but DeclareInputOrOutput
        // reads the interpolation for inputs alone.
        if (definition.Location < 0 ||
            definition.Location >= static_cast<int32_t>(context.Definitions->ImapTypes.size())) {
            throw Common::IndexOutOfRangeException("User attribute location " + std::to_string(definition.Location) +
                                                   " is out of range.");
        }
        return context.Definitions->ImapTypes[static_cast<size_t>(definition.Location)].GetFirstUsedType();
    }
    AggregateType type = IoMap::GetSpirvBuiltIn(definition.IoVariable).Type;
    // Tested before the element type, so an integer built-in that is an array gets None and not
    // Flat.
    if ((type & AggregateType::Array) != AggregateType::Invalid) return PixelImap::None;
    AggregateType element = ElementType(type);
    // Integers cannot be interpolated across a primitive, and Vulkan requires Flat on integer
    // inputs of a fragment shader.
    return element == AggregateType::S32 || element == AggregateType::U32 ? PixelImap::Flat : PixelImap::None;
}

// Null means the variable is not captured, either because the program has no transform feedback at
// all or because this exact variable, location and component is not part of it. Callers test for
// null before they decorate.
const TransformFeedbackOutput* FindTransformFeedback(const CodeGenContext& context, IoVariable variable,
                                                     int32_t location, int32_t component) {
    if (!context.Definitions->HasTransformFeedbackOutputs()) return nullptr;
    return context.Definitions->TransformFeedbackDefinitions.Find(
        Translation::ShaderDefinitions::TransformFeedbackVariable{variable, location, component});
}

// Buffer, stride and offset belong together: they say which buffer, how far apart the vertices lie
// and where in a vertex the value goes. DeclarePerVertexBlock writes the same three on block
// members.
void DecorateTransformFeedback(CodeGenContext& context, Instruction* target, const TransformFeedbackOutput& output) {
    context.Decorate(target, Decoration::XfbBuffer, output.Buffer);
    context.Decorate(target, Decoration::XfbStride, output.Stride);
    context.Decorate(target, Decoration::Offset, output.Offset);
}

// The locations the per-vertex user attributes of one direction take; an indexed direction is
// one array starting at its location.
uint64_t PerVertexUserLocations(const CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info,
                                bool isOutput) {
    // Bit n stands for location n, so the mask covers locations 0 to 63.
    uint64_t mask = 0;
    for (const IoDefinition& definition : info.IoDefinitions) {
        // Per-patch attributes, the other direction and locations outside the mask are left out.
        // The range test also keeps the shift below defined, as shifting a 64-bit value by 64 or
        // more is not.
        if (definition.IoVariable != IoVariable::UserDefined || IsPerPatchKind(definition.StorageKind) ||
            IsOutputKind(definition.StorageKind) != isOutput || definition.Location < 0 || definition.Location >= 64) {
            continue;
        }
        AggregateType type = context.Definitions->GetUserDefinedType(definition.Location, isOutput);
        int32_t count = (type & AggregateType::Array) != AggregateType::Invalid
                            ? IoMap::GetSpirvBuiltInArrayLength(IoVariable::UserDefined)
                            : 1;
        // The end is clamped to the mask width: an array of 8 at location 60 marks bits 60 to 63
        // and stops, while a single attribute at location 5 marks bit 5 alone.
        for (int32_t i = definition.Location; i < std::min(definition.Location + count, 64); i++)
            mask |= uint64_t{1} << i;
    }
    return mask;
}

// A per-patch location a per-vertex attribute of the same interface also takes cannot be moved
// elsewhere without the other stage knowing, so such a program is refused rather than mislinked.
void CheckPerPatchLocations(const CodeGenContext& context, const StructuredIr::StructuredProgramInfo& info) {
    // Inputs at index 0, outputs at index 1, matching the bool from IsOutputKind that selects
    // between them below.
    uint64_t taken[2] = {PerVertexUserLocations(context, info, false), PerVertexUserLocations(context, info, true)};
    for (const IoDefinition& definition : info.IoDefinitions) {
        if (definition.IoVariable != IoVariable::UserDefined || !IsPerPatchKind(definition.StorageKind)) continue;
        // The same translation DecorateIoPlace uses for the Location decoration, so the check
        // tests the location that is really emitted and not the attribute's own number.
        int32_t location = context.AttributeUsage->GetPerPatchAttributeLocation(definition.Location);
        // The shift binds tighter than the mask: with location 5 and bit 5 set, the value moves
        // down to bit 0 and the program is refused. The range tests must come first to keep the
        // shift defined.
        if (location >= 0 && location < 64 && (taken[IsOutputKind(definition.StorageKind)] >> location & 1) != 0) {
            throw Common::NotSupportedException("Per-patch attribute " + std::to_string(definition.Location) +
                                                " needs location " + std::to_string(location) +
                                                ", which a per-vertex attribute takes.");
        }
    }
}

} // namespace

void DeclareInputsAndOutputs(CodeGenContext& context, StructuredIr::StructuredProgramInfo& info) {
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    bool fragment = definitions.Stage == ShaderStage::Fragment;
    // Runs before any variable is created, so a refused program throws with none of its inputs or
    // outputs declared.
    CheckPerPatchLocations(context, info);

    // Stays at INT32_MAX without dual-source blending or without a color output. DecorateIoPlace
    // then finds no pair and gives each color its own location.
    int32_t firstLocation = INT32_MAX;
    if (fragment && definitions.GraphicsState.DualSourceBlendEnable) {
        for (const IoDefinition& definition : info.IoDefinitions) {
            if (definition.IoVariable == IoVariable::FragmentOutputColor) {
                // The lowest color location is the base of the blend pair, whatever order the
                // definitions come in.
                firstLocation = std::min(firstLocation, definition.Location);
            }
        }
    }

    for (const IoDefinition& definition : info.IoDefinitions) {
        PixelImap interpolation = PixelImap::None;
        if (!fragment) {
            // These live in the gl_PerVertex blocks.
            if (definition.IoVariable == IoVariable::ClipDistance || definition.IoVariable == IoVariable::PointSize ||
                definition.IoVariable == IoVariable::Position) {
                continue;
            }
        } else {
            // Fragment shaders get no gl_PerVertex block, so position, point size and clip
            // distance are not skipped for them and are declared as variables of their own.
            interpolation = FragmentInterpolation(context, definition);
        }
        DeclareInputOrOutput(context, definition, IsOutputKind(definition.StorageKind),
                             IsPerPatchKind(definition.StorageKind), interpolation, firstLocation);
    }

    DeclarePerVertexBlock(context);
}

namespace {

// The value type of an input or output, and the built-in it is when it is one.
struct IoVariableType {
    AggregateType Type = AggregateType::Invalid;
    bool IsBuiltIn = false;
    // Meaningful only while IsBuiltIn is true.
    BuiltIn BuiltInValue{};
    // A captured user attribute of one component carries its component.
    bool HasComponent = false;
};

// Works in two steps: first the declared type of the variable, then, for a user attribute of a
// direction with transform feedback, a type resized to the number of components captured together.
IoVariableType GetIoVariableType(const Translation::ShaderDefinitions& definitions, const IoDefinition& ioDefinition,
                                 bool isOutput) {
    IoVariable ioVariable = ioDefinition.IoVariable;
    int32_t location = ioDefinition.Location;
    IoVariableType result;
    if (ioVariable == IoVariable::UserDefined) {
        result.Type = definitions.GetUserDefinedType(location, isOutput);
    } else if (ioVariable == IoVariable::FragmentOutputColor) {
        result.Type = definitions.GetFragmentOutputColorType(location);
    } else {
        IoMap::BuiltInInfo info = IoMap::GetSpirvBuiltIn(ioVariable);
        // An Invalid type marks a variable with no built-in mapping. Throwing here keeps a
        // variable without a usable type out of the module.
        if (info.Type == AggregateType::Invalid) {
            throw Common::InvalidOperationException("Unknown variable " + Common::ToString(ioVariable) + ".");
        }
        result.IsBuiltIn = true;
        result.BuiltInValue = info.BuiltIn;
        result.Type = info.Type;
    }

    if (ioVariable == IoVariable::UserDefined && definitions.HasTransformFeedbackOutputs(isOutput)) {
        int32_t components = definitions.GetTransformFeedbackOutputComponents(location, ioDefinition.Component);
        if (components == 1) {
            // A lone component becomes a scalar, and the Component decoration then tells it apart
            // from others at the same location.
            result.Type = ElementType(result.Type);
            result.HasComponent = true;
        } else if (components >= 2 && components <= 4) {
            // The size field holds the component count minus one: 3 components store 2 in it, and
            // a scalar would store 0. Going through ElementType first clears the old size, which
            // the OR would otherwise mix with the new one.
            result.Type =
                ElementType(result.Type) |
                static_cast<AggregateType>((components - 1) << static_cast<int32_t>(AggregateType::ElementCountShift));
        } else {
            // Any other count falls back to the bare scalar, and HasComponent stays false, so no
            // Component decoration follows.
            result.Type = ElementType(result.Type);
        }
    }
    return result;
}

// The decorations that say which built-in, location or patch slot the variable is.
void DecorateIoPlace(CodeGenContext& context, Instruction* variable, const IoDefinition& ioDefinition,
                     const IoVariableType& type, bool isOutput, bool isPerPatch, int32_t firstLocation) {
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    IoVariable ioVariable = ioDefinition.IoVariable;
    int32_t location = ioDefinition.Location;
    int32_t component = ioDefinition.Component;
    ShaderStage stage = definitions.Stage;
    // Built-ins come first because SPIR-V does not allow a variable to carry both BuiltIn and
    // Location.
    if (type.IsBuiltIn) {
        if (isPerPatch) context.Decorate(variable, Decoration::Patch);
        if (ioVariable == IoVariable::Position) context.Decorate(variable, Decoration::Invariant);
        context.Decorate(variable, Decoration::BuiltIn, type.BuiltInValue);
        // Viewport selection outside the stages the extension covers needs its own capability.
        if (ioVariable == IoVariable::ViewportIndex &&
            ((stage == ShaderStage::Geometry && isOutput) || (stage == ShaderStage::Fragment && !isOutput))) {
            context.AddCapabilityOnce(Capability::MultiViewport);
        }
    } else if (isPerPatch) {
        context.Decorate(variable, Decoration::Patch);
        if (ioVariable == IoVariable::UserDefined) {
            // Patch and per-vertex attributes share one set of locations within an interface,
            // which is why the number is translated here and why CheckPerPatchLocations looks for
            // clashes beforehand.
            context.Decorate(variable, Decoration::Location,
                             context.AttributeUsage->GetPerPatchAttributeLocation(location));
            if (type.HasComponent) context.Decorate(variable, Decoration::Component, component);
        }
    } else if (ioVariable == IoVariable::UserDefined) {
        context.Decorate(variable, Decoration::Location, location);
        if (type.HasComponent) context.Decorate(variable, Decoration::Component, component);
        // The mask has 32 bits, so the range test has to stand before the shift. The decoration
        // comes from an NV extension and is written only if the host supports it.
        if (!isOutput && location >= 0 && location < 32 &&
            (context.AttributeUsage->PassthroughAttributeMask & (1u << location)) != 0 &&
            context.HostCapabilities.SupportsGeometryShaderPassthrough) {
            context.Decorate(variable, Decoration::PassthroughNV);
        }
    } else if (ioVariable == IoVariable::FragmentOutputColor) {
        // Widened to 64 bits because firstLocation may be INT32_MAX, and subtracting that from a
        // negative location could overflow 32 bits. In that default case location 0 gives
        // -2147483647, which is no pair index.
        int64_t pairIndex = static_cast<int64_t>(location) - firstLocation;
        if (stage == ShaderStage::Fragment && definitions.GraphicsState.DualSourceBlendEnable &&
            (pairIndex == 0 || pairIndex == 1)) {
            // Both colors of a pair share one location and differ by Index. With firstLocation 0,
            // the output at location 1 gets Location 0 and Index 1, making it the second blend
            // source.
            context.Decorate(variable, Decoration::Location, firstLocation);
            context.Decorate(variable, Decoration::Index, static_cast<int32_t>(pairIndex));
        } else {
            context.Decorate(variable, Decoration::Location, location);
        }
    }
}

} // namespace

void DeclareInputOrOutput(CodeGenContext& context, const IoDefinition& ioDefinition, bool isOutput, bool isPerPatch,
                          PixelImap interpolation, int32_t firstLocation) {
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    IoVariable ioVariable = ioDefinition.IoVariable;
    ShaderStage stage = definitions.Stage;
    // Settled before the array wrapping below, since the outer arrays are built around this value
    // type.
    IoVariableType type = GetIoVariableType(definitions, ioDefinition, isOutput);

    Instruction* spvType = context.GetType(type.Type, IoMap::GetSpirvBuiltInArrayLength(ioVariable));
    bool passthrough = false;
    if (!isPerPatch && IoMap::IsPerVertex(ioVariable, stage, isOutput)) {
        // One element per vertex of the input primitive, as the outermost dimension: a vec4 read
        // per vertex by a tessellation stage becomes an array of 32 vec4.
        spvType = ArrayOf(context, spvType, InputVertexCount(context));
        passthrough = definitions.GeometryPassthrough && context.HostCapabilities.SupportsGeometryShaderPassthrough;
    }
    // Tessellation control outputs hold one element per output vertex. Per-patch outputs are
    // excluded because the whole patch shares a single value.
    if (stage == ShaderStage::TessellationControl && isOutput && !isPerPatch) {
        spvType = ArrayOf(context, spvType, definitions.ThreadsPerInputPrimitive);
    }

    StorageClass storageClass = isOutput ? StorageClass::Output : StorageClass::Input;
    // SPIR-V variables have pointer types, and the storage class in the pointer must equal that of
    // the variable, so both calls take the same one.
    Instruction* pointerType = context.TypePointer(storageClass, spvType);
    Instruction* variable = context.Variable(pointerType, storageClass);

    if (passthrough) context.Decorate(variable, Decoration::PassthroughNV);
    DecorateIoPlace(context, variable, ioDefinition, type, isOutput, isPerPatch, firstLocation);

    if (isOutput) {
        if (const TransformFeedbackOutput* output =
                FindTransformFeedback(context, ioVariable, ioDefinition.Location, ioDefinition.Component)) {
            DecorateTransformFeedback(context, variable, *output);
        }
    } else if (interpolation == PixelImap::Flat) {
        // Kinds other than Flat and NoPerspective get no decoration, which in SPIR-V means
        // perspective-correct interpolation.
        context.Decorate(variable, Decoration::Flat);
    } else if (interpolation == PixelImap::NoPerspective) {
        context.Decorate(variable, Decoration::NoPerspective);
    }

    context.AddGlobalVariable(variable);

    CodeGenContext::IoVariableMap& map = isOutput ? (isPerPatch ? context.OutputsPerPatch : context.Outputs)
                                                  : (isPerPatch ? context.InputsPerPatch : context.Inputs);
    // The whole definition is the key, so a lookup needs the same storage kind, variable, location
    // and component, in the map for the same direction and patch kind.
    map.Set(ioDefinition, variable);
}

// DeclarePerVertexBlock calls this once for the input block and once for the output block and
// decorates the results differently, so the two structs have to stay separate types. Sharing the
// member list keeps the output of one stage in step with the gl_in of the next.
Instruction* CreatePerVertexStructType(CodeGenContext& context) {
    Instruction* floatType = context.TypeFloat(32);
    Instruction* vec4Type = context.TypeVector(floatType, 4);
    Instruction* clipArray = ArrayOf(context, floatType, 8);
    Instruction* cullArray = ArrayOf(context, floatType, 1);
    Instruction* structType = context.TypeStruct(true, {vec4Type, floatType, clipArray, cullArray});

    // Names only help when reading the module; the BuiltIn decorations below are what bind each
    // member to its meaning.
    context.Name(structType, "gl_PerVertex");
    context.MemberName(structType, 0, "gl_Position");
    context.MemberName(structType, 1, "gl_PointSize");
    context.MemberName(structType, 2, "gl_ClipDistance");
    context.MemberName(structType, 3, "gl_CullDistance");
    context.Decorate(structType, Decoration::Block);
    // Invariant makes shaders that compute the position in the same way produce the same result,
    // which passes comparing depth for equality rely on.
    context.MemberDecorate(structType, 0, Decoration::Invariant);
    context.MemberDecorate(structType, 0, Decoration::BuiltIn, BuiltIn::Position);
    context.MemberDecorate(structType, 1, Decoration::BuiltIn, BuiltIn::PointSize);
    context.MemberDecorate(structType, 2, Decoration::BuiltIn, BuiltIn::ClipDistance);
    context.MemberDecorate(structType, 3, Decoration::BuiltIn, BuiltIn::CullDistance);
    return structType;
}

void DeclarePerVertexBlock(CodeGenContext& context) {
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    ShaderStage stage = definitions.Stage;
    if (stage != ShaderStage::Vertex && stage != ShaderStage::TessellationControl &&
        stage != ShaderStage::TessellationEvaluation && stage != ShaderStage::Geometry) {
        return;
    }

    // A vertex shader has no earlier shader stage whose block it could read, so it gets the output
    // block alone.
    if (stage != ShaderStage::Vertex) {
        Instruction* structType = CreatePerVertexStructType(context);
        Instruction* arrayType = ArrayOf(context, structType, InputVertexCount(context));
        Instruction* pointerType = context.TypePointer(StorageClass::Input, arrayType);
        Instruction* variable = context.Variable(pointerType, StorageClass::Input);
        context.Name(variable, "gl_in");
        context.AddGlobalVariable(variable);
        // The whole block is filed under Position at location 0, component 0. Point size and clip
        // distance are skipped in DeclareInputsAndOutputs, so outside the fragment stage their
        // inputs have no entry of their own and are reached as members of this variable.
        context.Inputs.Set(IoDefinition{StorageKind::Input, IoVariable::Position, 0, 0}, variable);

        if (stage == ShaderStage::Geometry && definitions.GeometryPassthrough &&
            context.HostCapabilities.SupportsGeometryShaderPassthrough) {
            // The bound is the number of members CreatePerVertexStructType builds and has to
            // follow it if a member is added or removed.
            for (int32_t member = 0; member < 4; member++) {
                context.MemberDecorate(structType, member, Decoration::PassthroughNV);
            }
        }
    }

    Instruction* structType = CreatePerVertexStructType(context);
    // Must keep the struct's member order, because the loop uses one index for both this table and
    // the member. Cull distance, member 3, is not in it and so is never captured.
    constexpr IoVariable MemberVariables[] = {IoVariable::Position, IoVariable::PointSize, IoVariable::ClipDistance};
    for (int32_t member = 0; member < 3; member++) {
        if (const TransformFeedbackOutput* output = FindTransformFeedback(context, MemberVariables[member], 0, 0)) {
            // Written on the member and not on the variable, since position, point size and clip
            // distance can each go to a different place in the capture buffers.
            context.MemberDecorate(structType, member, Decoration::XfbBuffer, output->Buffer);
            context.MemberDecorate(structType, member, Decoration::XfbStride, output->Stride);
            context.MemberDecorate(structType, member, Decoration::Offset, output->Offset);
        }
    }
    Instruction* blockType = structType;
    if (stage == ShaderStage::TessellationControl) {
        // One block per output vertex, with the same length that DeclareInputOrOutput gives the
        // other per-vertex outputs of this stage.
        blockType = ArrayOf(context, structType, definitions.ThreadsPerInputPrimitive);
    }
    Instruction* pointerType = context.TypePointer(StorageClass::Output, blockType);
    Instruction* variable = context.Variable(pointerType, StorageClass::Output);
    context.AddGlobalVariable(variable);
    // Filed under Position like the input block, but with the Output kind and in the output map.
    context.Outputs.Set(IoDefinition{StorageKind::Output, IoVariable::Position, 0, 0}, variable);
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv::Declarations
