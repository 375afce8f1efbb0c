/*
 * Holds the state of one SPIR-V module while it is generated and turns structured nodes into
 * instruction ids of a requested type. A request goes through Get, which generates an operation or
 * loads an operand and then lets BitcastIfNeeded bridge the difference between the value's type
 * and the wanted one. Types, pointer types and scalar constants come from caches shared by the
 * whole module, whereas locals, arguments and shadow-spread views belong to one function.
 * StartFunction must therefore run before the parameters and locals of a function are declared,
 * and CurrentFunction must be set before arguments are read.
 */
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"

#include <bit>
#include <string>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/Instructions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Spirv {

using IntermediateRepresentation::OperandType;
using Spv::Generator::Instruction;
using StructuredIr::AstBlock;
using StructuredIr::AstOperand;
using StructuredIr::IAstNode;
using Translation::AggregateType;

namespace {

// A SPIR-V version word has the major number in bits 16 to 23 and the minor in bits 8 to 15, so
// this is 1.3.
constexpr uint32_t SpirvVersion13 = 0x10300;

[[noreturn]] void ThrowInvalidOperandType(OperandType type) {
    throw Common::ArgumentException("Invalid operand type \"" + Common::ToString(type) + "\".");
}

AggregateType ElementType(AggregateType type) { return type & AggregateType::ElementTypeMask; }

// The count field stores the number of components minus one: 0 is a scalar and gives 1, 3 gives 4.
int32_t ComponentCount(AggregateType type) {
    return (static_cast<int32_t>(type & AggregateType::ElementCountMask) >>
            static_cast<int32_t>(AggregateType::ElementCountShift)) +
           1;
}

// The slot of a scalar or vector type in the type cache: element type (below 8) in the low three
// bits, element count above them; -1 for arrays and anything else.
int32_t TypeCacheSlot(AggregateType type) {
    auto raw = static_cast<uint32_t>(type);
    uint32_t element = raw & static_cast<uint32_t>(AggregateType::ElementTypeMask);
    uint32_t count = raw & static_cast<uint32_t>(AggregateType::ElementCountMask);
    // Any bit outside the two masks, such as the array bit, makes the sum of the parts differ from
    // the whole. For a valid type with element value 2 and four components the slot is 2 | (3 <<
    // 3) = 26; the highest slot for four components is 31, which just fits TypeCacheSize.
    if (raw != (element | count) || element >= 8) return -1;
    return static_cast<int32_t>(element | (count >> static_cast<uint32_t>(AggregateType::ElementCountShift) << 3));
}

} // namespace

CodeGenContext::CodeGenContext(StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters,
                               Spv::Generator::GeneratorPool<Instruction>* instPool,
                               Spv::Generator::GeneratorPool<Spv::Generator::LiteralInteger>* integerPool)
    : Module(SpirvVersion13, instPool, integerPool),
      Info(&info),
      AttributeUsage(parameters.AttributeUsage),
      Definitions(parameters.Definitions),
      Properties(parameters.Properties),
      HostCapabilities(parameters.HostCapabilities),
      Logger(parameters.Logger),
      TargetApi(parameters.TargetApi) {
    // The pointers are only borrowed, so what they refer to must outlive the context. These three
    // are required; Logger is not checked here.
    if (AttributeUsage == nullptr || Definitions == nullptr || Properties == nullptr) {
        throw Common::ArgumentNullException(
            "The code generation parameters lack the attribute usage, definitions or properties.", "parameters");
    }
}

// A label can be requested before its block is placed, which lets a branch name a block that comes
// later. The same index gives the same label again, and the label stays unbound until AddLabel
// places it.
Instruction* CodeGenContext::BlockState::GetLabel(CodeGenContext& context, int32_t index) {
    while (static_cast<int32_t>(Labels.size()) <= index) Labels.push_back(context.Label());
    return Labels[static_cast<size_t>(index)];
}

// Drops what belongs to the previous function. BlockStates and LoopTargets stay, being keyed by
// block address, and CurrentFunction is not touched here. Calling this after the parameters or
// locals have been declared would lose them.
void CodeGenContext::StartFunction(bool isMainFunction) {
    IsMainFunction = isMainFunction;
    MayHaveReturned = false;
    Locals.clear();
    ShadowSpreadViews.clear();
    Arguments.Clear();
}

// The first request for a block creates its state with no entries and no labels.
CodeGenContext::BlockState& CodeGenContext::GetBlockStateLazy(AstBlock* block) { return BlockStates[block]; }

void CodeGenContext::EnterBlock(AstBlock* block) {
    CurrentBlock = block;
    BlockState& state = GetBlockStateLazy(block);
    // EntryCount is the index of the next label to place: the first entry places label 0, the
    // second label 1. A branch that asked for that index beforehand gets the very label placed
    // here.
    Instruction* label = state.GetLabel(*this, state.EntryCount);
    state.EntryCount++;
    AddLabel(label);
}

Instruction* CodeGenContext::NewBlock() {
    Instruction* label = Label();
    // A SPIR-V block must end in a terminator before another label may start, so the branch comes
    // first. CurrentBlock keeps naming the structured block, as the new one has no counterpart
    // there.
    Branch(label);
    AddLabel(label);
    return label;
}

std::vector<Instruction*> CodeGenContext::GetMainInterface() const {
    std::vector<Instruction*> interface;
    // Up to SPIR-V 1.3 an entry point lists only its Input and Output variables, which is why
    // buffers, samplers and memories are absent.
    interface.reserve(Inputs.size() + Outputs.size() + InputsPerPatch.size() + OutputsPerPatch.size());
    for (const IoVariableMap* map : {&Inputs, &Outputs, &InputsPerPatch, &OutputsPerPatch}) {
        for (const auto& [definition, variable] : *map) interface.push_back(variable);
    }
    return interface;
}

Instruction* CodeGenContext::Get(AggregateType type, IAstNode* node) {
    if (StructuredIr::AstOperation* operation = StructuredIr::AsOperation(node)) {
        OperationResult result = Instructions::Generate(*this, operation);
        // Generation reports the type it actually produced, and the cast is made from that rather
        // than from a guess about the instruction.
        Instruction* value = BitcastIfNeeded(type, result.Type, result.Value);
        // Each use generates the load again, so only the uses that read it as a float are scaled.
        if (type == AggregateType::FP32 && Instructions::IsShadowSpread(*this, operation)) {
            value = Instructions::ApplyShadowSpread(*this, value);
        }
        return value;
    }
    if (AstOperand* operand = StructuredIr::AsOperand(node)) {
        switch (operand->Type()) {
        case OperandType::Argument: return GetArgument(type, *operand);
        case OperandType::Constant: return GetConstant(type, *operand);
        case OperandType::LocalVariable: return GetLocal(type, *operand);
        case OperandType::Undefined: return GetUndefined(type);
        // This call does not return, so no operand kind falls out of the switch.
        default: ThrowInvalidOperandType(operand->Type());
        }
    }
    if (node == nullptr) throw Common::ArgumentNullException("A structured node is missing.", "node");
    throw Common::NotImplementedException(StructuredIr::NodeClassName(node->Kind()));
}

// Suits callers that have no type in mind: `type` is purely an output and no conversion is made
// for an operation. Among operands only locals are accepted, since they carry a declared type of
// their own; a constant is just bits and throws.
Instruction* CodeGenContext::GetWithType(IAstNode* node, AggregateType& type) {
    if (StructuredIr::AstOperation* operation = StructuredIr::AsOperation(node)) {
        OperationResult result = Instructions::Generate(*this, operation);
        type = result.Type;
        return result.Value;
    }
    if (AstOperand* operand = StructuredIr::AsOperand(node)) {
        if (operand->Type() != OperandType::LocalVariable) ThrowInvalidOperandType(operand->Type());
        type = operand->VarType();
        return GetLocal(type, *operand);
    }
    if (node == nullptr) throw Common::ArgumentNullException("A structured node is missing.", "node");
    throw Common::NotImplementedException(StructuredIr::NodeClassName(node->Kind()));
}

// Yields a zero of the type instead of an undefined value, so the result is the same on each run.
Instruction* CodeGenContext::GetUndefined(AggregateType type) {
    switch (type) {
    case AggregateType::Bool:
    case AggregateType::FP32:
    case AggregateType::FP64: return GetScalarConstant(type, 0);
    default: break;
    }
    // A vector constant must be a composite; OpConstant takes scalars only.
    if ((type & AggregateType::ElementCountMask) != AggregateType::Scalar &&
        (type & AggregateType::Array) == AggregateType::Invalid) {
        // One zero serves all components: for a three-component FP32 vector a single scalar
        // constant is listed three times in the composite.
        Instruction* element = GetUndefined(ElementType(type));
        std::vector<Instruction*> elements(static_cast<size_t>(ComponentCount(type)), element);
        return ConstantComposite(GetType(type), elements);
    }
    if (type == AggregateType::U32) return GetScalarConstant(type, 0);
    return Constant(GetType(type), 0);
}

// The operand stores raw bits, so the requested type alone decides their meaning: 0x3F800000 is
// 1.0 as FP32 and 1065353216 as S32.
Instruction* CodeGenContext::GetConstant(AggregateType type, const AstOperand& operand) {
    return GetScalarConstant(type, operand.Value());
}

Instruction* CodeGenContext::GetScalarConstant(AggregateType type, int32_t bits) {
    // Type in the upper half, bits in the lower. The cast of `bits` to unsigned matters: -1 would
    // otherwise be sign-extended and overwrite the type half.
    uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(bits);
    auto cached = scalarConstants_.find(key);
    if (cached != scalarConstants_.end()) return cached->second;
    // Built before the insertion, so a type that throws leaves no entry behind.
    Instruction* constant = BuildScalarConstant(type, bits);
    scalarConstants_.emplace(key, constant);
    return constant;
}

Instruction* CodeGenContext::BuildScalarConstant(AggregateType type, int32_t bits) {
    switch (type) {
    case AggregateType::Bool: return bits != 0 ? ConstantTrue(GetType(type)) : ConstantFalse(GetType(type));
    case AggregateType::FP32: return Constant(GetType(type), std::bit_cast<float>(bits));
    // The 32 bits are a float even for FP64; they are decoded as such and then widened by value,
    // not reinterpreted as half of a double.
    case AggregateType::FP64: return Constant(GetType(type), static_cast<double>(std::bit_cast<float>(bits)));
    case AggregateType::S32: return Constant(TypeS32(), bits);
    case AggregateType::U32: return Constant(TypeU32(), static_cast<uint32_t>(bits));
    default: throw Common::ArgumentException("Invalid type \"" + Common::ToString(type) + "\".");
    }
}

Instruction* CodeGenContext::GetLocal(AggregateType type, AstOperand& operand) {
    // Most shaders have no views: no lookup for each local read then.
    if (type == AggregateType::FP32 && !ShadowSpreadViews.empty()) {
        auto view = ShadowSpreadViews.find(&operand);
        // The view is itself a float variable, so no cast follows. Readers of other types go past
        // it to the local and see the unscaled bits.
        if (view != ShadowSpreadViews.end()) return Load(GetType(type), view->second);
    }
    Instruction* variable = GetLocalVariable(&operand);
    Instruction* value = Load(GetType(operand.VarType()), variable);
    return BitcastIfNeeded(type, operand.VarType(), value);
}

Instruction* CodeGenContext::GetLocalVariable(AstOperand* local) {
    int32_t slot = local->LocalSlot();
    // The slot alone proves nothing, as it may come from another function's set. The stored
    // operand must be this very one; a slot that no local took holds null and fails the same test.
    if (slot < 0 || static_cast<size_t>(slot) >= Locals.size() || Locals[static_cast<size_t>(slot)].first != local) {
        throw Common::KeyNotFoundException("The given key was not present in the dictionary.");
    }
    return Locals[static_cast<size_t>(slot)].second;
}

Instruction* CodeGenContext::GetArgument(AggregateType type, const AstOperand& operand) {
    // Parameters are pointers, so the value has to be loaded first. The index must follow the
    // numbering of DeclareParameters, which is the one GetArgumentType is asked with too.
    Instruction* parameter = Arguments.At(operand.Value());
    AggregateType argumentType = CurrentFunction->GetArgumentType(operand.Value());
    Instruction* value = Load(GetType(argumentType), parameter);
    return BitcastIfNeeded(type, argumentType, value);
}

Instruction* CodeGenContext::GetType(AggregateType type, int32_t length) {
    int32_t slot = TypeCacheSlot(type);
    // Arrays bypass the cache because a slot does not record the length. For cached types `length`
    // has no effect.
    if (slot < 0) return BuildType(type, length);
    // The reference stays valid although BuildType may call GetType again for a vector's element:
    // the array has a fixed size, and the nested call fills a different slot.
    Instruction*& cached = types_[static_cast<size_t>(slot)];
    if (cached == nullptr) cached = BuildType(type, length);
    return cached;
}

Instruction* CodeGenContext::GetPointerType(Spv::Generator::StorageClass storageClass, AggregateType type) {
    // The key has no place for an array length, so an array type here means the default length of
    // 1. Arrays of other lengths need TypePointer on a type built with that length, as
    // DeclareMemories does.
    uint64_t key = (static_cast<uint64_t>(storageClass) << 32) | static_cast<uint32_t>(type);
    auto cached = pointerTypes_.find(key);
    if (cached != pointerTypes_.end()) return cached->second;
    Instruction* valueType = GetType(type);
    Instruction* pointerType = TypePointer(storageClass, valueType);
    pointerTypes_.emplace(key, pointerType);
    return pointerType;
}

Instruction* CodeGenContext::BuildType(AggregateType type, int32_t length) {
    // The array bit is handled before the count bits, so an array of vectors peels off one layer
    // at a time: array, then vector, then scalar.
    if ((type & AggregateType::Array) != AggregateType::Invalid) {
        Instruction* element = GetType(type & ~AggregateType::Array);
        if (length <= 0) return TypeRuntimeArray(element);
        // SPIR-V takes an array's length as the id of a constant, not as a literal number.
        Instruction* count = Constant(TypeU32(), static_cast<uint32_t>(length));
        return TypeArray(element, count);
    }
    if ((type & AggregateType::ElementCountMask) != AggregateType::Scalar) {
        Instruction* element = GetType(ElementType(type));
        return TypeVector(element, ComponentCount(type));
    }
    switch (type) {
    case AggregateType::Void: return TypeVoid();
    case AggregateType::Bool: return TypeBool();
    case AggregateType::FP32: return TypeFloat(32);
    case AggregateType::FP64: return TypeFloat(64);
    case AggregateType::S32: return TypeInt(32, true);
    case AggregateType::U32: return TypeInt(32, false);
    default: throw Common::ArgumentException("Invalid attribute type \"" + Common::ToString(type) + "\".");
    }
}

// Runs at most two rounds. Bool to FP32 first selects -1 or 0 as S32, then loops and bitcasts that
// to FP32; Bool to S32 stops after the first.
Instruction* CodeGenContext::BitcastIfNeeded(AggregateType destination, AggregateType source, Instruction* value) {
    while (source != destination) {
        if (destination == AggregateType::Bool) {
            // Brings the value to S32 first so that the comparison is on bits: an FP32 -0.0 is not
            // zero here and gives true. An S32 source comes back unchanged.
            Instruction* integer = BitcastIfNeeded(AggregateType::S32, source, value);
            Instruction* zero = GetScalarConstant(AggregateType::S32, 0);
            return INotEqual(GetType(AggregateType::Bool), integer, zero);
        }
        if (source != AggregateType::Bool) return Bitcast(GetType(destination), value);
        // True becomes all ones, false zero, before any reinterpretation.
        Instruction* allOnes = GetScalarConstant(AggregateType::S32, -1);
        Instruction* zero = GetScalarConstant(AggregateType::S32, 0);
        value = Select(TypeS32(), value, allOnes, zero);
        source = AggregateType::S32;
    }
    return value;
}

void CodeGenContext::AddCapabilityOnce(Spv::Generator::Capability capability) {
    // The set knows only what came through this method; a direct AddCapability call is not
    // remembered.
    if (addedCapabilities_.insert(capability).second) AddCapability(capability);
}

void CodeGenContext::AddExtensionOnce(std::string_view extension) {
    // The set stores its own copy of the text, so the view need not outlive the call.
    if (addedExtensions_.emplace(extension).second) AddExtension(extension);
}

Instruction* CodeGenContext::TypeS32() { return GetType(AggregateType::S32); }

Instruction* CodeGenContext::TypeU32() { return GetType(AggregateType::U32); }

} // namespace Ferrow::Graphics::Shader::CodeGen::Spirv
