// Loads, stores and memory atomics: every storage kind is reached through one pointer.
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/InstructionGenerators.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/CodeGen/Spirv/IoMap.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::InstructionProperty;
namespace InstructionProperties = IntermediateRepresentation::InstructionProperties;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::OperandType;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::StorageClass;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IoDefinition;
using Translation::AggregateType;
using SpvInstruction = Spv::Generator::Instruction;

namespace {

// The operand when the node is a constant, else null.
AstOperand* AsConstant(StructuredIr::IAstNode* node) {
    // A nested operation and an operand that is not constant both give null, so callers need a
    // single test.
    AstOperand* operand = StructuredIr::AsOperand(node);
    return operand != nullptr && operand->Type() == OperandType::Constant ? operand : nullptr;
}

[[noreturn]] void ThrowNotConstant(AstOperation* operation, const char* ordinal) {
    throw Common::InvalidOperationException(std::string(ordinal) + " input of " + Common::ToString(operation->Inst()) +
                                            " with " + Common::ToString(operation->StorageKind()) +
                                            " storage must be a constant operand.");
}

// These operands choose a variable while the module is being generated, so a value known only at
// run time cannot serve. The count is tested before Source is called, which gives a missing source
// the same exception as one that is not constant.
AstOperand* RequireConstant(AstOperation* operation, int32_t index, const char* ordinal) {
    AstOperand* operand =
        index < operation->SourcesCount() ? AsConstant(Generators::Source(operation, index)) : nullptr;
    if (operand == nullptr) {
        ThrowNotConstant(operation, ordinal);
    }
    return operand;
}

// Drops the vector and array parts of a type. Pointer types are built from what is left, so an
// operation's index list has to lead all the way down to a single component.
AggregateType ElementType(AggregateType type) { return type & AggregateType::ElementTypeMask; }

// The two overloads let FindOrThrow name both plain binding numbers and input or output keys in
// its message.
std::string Describe(int32_t key) { return std::to_string(key); }
std::string Describe(const IoDefinition& key) { return key.ToString(); }

// The key's text is made only for the message: a found key costs no string.
template <class Map, class Key>
auto& FindOrThrow(Map& map, const Key& key) {
    // Find gives a pointer to the entry, or null. The reference returned below is to the entry in
    // the map, so it is good only as long as the map keeps that entry in place.
    auto* found = map.Find(key);
    if (found == nullptr) {
        throw Common::KeyNotFoundException("The given key '" + Describe(key) + "' was not present in the dictionary.");
    }
    return *found;
}

// An index past a local or shared memory array is undefined in a module and on the host can reach
// memory that is not the shader's, so it is clamped to the last word, as robust buffer access may
// do; in-range constant indexes stay as they are.
SpvInstruction* ClampedMemoryIndex(CodeGenContext& context, AstOperation* operation, int32_t index, int32_t length) {
    AstOperand* constant = AsConstant(Generators::Source(operation, index));
    // A constant index is settled here and costs no instruction in the shader: with a length of
    // 64, 10 is read as it is, while 70 and -1 both become 63.
    bool inRange = constant != nullptr && constant->Value() >= 0 && constant->Value() < length;
    if (inRange) {
        return Generators::Read(context, operation, index, AggregateType::S32);
    }
    // Needs a length of at least 1, or the last word would be -1. ReadIndices sees to it by coming
    // here only when MemoryLength is above 0.
    SpvInstruction* last = context.GetScalarConstant(AggregateType::S32, length - 1);
    if (constant != nullptr) {
        return last;
    }
    SpvInstruction* address = Generators::Read(context, operation, index, AggregateType::S32);
    // The minimum is unsigned although the type is signed, so a negative address counts as very
    // large: with 64 words, -1 compares as 0xFFFFFFFF and gives 63. A signed minimum would let it
    // through.
    return context.GlslUMin(context.TypeS32(), address, last);
}

// The variable an access starts from and how its index list is read.
struct StorageBase {
    SpvInstruction* Base = nullptr;
    StorageClass Class = StorageClass::Private;
    // Number of the source where the index list begins. The sources before it have been used up in
    // finding the variable.
    int32_t FirstIndex = 1;
    // Words in a local or shared memory array; its index is the address the shader computed.
    int32_t MemoryLength = 0;
    // Set when Base is the per-vertex block and not the variable asked for; GetStoragePointer then
    // adds the index of the field that PerVertexVariable names.
    bool IsPerVertexMember = false;
    IoVariable PerVertexVariable = IoVariable::Invalid;
};

// Source 0 picks the buffer and source 1 the field. FirstIndex stays 1, so the field number is
// read again as the first index of the access chain, the one that enters the struct; here it only
// serves to find the field's type.
StorageBase BufferBase(CodeGenContext& context, AstOperation* operation, AggregateType& varType) {
    StorageKind storageKind = operation->StorageKind();
    StorageBase result;
    AstOperand* binding = RequireConstant(operation, 0, "First");
    AstOperand* field = RequireConstant(operation, 1, "Second");
    bool isStorage = storageKind == StorageKind::StorageBuffer;
    const auto& definitions = isStorage ? context.Properties->StorageBuffers() : context.Properties->ConstantBuffers();
    const StructuredIr::BufferDefinition& definition = FindOrThrow(definitions, binding->Value());
    const auto& fields = definition.Type.Fields();
    // Indexing the field list out of range would be undefined, so a number that matches no field
    // is stopped before the type lookup.
    if (field->Value() < 0 || static_cast<size_t>(field->Value()) >= fields.size()) {
        throw Common::IndexOutOfRangeException();
    }
    varType = ElementType(fields[static_cast<size_t>(field->Value())].Type);
    auto& variables = isStorage ? context.StorageBuffers : context.ConstantBuffers;
    result.Base = FindOrThrow(variables, binding->Value());
    // Uniform is used for both kinds of buffer. The pointer type is made from this class, so it
    // must agree with the class the variables were declared with.
    result.Class = StorageClass::Uniform;
    return result;
}

StorageBase MemoryBase(CodeGenContext& context, AstOperation* operation, AggregateType& varType) {
    StorageKind storageKind = operation->StorageKind();
    StorageBase result;
    AstOperand* id = RequireConstant(operation, 0, "First");
    bool isShared = storageKind == StorageKind::SharedMemory;
    const auto& definitions = isShared ? context.Properties->SharedMemories() : context.Properties->LocalMemories();
    const StructuredIr::MemoryDefinition& definition = FindOrThrow(definitions, id->Value());
    varType = ElementType(definition.Type);
    // Only an array gets a length. A plain variable keeps 0, which tells ReadIndices that there is
    // no address to clamp.
    if (Common::HasFlag(definition.Type, AggregateType::Array)) {
        result.MemoryLength = definition.ArrayLength;
    }
    auto& variables = isShared ? context.SharedMemories : context.LocalMemories;
    result.Base = FindOrThrow(variables, id->Value());
    result.Class = isShared ? StorageClass::Workgroup : StorageClass::Private;
    return result;
}

// Finds the variable by storage kind, variable, location and component. FirstIndex moves past each
// source that becomes part of this key, so that the source is not used a second time as an index.
StorageBase IoBase(CodeGenContext& context, AstOperation* operation, AggregateType& varType) {
    StorageKind storageKind = operation->StorageKind();
    StorageBase result;
    AstOperand* variableOperand = RequireConstant(operation, 0, "First");
    IoVariable variable = static_cast<IoVariable>(variableOperand->Value());
    bool perPatch = storageKind == StorageKind::InputPerPatch || storageKind == StorageKind::OutputPerPatch;
    bool isOutput = storageKind == StorageKind::Output || storageKind == StorageKind::OutputPerPatch;
    const Translation::ShaderDefinitions& definitions = *context.Definitions;
    int32_t location = 0;
    int32_t component = 0;

    if (definitions.HasPerLocationInputOrOutput(variable, isOutput)) {
        location = RequireConstant(operation, 1, "Second")->Value();
        result.FirstIndex = 2;
        AstOperand* componentOperand =
            operation->SourcesCount() > 2 ? AsConstant(Generators::Source(operation, 2)) : nullptr;
        // A component that transform feedback captures alone is looked up as a variable of its
        // own. Sources UserDefined, 3, 2 then give location 3, component 2 and no index; otherwise
        // the component stays 0 and the 2 remains an index into the variable at location 3.
        if (componentOperand != nullptr && variable == IoVariable::UserDefined &&
            definitions.HasTransformFeedbackOutputs(isOutput) &&
            definitions.GetTransformFeedbackOutputComponents(location, componentOperand->Value()) == 1) {
            component = componentOperand->Value();
            result.FirstIndex = 3;
        }
    }

    IoVariable key = variable;
    // User-defined variables and fragment colors get their type from the shader's definitions by
    // location; the other variables have a fixed type in the built-in table.
    if (variable == IoVariable::UserDefined) {
        varType = definitions.GetUserDefinedType(location, isOutput);
    } else if (variable == IoVariable::FragmentOutputColor) {
        varType = definitions.GetFragmentOutputColorType(location);
    } else {
        varType = IoMap::GetSpirvBuiltIn(variable).Type;
        // A fragment shader has no per-vertex blocks: these are variables of their own there.
        if (definitions.Stage != ShaderStage::Fragment &&
            (variable == IoVariable::ClipDistance || variable == IoVariable::PointSize ||
             variable == IoVariable::Position)) {
            // These built-ins are fields of one block, which the maps hold under Position. An
            // access to PointSize therefore looks up Position, while its type has already been
            // taken from PointSize itself.
            key = IoVariable::Position;
            result.IsPerVertexMember = true;
            result.PerVertexVariable = variable;
        }
    }
    varType = ElementType(varType);

    IoDefinition ioDefinition{storageKind, key, location, component};
    // Per-patch variables are kept in maps of their own, so both the direction and the per-patch
    // kind decide where the key is looked up.
    auto& variables = isOutput ? (perPatch ? context.OutputsPerPatch : context.Outputs)
                               : (perPatch ? context.InputsPerPatch : context.Inputs);
    result.Base = FindOrThrow(variables, ioDefinition);
    result.Class = isOutput ? StorageClass::Output : StorageClass::Input;
    return result;
}

// Besides the base, each branch sets varType, which the callers need for the pointer type and for
// reading the values they write.
StorageBase GetStorageBase(CodeGenContext& context, AstOperation* operation, AggregateType& varType) {
    StorageKind storageKind = operation->StorageKind();
    switch (storageKind) {
    case StorageKind::ConstantBuffer:
    case StorageKind::StorageBuffer: return BufferBase(context, operation, varType);
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory: return MemoryBase(context, operation, varType);
    case StorageKind::Input:
    case StorageKind::InputPerPatch:
    case StorageKind::Output:
    case StorageKind::OutputPerPatch: return IoBase(context, operation, varType);
    default: throw Common::InvalidOperationException("Invalid storage kind " + Common::ToString(storageKind) + ".");
    }
}

// The operation's index sources, between the base's own operands and the values it writes.
std::vector<SpvInstruction*> ReadIndices(CodeGenContext& context, AstOperation* operation, const StorageBase& base) {
    int32_t trailing = 0;
    // Stores and atomics end with the value they write.
    if (InstructionProperties::Has(operation->Inst(), InstructionProperty::MemoryWrite)) {
        trailing = 1;
    }
    if (operation->Inst() == Instruction::AtomicCompareAndSwap) {
        // Compare and swap ends with a comparator and a new value, so this replaces the 1 above
        // and does not add to it. With the sources id, address, comparator and value, the index
        // count is 4 - 2 - 1 = 1.
        trailing = 2;
    }
    int32_t firstIndex = base.FirstIndex;
    int32_t indexCount = operation->SourcesCount() - trailing - firstIndex;
    // Values are read from the end of the source list. With too few sources that read would land
    // on one of the base's own operands, so the operation is refused here.
    if (indexCount < 0) {
        throw Common::IndexOutOfRangeException();
    }

    std::vector<SpvInstruction*> indices;
    // A plain variable needs no index list, so no allocation either.
    if (indexCount > 0 || base.IsPerVertexMember) indices.reserve(static_cast<size_t>(indexCount) + 1);
    for (int32_t i = 0; i < indexCount; i++) {
        // Only the first index into a local or shared memory array is an address to clamp. Later
        // indexes, and those of the other storage kinds, are read unchanged.
        SpvInstruction* index = i == 0 && base.MemoryLength > 0
                                    ? ClampedMemoryIndex(context, operation, firstIndex, base.MemoryLength)
                                    : Generators::Read(context, operation, firstIndex + i, AggregateType::S32);
        indices.push_back(index);
    }
    return indices;
}

} // namespace

// The one way from an operation to its pointer, shared by loads, stores and memory atomics.
// varType is purely an output, the scalar type pointed to, and is set before the pointer type is
// made from it.
SpvInstruction* Instructions::GetStoragePointer(CodeGenContext& context, AstOperation* operation,
                                                AggregateType& varType) {
    StorageBase base = GetStorageBase(context, operation, varType);
    std::vector<SpvInstruction*> indices = ReadIndices(context, operation, base);
    SpvInstruction* pointerType = context.GetPointerType(base.Class, varType);

    if (!base.IsPerVertexMember) {
        // With no index left the variable is itself the pointer wanted, and an access chain would
        // add nothing.
        if (indices.empty()) {
            return base.Base;
        }
        return context.AccessChain(pointerType, base.Base, indices);
    }

    // SPIR-V requires the index of a struct member to be a constant, so the field number cannot be
    // an ordinary value.
    SpvInstruction* field =
        context.GetScalarConstant(AggregateType::S32, IoMap::GetPerVertexStructFieldIndex(base.PerVertexVariable));
    // Where the block is an array with one element for each vertex, the vertex index comes first
    // and the field second: indexes 2, 1 become 2, field, 1. Elsewhere the field leads: index 1
    // becomes field, 1.
    if (IoMap::IsPerVertexArrayBuiltIn(operation->StorageKind(), context.Definitions->Stage)) {
        // The insertion after the first element needs a first element, so an access without a
        // vertex index must stop here.
        if (indices.empty()) {
            throw Common::IndexOutOfRangeException();
        }
        indices.insert(indices.begin() + 1, field);
    } else {
        indices.insert(indices.begin(), field);
    }
    return context.AccessChain(pointerType, base.Base, indices);
}

namespace Generators {

namespace {

OperationResult GenerateLoadOrStore(CodeGenContext& context, AstOperation* operation, bool isStore) {
    AggregateType varType = AggregateType::Invalid;
    // The pointer comes first because this call sets varType, which decides how the stored value
    // is read and what type a load yields.
    SpvInstruction* pointer = Instructions::GetStoragePointer(context, operation, varType);
    if (isStore) {
        // The value is the last source, the one ReadIndices keeps out of the index list for
        // operations that write memory.
        SpvInstruction* value = Read(context, operation, operation->SourcesCount() - 1, varType);
        context.Store(pointer, value);
        return OperationResult::Invalid();
    }
    SpvInstruction* type = context.GetType(varType, 1);
    return {varType, context.Load(type, pointer)};
}

} // namespace

// Memory atomics work at device scope with relaxed ordering; barriers order them.
OperationResult GenerateAtomicMemoryBinary(CodeGenContext& context, AstOperation* operation, AtomicBuilder builder) {
    AggregateType varType = AggregateType::Invalid;
    SpvInstruction* pointer = Instructions::GetStoragePointer(context, operation, varType);
    // Read only after the pointer, since varType is Invalid until GetStoragePointer has set it.
    SpvInstruction* value = Read(context, operation, operation->SourcesCount() - 1, varType);
    SpvInstruction* scope = ConstantU32(context, 1);
    SpvInstruction* semantics = ConstantU32(context, 0);
    SpvInstruction* type = context.GetType(varType, 1);
    // The result is the value the memory held before the operation, in the type of the variable.
    return {varType, (context.*builder)(type, pointer, scope, semantics, value)};
}

// A shadow-spread load comes out unscaled: its float readers scale it (CodeGenContext::Get).
OperationResult GenerateLoad(CodeGenContext& context, AstOperation* operation) {
    return GenerateLoadOrStore(context, operation, false);
}

OperationResult GenerateStore(CodeGenContext& context, AstOperation* operation) {
    return GenerateLoadOrStore(context, operation, true);
}

// The comparator precedes the value in the IR; SPIR-V takes the value first.
OperationResult GenerateAtomicCompareAndSwap(CodeGenContext& context, AstOperation* operation) {
    AggregateType varType = AggregateType::Invalid;
    SpvInstruction* pointer = Instructions::GetStoragePointer(context, operation, varType);
    // ReadIndices has already checked that two sources remain after the base's operands, so
    // counting back from the end is within range.
    SpvInstruction* comparator = Read(context, operation, operation->SourcesCount() - 2, varType);
    SpvInstruction* value = Read(context, operation, operation->SourcesCount() - 1, varType);
    SpvInstruction* scope = ConstantU32(context, 1);
    SpvInstruction* semantics = ConstantU32(context, 0);
    SpvInstruction* type = context.GetType(varType, 1);
    // The two semantics are for the equal and the unequal outcome, both relaxed. The result is the
    // value found in memory, whether or not the exchange took place, so the shader can compare it
    // with the comparator.
    return {varType, context.AtomicCompareExchange(type, pointer, scope, semantics, semantics, value, comparator)};
}

} // namespace Generators

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
