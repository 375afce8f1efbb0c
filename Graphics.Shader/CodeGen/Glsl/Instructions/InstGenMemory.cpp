/*
 * Turns loads, stores, texture operations and image operations of the structured program into GLSL
 * text. A memory access is first resolved to a base variable, and its remaining address sources
 * are then appended as indexes or a component letter. A texture sample first settles on a form
 * GLSL can express, from its flags, its type, the host and the stage. Its helpers then read the
 * sources through one running index passed by reference, so they must be called in the order the
 * sources are laid out, and a source that is not printed still has to be stepped over.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenMemory.h"

#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Declarations.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/IoMap.h"
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenMemory {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::AstTextureOperation;
using StructuredIr::IAstNode;
using Translation::AggregateType;

namespace {

// Null covers both a node that is no operand and an operand that is not constant, so callers need
// one test to know whether a value is fixed at generation time.
const AstOperand* AsConstant(const IAstNode* node) {
    const AstOperand* operand = StructuredIr::AsOperand(const_cast<IAstNode*>(node));
    return operand != nullptr && operand->Type() == OperandType::Constant ? operand : nullptr;
}

// Bindings, field indexes, variables and locations select a declaration by name, so their values
// must be known while the text is generated. The last parameter serves the error message alone.
int32_t RequireConstant(const AstOperation& operation, int32_t index, const char* which) {
    const AstOperand* operand = AsConstant(operation.GetSource(index));
    if (operand == nullptr) {
        throw Common::InvalidOperationException(std::string(which) + " input of " + Common::ToString(operation.Inst()) +
                                                " with " + Common::ToString(operation.StorageKind()) +
                                                " storage must be a constant operand.");
    }
    return operand->Value();
}

// The result refers to the entry that Find points at and is not a copy, so it must not be used
// after the map changes or goes away.
template <class Map, class Key>
const auto& FindOrThrow(const Map& map, const Key& key) {
    const auto* found = map.Find(key);
    if (found == nullptr) throw Common::KeyNotFoundException("The given key was not present in the dictionary.");
    return *found;
}

std::string Src(CodeGenContext& context, const AstOperation& operation, int32_t index, AggregateType wanted) {
    return InstGen::GetSourceExpr(context, operation.GetSource(index), wanted);
}

bool IsOutput(StorageKind kind) { return kind == StorageKind::Output || kind == StorageKind::OutputPerPatch; }
bool IsPerPatch(StorageKind kind) { return kind == StorageKind::InputPerPatch || kind == StorageKind::OutputPerPatch; }

// The variable an access starts from and the first source after the ones that named it.
struct BaseVariable {
    // The text that indexes and component letters are appended to, such as "buffer.field" for a
    // buffer.
    std::string Name;
    // The type before any indexing. Its vector size decides whether a last constant source prints
    // as a component letter, and its element type is the one a stored value is read as.
    AggregateType Type = AggregateType::Invalid;
    // Memory leaves this at 1 and a buffer field at 2; inputs and outputs give 1 to 3, depending
    // on whether location and component were used up by the name.
    int32_t NextSource = 0;
    // A per-vertex built-in reached through gl_in[] or gl_out[]: the next source is the vertex.
    bool PerVertexBuiltIn = false;
    // Words in a local or shared memory array, whose index is the address the shader computed.
    int32_t MemoryLength = 0;
    // An array of fixed length (a buffer's field, the indexed attributes), its index the source at
    // NextSource + BoundedIndex; BoundedLength 0 when there is none.
    int32_t BoundedIndex = 0;
    // GenerateLoadOrStore tests a constant index against this, whereas an index under MemoryLength
    // is clamped.
    int32_t BoundedLength = 0;
};

// Source 0 is the variable, source 1 its location if it has one, and source 2 may be a component
// that belongs to the name. Whatever is not consumed here stays for GenerateLoadOrStore to print
// as an index or component.
BaseVariable ResolveIo(const CodeGenContext& context, const AstOperation& operation) {
    StorageKind kind = operation.StorageKind();
    auto variable = static_cast<IoVariable>(RequireConstant(operation, 0, "First"));
    bool isOutput = IsOutput(kind);
    bool isPerPatch = IsPerPatch(kind);
    const Translation::ShaderDefinitions& definitions = context.Definitions;

    // Stays -1 for a variable without a location of its own; the test for indexed attributes
    // further down relies on that.
    int32_t location = -1;
    int32_t component = 0;
    int32_t next = 1;
    // Per-patch attributes have a variable per location even beside indexed ones.
    bool perLocation = definitions.HasPerLocationInputOrOutput(variable, isOutput) ||
                       (variable == IoVariable::UserDefined && isPerPatch);
    if (perLocation) {
        location = RequireConstant(operation, 1, "Second");
        next = 2;
        const AstOperand* componentOperand =
            operation.SourcesCount() > 2 ? AsConstant(operation.GetSource(2)) : nullptr;
        // The component becomes part of the variable only if transform feedback reports a single
        // component for it. For location 3, component 1, that gives component 1 and next 3.
        // Otherwise component stays 0, next is 2, and the constant is printed later as ".y".
        if (componentOperand != nullptr && variable == IoVariable::UserDefined &&
            definitions.HasTransformFeedbackOutputs(isOutput) &&
            definitions.GetTransformFeedbackOutputComponents(location, componentOperand->Value()) == 1) {
            component = componentOperand->Value();
            next = 3;
        }
    }
    IoMap::GlslVariable glsl = IoMap::GetGlslVariable(definitions, context.HostCapabilities, variable, location,
                                                      component, isOutput, isPerPatch);
    bool perVertex = !isPerPatch && IoMap::IsPerVertexBuiltIn(definitions.Stage, variable, isOutput);
    BaseVariable base{std::move(glsl.Name), glsl.Type, next, perVertex};
    // User-defined attributes without a location are reached through one indexed array. Where the
    // stage also arrays them by vertex, the vertex source comes first and the attribute index
    // second, hence the offset of 1.
    if (variable == IoVariable::UserDefined && location < 0 && !isPerPatch) {
        base.BoundedIndex = Declarations::IsArrayAttributeGlsl(definitions.Stage, isOutput) ? 1 : 0;
        base.BoundedLength = Declarations::MaxAttributes;
    }
    return base;
}

// Buffers need two constants, binding and field, and memories need one id. An unknown binding or
// id throws in FindOrThrow, so callers always get a variable that has a definition.
BaseVariable ResolveBase(const CodeGenContext& context, const AstOperation& operation) {
    switch (operation.StorageKind()) {
    case StorageKind::ConstantBuffer:
    case StorageKind::StorageBuffer: {
        int32_t binding = RequireConstant(operation, 0, "First");
        int32_t fieldIndex = RequireConstant(operation, 1, "Second");
        const auto& buffers = operation.StorageKind() == StorageKind::StorageBuffer
                                  ? context.Properties.StorageBuffers()
                                  : context.Properties.ConstantBuffers();
        const StructuredIr::BufferDefinition& buffer = FindOrThrow(buffers, binding);
        const auto& fields = buffer.Type.Fields();
        if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= fields.size()) {
            throw Common::IndexOutOfRangeException();
        }
        const StructuredIr::StructureField& field = fields[static_cast<size_t>(fieldIndex)];
        // A length of 0 turns off the constant-index test in GenerateLoadOrStore, which is what a
        // field that is not an array needs: its next source, if there is one, selects a component.
        int32_t length = Common::HasFlag(field.Type, AggregateType::Array) ? field.ArrayLength : 0;
        // The length lands in BoundedLength with BoundedIndex 0, so the source right after the
        // field index is the one tested.
        return {buffer.Name + "." + field.Name, field.Type, 2, false, 0, 0, length};
    }
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory: {
        int32_t id = RequireConstant(operation, 0, "First");
        const auto& memories = operation.StorageKind() == StorageKind::SharedMemory
                                   ? context.Properties.SharedMemories()
                                   : context.Properties.LocalMemories();
        const StructuredIr::MemoryDefinition& memory = FindOrThrow(memories, id);
        int32_t length = Common::HasFlag(memory.Type, AggregateType::Array) ? memory.ArrayLength : 0;
        // Here the length lands in MemoryLength, which makes GenerateLoadOrStore clamp the
        // address.
        return {memory.Name, memory.Type, 1, false, length};
    }
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: return ResolveIo(context, operation);
    default:
        throw Common::InvalidOperationException("Invalid storage kind " + Common::ToString(operation.StorageKind()) +
                                                ".");
    }
}

// Sources past the address: the value of a store or atomic, compare and value of a swap.
int32_t AddressEnd(const AstOperation& operation) {
    // The mask leaves the bare operation for the comparisons. A store to shared memory with the
    // sources id, address and value ends its address at 2, as does a load with just id and
    // address; a swap with id, address, compare and value also gives 2.
    Instruction op = operation.Inst() & Instruction::Mask;
    int32_t count = operation.SourcesCount();
    if (op == Instruction::AtomicCompareAndSwap) return count - 2;
    if (op == Instruction::Store || IntermediateRepresentation::InstructionExtensions::IsAtomic(op)) return count - 1;
    return count;
}

// An index past a local or shared memory array is undefined and on the host can reach memory that is
// not the shader's, so it is clamped to the last word; in-range constant indexes stay as they are.
std::string ClampedMemoryIndex(CodeGenContext& context, const AstOperation& operation, int32_t index, int32_t length) {
    // With a length of 16, the constant 7 prints unchanged, while 20 and -1 both print "15". The
    // length must be above 0, which the caller tests.
    const AstOperand* constant = AsConstant(operation.GetSource(index));
    if (constant != nullptr) {
        int32_t value = constant->Value();
        return value >= 0 && value < length ? Src(context, operation, index, AggregateType::S32)
                                            : NumberFormatter::FormatInt(length - 1);
    }
    // Reading the index as unsigned lets one min cover both ends: -1 becomes 4294967295, and for a
    // length of 16 the result is 15. The "u" suffix keeps both arguments of min the same type.
    return "min(" + Src(context, operation, index, AggregateType::U32) + ", " + NumberFormatter::FormatInt(length - 1) +
           "u)";
}

std::string ZeroOf(AggregateType type) {
    if (type == AggregateType::S32) return "0";
    if (type == AggregateType::U32) return "0u";
    return "0.0";
}

// Float vectors have no prefix in GLSL, so any type other than the two integer ones gives plain
// "vec".
std::string VectorPrefix(AggregateType type) {
    if (type == AggregateType::S32) return "i";
    if (type == AggregateType::U32) return "u";
    return "";
}

// A scalar for one component, else "vec<n>(...)" (or the prefixed form) of the next n sources.
std::string AssembleVector(CodeGenContext& context, const AstOperation& operation, int32_t& srcIndex, int32_t count,
                           AggregateType type) {
    // GLSL has no one-component vector type. On both paths srcIndex ends up count further on, so
    // the caller can go straight to the next argument.
    if (count == 1) return Src(context, operation, srcIndex++, type);
    std::string text = VectorPrefix(type) + "vec" + std::to_string(count) + "(";
    for (int32_t i = 0; i < count; i++) {
        if (i > 0) text += ", ";
        text += Src(context, operation, srcIndex++, type);
    }
    return text + ")";
}

const TextureDefinition& FindTexture(const StructuredIr::ShaderProperties::TextureMap& map, SetBindingPair key) {
    return FindOrThrow(map, key);
}

// The declaration decides how many sources are used. A length of 1 prints the bare name and takes
// none; any other length takes one source as the array index, which moves the coordinates along by
// one.
std::string Indexed(CodeGenContext& context, const AstTextureOperation& operation, const TextureDefinition& definition,
                    int32_t& srcIndex) {
    if (definition.ArrayLength == 1) return definition.Name;
    return definition.Name + "[" + Src(context, operation, srcIndex++, AggregateType::S32) + "]";
}

} // namespace

// Gives the type of the base variable before indexing, so array and vector bits are still in it.
// Storage kinds without such a variable give nullopt, but a malformed operation of a listed kind
// still throws from ResolveBase.
std::optional<AggregateType> GetVariableType(const CodeGenContext& context, const AstOperation& operation) {
    switch (operation.StorageKind()) {
    case StorageKind::ConstantBuffer:
    case StorageKind::StorageBuffer:
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory:
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: return ResolveBase(context, operation).Type;
    default: return std::nullopt;
    }
}

// Without isStore the result is the bare access path, and AddressEnd keeps the value sources of an
// atomic out of it. As an example, a vec4 array field with the sources binding, field, 2 and 1
// prints "buffer.field[2].y", and a store adds " = " and the value.
std::string GenerateLoadOrStore(CodeGenContext& context, const AstOperation& operation, bool isStore) {
    BaseVariable base = ResolveBase(context, operation);
    int32_t srcIndex = base.NextSource;
    int32_t end = AddressEnd(operation);
    StorageKind kind = operation.StorageKind();
    // GLSL lets a tessellation-control shader write only its own vertex of an output array.
    bool ownVertexOnly = context.Definitions.Stage == ShaderStage::TessellationControl && kind == StorageKind::Output;

    std::string text = base.Name;
    bool vertexIndexed = false;
    if (base.PerVertexBuiltIn) {
        if (srcIndex >= end) throw Common::IndexOutOfRangeException();
        std::string vertex = ownVertexOnly ? "gl_InvocationID" : Src(context, operation, srcIndex, AggregateType::S32);
        // The vertex source is passed over even when gl_InvocationID was printed for it; otherwise
        // it would be printed again as an index into the built-in.
        srcIndex++;
        text = (IsOutput(kind) ? "gl_out[" : "gl_in[") + vertex + "]." + text;
        vertexIndexed = true;
    }

    bool hasVectorSize = (base.Type & AggregateType::ElementCountMask) != AggregateType::Scalar;
    // A constant index past an array of fixed length is a compile error in GLSL: such a read gives
    // zero, as a read past the end of a constant buffer does, and such a write is dropped.
    int32_t bounded = base.NextSource + base.BoundedIndex;
    // The test is limited to constants because a computed index does not stop the shader from
    // compiling. It is skipped when the address ends before the bounded index.
    if (base.BoundedLength > 0 && bounded < end) {
        const AstOperand* constant = AsConstant(operation.GetSource(bounded));
        bool outside = constant != nullptr && (constant->Value() < 0 || constant->Value() >= base.BoundedLength);
        // ZeroOf gives one scalar, so it can replace a load only if the elements are scalars or if
        // exactly two sources remain, the array index and the component.
        bool scalarLoad =
            (operation.Inst() & Instruction::Mask) == Instruction::Load && (!hasVectorSize || end - bounded == 2);
        if (outside && isStore) return "";
        if (outside && scalarLoad) return ZeroOf(base.Type & AggregateType::ElementTypeMask);
    }
    for (int32_t i = srcIndex; i < end; i++) {
        const AstOperand* constant = AsConstant(operation.GetSource(i));
        // On a vector, a constant last source is a component and prints as a letter; the mask
        // keeps it within the four letters, so 1 gives ".y". A computed one goes on to the bracket
        // forms, which GLSL also accepts on a vector.
        if (hasVectorSize && i == end - 1 && constant != nullptr) {
            text += '.';
            text += "xyzw"[constant->Value() & 3];
        } else if (i == srcIndex && ownVertexOnly && !vertexIndexed) {
            // Takes the place of the vertex source, whose own value is not printed. Built-ins
            // under gl_out already had their vertex written above, which vertexIndexed records.
            text += "[gl_InvocationID]";
        } else if (i == srcIndex && base.MemoryLength > 0) {
            // Just the first source after the memory's id is the address, so it alone is clamped.
            text += "[" + ClampedMemoryIndex(context, operation, i, base.MemoryLength) + "]";
        } else {
            text += "[" + Src(context, operation, i, AggregateType::S32) + "]";
        }
    }
    if (!isStore) return text;
    // AddressEnd leaves room for a value when the instruction is a store or an atomic. If isStore
    // is passed for anything else, the sources all count as address and there is no value to
    // assign.
    if (end >= operation.SourcesCount()) {
        throw Common::IndexOutOfRangeException();
    }
    // Array and vector bits are masked off because the value is read as a single element.
    return text + " = " + Src(context, operation, end, base.Type & AggregateType::ElementTypeMask);
}

// Array indexes come before the coordinates, the texture's ahead of the sampler's, so callers run
// this first with srcIndex at 0. A negative sampler binding means texture and sampler are one
// object; otherwise the two names are joined by a constructor such as "sampler2D(t, s)".
std::string GetSamplerName(CodeGenContext& context, const AstTextureOperation& operation, int32_t& srcIndex) {
    const TextureDefinition& texture = FindTexture(context.Properties.Textures(), operation.GetTextureSetAndBinding());
    std::string name = Indexed(context, operation, texture, srcIndex);
    if (operation.SamplerBinding() < 0) return name;
    const TextureDefinition& sampler = FindTexture(context.Properties.Textures(), operation.GetSamplerSetAndBinding());
    std::string samplerName = Indexed(context, operation, sampler, srcIndex);
    return SamplerTypeExtensions::GlslSamplerTypeName(operation.Type()) + "(" + name + ", " + samplerName + ")";
}

std::string GetImageName(CodeGenContext& context, const AstTextureOperation& operation, int32_t& srcIndex) {
    const TextureDefinition& image = FindTexture(context.Properties.Images(), operation.GetTextureSetAndBinding());
    return Indexed(context, operation, image, srcIndex);
}

namespace {

// How a sample prints: its flags, with the level and bias moved or dropped where GLSL has no
// form for them.
struct SampleForm {
    bool IntCoords = false;
    bool Gather = false;
    bool Derivatives = false;
    // Cleared when the bias is dropped or moved, so it stays true only if the bias is printed in
    // its own place after the offsets.
    bool LodBias = false;
    // Also set when a bias is printed as the level, so that the function name gets its "Lod"
    // suffix.
    bool LodLevel = false;
    bool Offset = false;
    bool Offsets = false;
    bool IsArray = false;
    bool Multisample = false;
    bool Shadow = false;
    // The shape alone, without the array, multisample and shadow bits.
    SamplerType Kind = SamplerType::None;
    // Axes of one coordinate, not counting the layer or the depth reference. Gradients and offsets
    // have this many components too.
    int32_t Dimensions = 0;
    // A level or bias that is not printed, whose source is stepped over.
    bool SkipLodLevel = false;
    bool SkipLodBias = false;
    // A bias printed in the level's place.
    bool BiasAsLevel = false;
    // A level printed as gradients.
    bool LevelAsGradients = false;
};

// Without the shadow-LOD forms the level or bias is not printed, but its source is still there and
// must be stepped over so the sources after it keep their places.
void DropShadowLevels(const CodeGenContext& context, SampleForm& form) {
    // Shadow cubes and shadow arrays of 2D or cube textures lose their level, and the arrays lose
    // their bias as well. A shadow cube that is not an array keeps its bias, and other shadow
    // shapes keep both.
    if (context.HostCapabilities.SupportsTextureShadowLod || !form.Shadow) return;
    bool shadowArray2dOrCube =
        form.IsArray && (form.Kind == SamplerType::Texture2D || form.Kind == SamplerType::TextureCube);
    if (shadowArray2dOrCube || form.Kind == SamplerType::TextureCube) {
        // The skip flag has to copy the level flag before that is cleared, or the record that a
        // source must be stepped over would be lost.
        form.SkipLodLevel = form.LodLevel;
        form.LodLevel = false;
    }
    if (shadowArray2dOrCube) {
        form.SkipLodBias = form.LodBias;
        form.LodBias = false;
    }
}

SampleForm GetSampleForm(const CodeGenContext& context, const AstTextureOperation& operation) {
    TextureFlags flags = operation.Flags();
    SamplerType type = operation.Type();
    SampleForm form;
    form.IntCoords = Common::HasFlag(flags, TextureFlags::IntCoords);
    form.Gather = Common::HasFlag(flags, TextureFlags::Gather);
    form.Derivatives = Common::HasFlag(flags, TextureFlags::Derivatives);
    form.LodBias = Common::HasFlag(flags, TextureFlags::LodBias);
    form.LodLevel = Common::HasFlag(flags, TextureFlags::LodLevel);
    form.Offset = Common::HasFlag(flags, TextureFlags::Offset);
    form.Offsets = Common::HasFlag(flags, TextureFlags::Offsets);
    form.IsArray = Common::HasFlag(type, SamplerType::Array);
    form.Multisample = Common::HasFlag(type, SamplerType::Multisample);
    form.Shadow = Common::HasFlag(type, SamplerType::Shadow);
    form.Kind = type & SamplerType::Mask;
    form.Dimensions = SamplerTypeExtensions::Dimensions(type);
    // Has to run before the two derived forms below, so that a bias or level dropped here is not
    // brought back as a level or as gradients.
    DropShadowLevels(context, form);
    // Only fragment shaders take a bias; elsewhere the implicit level is 0, so the biased one is
    // the bias itself. Its source follows the offsets but is printed in the level's place.
    form.BiasAsLevel = form.LodBias && context.Definitions.Stage != ShaderStage::Fragment && !form.Gather &&
                       !form.IntCoords && !form.Derivatives && !form.Multisample && !form.LodLevel;
    // Swapping the flags makes the name end in "Lod" and keeps the bias from being printed a
    // second time at the end.
    if (form.BiasAsLevel) {
        form.LodBias = false;
        form.LodLevel = true;
    }
    // A level on a 2D array shadow texture needs an extension glslang may lack: gradients of the
    // level's scale over the texture's size select the same level.
    form.LevelAsGradients = form.Shadow && form.IsArray && form.Kind == SamplerType::Texture2D && !form.IntCoords &&
                            !form.Gather && !form.Derivatives && form.LodLevel && !form.BiasAsLevel;
    return form;
}

// A combined sampler is declared with or without comparison; its first sample decided which.
void RequireDeclaredComparison(const CodeGenContext& context, const AstTextureOperation& operation, bool shadow) {
    // With a separate sampler the combined type is written at each sample from the operation's own
    // type, so uses with and without comparison can share the texture.
    if (operation.SamplerBinding() >= 0) return;
    const TextureDefinition& declared = FindTexture(context.Properties.Textures(), operation.GetTextureSetAndBinding());
    if (Common::HasFlag(declared.Type, SamplerType::Shadow) != shadow) {
        throw Common::NotSupportedException("GLSL cannot sample the texture " + declared.Name +
                                            " both with and without depth comparison.");
    }
}

// GLSL puts the level suffix before the offset suffix, as in "textureLodOffset". A gather takes no
// level suffix, and neither does texelFetch, whose level is an ordinary argument.
std::string SampleFunctionName(const SampleForm& form) {
    std::string name = form.IntCoords ? "texelFetch" : "texture";
    if (form.Gather) {
        name += "Gather";
    } else if (form.Derivatives || form.LevelAsGradients) {
        name += "Grad";
    } else if (form.LodLevel && !form.IntCoords) {
        name += "Lod";
    }
    if (form.Offset) {
        name += "Offset";
    } else if (form.Offsets) {
        name += "Offsets";
    }
    return name;
}

// The coordinates, with the depth reference among them where it fits and after them otherwise.
std::string SampleCoordinates(CodeGenContext& context, const AstTextureOperation& operation, const SampleForm& form,
                              int32_t& srcIndex) {
    // Counts the elements of the coordinate vector. A 2D array shadow sample has 2 axes, a layer
    // and a reference, which makes 4 and prints as vec4(x, y, layer, reference).
    int32_t count = form.Dimensions + (form.IsArray ? 1 : 0);
    bool shadow1d = operation.Type() == (SamplerType::Texture1D | SamplerType::Shadow);
    // sampler1DShadow takes a vec3 whose second element is unused, so the count is 1 + 1 + 1 = 3
    // and the text is "vec3(x, 0.0, reference)".
    if (shadow1d) count++;
    bool referenceInCoords = form.Shadow && !form.Gather;
    if (referenceInCoords) count++;
    bool separateReference = form.Shadow && form.Gather;
    // A cube array shadow sample reaches 3 + 1 + 1 = 5, more than a GLSL vector holds. The
    // reference then becomes an argument of its own, as it is for a gather.
    if (count == 5) {
        count = 4;
        separateReference = true;
    }

    std::string text;
    AggregateType coordType = form.IntCoords ? AggregateType::S32 : AggregateType::FP32;
    if (count == 1) {
        text += ", " + Src(context, operation, srcIndex++, coordType);
    } else {
        std::vector<std::string> elements;
        for (int32_t i = 0; i < count; i++) {
            if (form.IsArray && i == form.Dimensions) {
                // The layer source is an integer, but the floating-point sampling functions expect
                // it as a float inside the coordinate vector, hence the conversion.
                std::string layer = Src(context, operation, srcIndex++, AggregateType::S32);
                elements.push_back(form.IntCoords ? layer : "float(" + layer + ")");
            } else if (shadow1d && i == 1) {
                // Padding has no source behind it, so srcIndex stays where it is and the next
                // element reads the reference.
                elements.emplace_back("0.0");
            } else {
                elements.push_back(Src(context, operation, srcIndex++, coordType));
            }
        }
        text += std::string(", ") + (form.IntCoords ? "ivec" : "vec") + std::to_string(count) + "(";
        for (size_t i = 0; i < elements.size(); i++) text += (i > 0 ? ", " : "") + elements[i];
        text += ")";
    }
    if (separateReference) text += ", " + Src(context, operation, srcIndex++, AggregateType::FP32);
    return text;
}

// The gradients, then the sample index or the level.
std::string SampleLevelArguments(CodeGenContext& context, const AstTextureOperation& operation, const SampleForm& form,
                                 const std::string& sampler, int32_t& srcIndex) {
    std::string text;
    if (form.Derivatives) {
        // The two gradients are separate statements because the operands of + have no fixed
        // evaluation order, and each call advances srcIndex.
        text += ", " + AssembleVector(context, operation, srcIndex, form.Dimensions, AggregateType::FP32);
        text += ", " + AssembleVector(context, operation, srcIndex, form.Dimensions, AggregateType::FP32);
    }
    if (form.LevelAsGradients) {
        // Level 2 gives a scale of 4; on a texture 256 texels wide the gradient is 4 / 256, a step
        // of 4 texels, whose base-2 logarithm is level 2 again. The ".xy" below removes the layer
        // count from the size.
        std::string scale = "exp2(" + Src(context, operation, srcIndex++, AggregateType::FP32) + ")";
        std::string size = "vec2(textureSize(" + sampler + ", 0).xy)";
        text += ", vec2(" + scale + " / " + size + ".x, 0.0), vec2(0.0, " + scale + " / " + size + ".y)";
    }
    if (form.Multisample) {
        text += ", " + Src(context, operation, srcIndex++, AggregateType::S32);
    } else if (form.BiasAsLevel) {
        // Looks ahead without moving srcIndex, since the offsets before the bias have not been
        // printed yet. For a 2D texture the distance is 2 with one offset and 8 with four.
        // TextureSample steps over the bias later.
        int32_t offsetSources = form.Offset ? form.Dimensions : form.Offsets ? 4 * form.Dimensions : 0;
        text += ", " + Src(context, operation, srcIndex + offsetSources, AggregateType::FP32);
    } else if (form.LodLevel && !form.LevelAsGradients) {
        text += ", " + Src(context, operation, srcIndex++, form.IntCoords ? AggregateType::S32 : AggregateType::FP32);
    } else if (form.SkipLodLevel) {
        // Keeps the offsets and the arguments after them aligned when the level itself is not
        // printed.
        srcIndex++;
    }
    return text;
}

std::string SampleOffsetArguments(CodeGenContext& context, const AstTextureOperation& operation, const SampleForm& form,
                                  int32_t& srcIndex) {
    if (form.Offset) {
        return ", " + AssembleVector(context, operation, srcIndex, form.Dimensions, AggregateType::S32);
    }
    if (!form.Offsets) return "";
    // The four offsets form one array constructor, so a 2D gather consumes eight sources and
    // prints "ivec2[4](ivec2(...), ...)".
    std::string text = ", ivec" + std::to_string(form.Dimensions) + "[4](";
    for (int32_t i = 0; i < 4; i++) {
        if (i > 0) text += ", ";
        text += AssembleVector(context, operation, srcIndex, form.Dimensions, AggregateType::S32);
    }
    return text + ")";
}

} // namespace

// The helper calls follow the source order and must not be rearranged. Take a 2D sample with
// offset and bias in a vertex shader, with sources x, y, two offsets and the bias: after the
// coordinates srcIndex is 2, the bias is read at 2 + 2 = 4 as the level, the offsets move srcIndex
// to 4, and the final step moves it to 5.
std::string TextureSample(CodeGenContext& context, const AstTextureOperation& operation) {
    SampleForm form = GetSampleForm(context, operation);
    RequireDeclaredComparison(context, operation, form.Shadow);

    int32_t srcIndex = 0;
    std::string sampler = GetSamplerName(context, operation, srcIndex);
    std::string text = SampleFunctionName(form) + "(" + sampler;
    text += SampleCoordinates(context, operation, form, srcIndex);
    text += SampleLevelArguments(context, operation, form, sampler, srcIndex);
    text += SampleOffsetArguments(context, operation, form, srcIndex);
    if (form.LodBias) {
        text += ", " + Src(context, operation, srcIndex++, AggregateType::FP32);
    } else if (form.SkipLodBias || form.BiasAsLevel) {
        srcIndex++;
    }
    // A plain gather names the channel to collect as its last argument. A shadow gather collects
    // comparison results and has no such argument.
    if (form.Gather && !form.Shadow) text += ", " + Src(context, operation, srcIndex++, AggregateType::S32);
    text += ")";
    // A depth comparison gives one value.
    if (!form.Shadow || form.Gather) text += GetMaskMultiDest(operation.Index());
    return text;
}

// The query takes neither layer nor depth reference, so just the axes are read. An operation with
// one axis on a texture declared 2D prints "vec2(x, 0.0)"; one with three axes on that texture
// loses its third.
std::string Lod(CodeGenContext& context, const AstTextureOperation& operation) {
    int32_t srcIndex = 0;
    std::string name = GetSamplerName(context, operation, srcIndex);
    int32_t dimensions = SamplerTypeExtensions::Dimensions(operation.Type());
    // A sample of the same texture may have declared another shape: the query takes the declared
    // coordinates, those the instruction lacks as 0.
    SamplerType declared = FindTexture(context.Properties.Textures(), operation.GetTextureSetAndBinding()).Type;
    // A declared type without shape bits says nothing about the axes, so the operation's own count
    // is used.
    int32_t declaredDimensions =
        (declared & SamplerType::Mask) == SamplerType::None ? dimensions : SamplerTypeExtensions::Dimensions(declared);
    std::vector<std::string> components;
    for (int32_t i = 0; i < dimensions; i++) {
        std::string component = Src(context, operation, srcIndex++, AggregateType::FP32);
        if (i < declaredDimensions) components.push_back(component);
    }
    while (static_cast<int32_t>(components.size()) < declaredDimensions) components.emplace_back("0.0");
    // At least one declared axis is required here; a single one is passed as a scalar.
    std::string coordinates = components[0];
    if (declaredDimensions > 1) {
        coordinates = "vec" + std::to_string(declaredDimensions) + "(";
        for (size_t i = 0; i < components.size(); i++) coordinates += (i > 0 ? ", " : "") + components[i];
        coordinates += ")";
    }
    return "textureQueryLod(" + name + ", " + coordinates + ")" + GetMask(operation.Index());
}

std::string TextureQuerySamples(CodeGenContext& context, const AstTextureOperation& operation) {
    int32_t srcIndex = 0;
    std::string name = GetSamplerName(context, operation, srcIndex);
    // A texture declared single-sampled by another use has one sample.
    const TextureDefinition& texture = FindTexture(context.Properties.Textures(), operation.GetTextureSetAndBinding());
    // textureSamples accepts multisample samplers alone, so the declared type decides here and not
    // the operation's.
    if (!Common::HasFlag(texture.Type, SamplerType::Multisample)) return "1";
    return "textureSamples(" + name + ")";
}

// Index 0 to 2 asks for an axis of the size and 3 for the number of levels. The answers follow the
// declared texture, since that is the object the printed query is applied to.
std::string TextureQuerySize(CodeGenContext& context, const AstTextureOperation& operation) {
    int32_t srcIndex = 0;
    std::string name = GetSamplerName(context, operation, srcIndex);
    const TextureDefinition& texture = FindTexture(context.Properties.Textures(), operation.GetTextureSetAndBinding());
    SamplerType kind = texture.Type & SamplerType::Mask;
    bool oneLevel = Common::HasFlag(texture.Type, SamplerType::Multisample) || kind == SamplerType::TextureBuffer;
    // Buffers and multisample textures have their one level and no level query.
    if (operation.Index() == 3) return oneLevel ? "1" : "textureQueryLevels(" + name + ")";
    // The size has the declared texture's axes (a cube's two, plus its layers); an axis it lacks
    // has size 1, as in the SPIR-V generator.
    int32_t components = 1;
    if (kind != SamplerType::TextureBuffer && kind != SamplerType::None) {
        // Sampling a cube takes three coordinates, but its size has two axes. A cube array
        // therefore gives 2 + 1 = 3 components, the same as a 2D array.
        components = kind == SamplerType::TextureCube ? 2 : SamplerTypeExtensions::Dimensions(texture.Type);
        if (Common::HasFlag(texture.Type, SamplerType::Array)) components++;
    }
    if (operation.Index() >= components && operation.Index() < 3) return "1";
    // Reached with a negative index or one above 3, because 3 and the axes the texture lacks have
    // returned already.
    if (operation.Index() < 0 || operation.Index() >= components) {
        throw Common::InvalidOperationException("Size component " + std::to_string(operation.Index()) +
                                                " is out of range for a texture of " + std::to_string(components) +
                                                " dimensions.");
    }
    // textureSize has no level parameter for buffers and multisample textures, so the level source
    // is left unread.
    if (oneLevel) return "textureSize(" + name + ")" + GetMask(operation.Index());
    std::string level = Src(context, operation, srcIndex, AggregateType::S32);
    return "textureSize(" + name + ", " + level + ")" + GetMask(operation.Index());
}

std::string ImageLoadOrStore(CodeGenContext& context, const AstTextureOperation& operation) {
    Instruction op = operation.Inst() & Instruction::Mask;
    TextureFlags atomic = operation.Flags() & TextureFlags::AtomicMask;
    std::string name;
    if (op == Instruction::ImageLoad) {
        name = "imageLoad";
    } else if (op == Instruction::ImageStore) {
        name = "imageStore";
    } else {
        switch (atomic) {
        case TextureFlags::Minimum: name = "imageAtomicMin"; break;
        case TextureFlags::Maximum: name = "imageAtomicMax"; break;
        case TextureFlags::BitwiseAnd: name = "imageAtomicAnd"; break;
        case TextureFlags::BitwiseOr: name = "imageAtomicOr"; break;
        case TextureFlags::BitwiseXor: name = "imageAtomicXor"; break;
        case TextureFlags::Swap: name = "imageAtomicExchange"; break;
        case TextureFlags::CAS: name = "imageAtomicCompSwap"; break;
        // Increment and Decrement end up here along with plain addition; they differ further down,
        // where the operand is 1 or -1 and not a source.
        default: name = "imageAtomicAdd"; break;
        }
    }

    int32_t srcIndex = 0;
    std::string text = name + "(" + GetImageName(context, operation, srcIndex);
    // For images the layer is one more integer coordinate, so a 2D array image prints "ivec3(x, y,
    // layer)" with no conversion to float.
    int32_t count = SamplerTypeExtensions::Dimensions(operation.Type()) +
                    (Common::HasFlag(operation.Type(), SamplerType::Array) ? 1 : 0);
    text += ", " + AssembleVector(context, operation, srcIndex, count, AggregateType::S32);

    AggregateType componentType = TextureFormatExtensions::GetComponentType(operation.Format());
    if (op == Instruction::ImageStore) {
        std::string values;
        for (int32_t i = 0; i < 4; i++) {
            if (i > 0) values += ", ";
            // imageStore takes four components whatever the format, so missing sources are filled
            // with zeros: two float sources a and b give "vec4(a, b, 0.0, 0.0)".
            values += srcIndex < operation.SourcesCount() ? Src(context, operation, srcIndex++, componentType)
                                                          : ZeroOf(componentType);
        }
        text += ", " + VectorPrefix(componentType) + "vec4(" + values + ")";
    } else if (op == Instruction::ImageAtomic) {
        // The compare value precedes the new value both in the sources and in imageAtomicCompSwap;
        // the new value is then read by the last branch below.
        if (atomic == TextureFlags::CAS) text += ", " + Src(context, operation, srcIndex++, componentType);
        if (atomic == TextureFlags::Increment) {
            text += ", " + NumberFormatter::FormatInt(1, componentType);
        } else if (atomic == TextureFlags::Decrement) {
            text += ", " + NumberFormatter::FormatInt(-1, componentType);
        } else {
            text += ", " + Src(context, operation, srcIndex++, componentType);
        }
        text += ")";
        // The conversion makes the result signed for unsigned formats too, so the expression has
        // one type whatever the image's format.
        return componentType == AggregateType::S32 ? text : "int(" + text + ")";
    }
    text += ")";
    if (op == Instruction::ImageLoad) text += GetMaskMultiDest(operation.Index());
    return text;
}

// Takes the number of one component, unlike GetMaskMultiDest, so 2 gives ".b".
std::string GetMask(int32_t index) {
    if (index < 0 || index > 3) throw Common::ArgumentOutOfRangeException::ForParam("index");
    return std::string(".") + "rgba"[index];
}

// Takes a bit per component and prints the set ones in order, so 5 gives ".xz". At least one of
// the low four bits must be set, or the text is a lone dot; higher bits are ignored.
std::string GetMaskMultiDest(int32_t mask) {
    std::string text = ".";
    for (int32_t i = 0; i < 4; i++) {
        if ((mask & (1 << i)) != 0) text += "xyzw"[i];
    }
    return text;
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenMemory
