/*
 * Gathers instructions into one list per module section and writes them out in a single pass. The
 * Add methods give out ids from a counter starting at 1; equal types and constants take the id of
 * the first one instead of being listed again. Generate has InstructionsInOrder join the sections,
 * measures them, fills a buffer of that size and rewinds the pools. Instructions and literals live
 * in those pools and are linked by raw pointers, so nothing may reset a pool before the module is
 * written.
 */
#include "Spv.Generator/Module.h"

#include <algorithm>

namespace Spv::Generator {

namespace {

constexpr uint32_t MagicNumber = 0x07230203;
constexpr uint32_t GeneratorMagic = 0;
constexpr uint32_t Schema = 0;
constexpr int PoolChunkCountHint = 1000;
constexpr int PoolChunkSize = 200;

} // namespace

Module::Module(uint32_t version, GeneratorPool<Instruction>* instPool, GeneratorPool<LiteralInteger>* integerPool)
    : version_(version), instPool_(instPool), integerPool_(integerPool) {
    // A pool passed in is not owned, so it has to outlive the module's use of it. The raw pointers
    // serve both cases, and the unique pointers stay empty for pools passed in.
    if (instPool_ == nullptr) {
        ownInstPool_ = std::make_unique<GeneratorPool<Instruction>>(PoolChunkCountHint, PoolChunkSize);
        instPool_ = ownInstPool_.get();
    }
    if (integerPool_ == nullptr) {
        ownIntegerPool_ = std::make_unique<GeneratorPool<LiteralInteger>>(PoolChunkCountHint, PoolChunkSize);
        integerPool_ = ownIntegerPool_.get();
    }
    // The last module constructed on a thread sets the pool, so literals made after that come from
    // its pool, even those meant for an earlier module.
    LiteralInteger::CurrentPool = integerPool_;
}

Module::~Module() {
    // A module dropped without being written (a failed translation) must not leave the thread
    // pointing at a pool that may die with it.
    if (LiteralInteger::CurrentPool == integerPool_) LiteralInteger::CurrentPool = nullptr;
}

// A deque keeps its elements in place when it grows at the end, so pointers already held by
// operand lists stay valid; a vector would move them.
LiteralString* Module::NewString(std::string_view value) { return &strings_.emplace_back(value); }

void Module::AddCapability(Capability capability) { capabilities_.push_back(capability); }

void Module::AddExtension(std::string_view extension) { extensions_.emplace_back(extension); }

// A repeated name returns the first import's instruction, and no new id is taken.
Instruction* Module::AddExtInstImport(std::string_view import) {
    DeterministicStringKey key(import);
    if (Instruction** existing = extInstImports_.Find(key)) return *existing;

    Instruction* instruction = NewInstruction(Op::OpExtInstImport, Instruction::InvalidId, nullptr);
    instruction->Operands.Add(NewString(import));
    instruction->Id = GetNewId();
    extInstImports_.Add(key, instruction);
    return instruction;
}

void Module::SetMemoryModel(AddressingModel addressingModel, MemoryModel memoryModel) {
    addressingModel_ = addressingModel;
    memoryModel_ = memoryModel;
}

// Operands are added in the order they are written. The name's zero padding ends it on a word
// boundary, which is how a reader finds the interface ids behind it.
void Module::AddEntryPoint(ExecutionModel executionModel, Instruction* function, std::string_view name,
                           ArgList<Instruction*> interfaces) {
    Instruction* entryPoint = NewInstruction(Op::OpEntryPoint, Instruction::InvalidId, nullptr);
    entryPoint->Operands.Add(LiteralInteger::Create(executionModel));
    entryPoint->Operands.Add(function);
    entryPoint->Operands.Add(NewString(name));
    for (Instruction* variable : interfaces) entryPoint->Operands.Add(variable);
    entryPoints_.push_back(entryPoint);
}

void Module::AddExecutionMode(Instruction* function, ExecutionMode mode, ArgList<IOperand*> parameters) {
    Instruction* executionMode = NewInstruction(Op::OpExecutionMode, Instruction::InvalidId, nullptr);
    executionMode->Operands.Add(function);
    executionMode->Operands.Add(LiteralInteger::Create(mode));
    for (IOperand* parameter : parameters) executionMode->Operands.Add(parameter);
    executionModes_.push_back(executionMode);
}

// The instruction gets a usable id in each case but is listed only when that id is new. Say the
// first of several equal types gets id 1: an unforced second one shares 1, a forced one gets 2,
// and later unforced ones share 2.
void Module::AddTypeDeclaration(Instruction* instruction, bool forceIdAllocation) {
    // One hash and one probe: a new key is entered at once, an existing one is found.
    auto [entry, added] = typeDeclarations_.try_emplace(TypeDeclarationKey(instruction), instruction);
    if (!added) {
        if (!forceIdAllocation) {
            instruction->Id = entry->second->Id;
            return;
        }
        // A forced declaration takes the key over for later lookups.
        entry->second = instruction;
    }
    instruction->Id = GetNewId();
    typeDeclarationsList_.push_back(instruction);
}

// An equal constant takes the id of the one already listed and is not listed itself, so the value
// is written once while both handles work as operands.
void Module::AddConstant(Instruction* constant) {
    auto [entry, added] = constants_.try_emplace(ConstantKey(constant), constant);
    if (!added) {
        constant->Id = entry->second->Id;
        return;
    }
    constant->Id = GetNewId();
    constantsList_.push_back(constant);
}

void Module::AddGlobalVariable(Instruction* variable) {
    variable->Id = GetNewId();
    globalVariables_.push_back(variable);
}

// Goes into the function section at the point of the call, unlike a global variable, which is
// sorted among the types and constants.
void Module::AddLocalVariable(Instruction* variable) {
    variable->Id = GetNewId();
    functionsDefinitions_.push_back(variable);
}

// The label takes its id when it is placed. A branch added earlier may already refer to it, since
// the id is read only on writing.
void Module::AddLabel(Instruction* label) {
    label->Id = GetNewId();
    functionsDefinitions_.push_back(label);
}

// Takes no id; the function section is written in the order of these calls, mixed with local
// variables and labels.
void Module::AddFunction(Instruction* function) { functionsDefinitions_.push_back(function); }

std::vector<uint8_t> Module::Generate() {
    // This step still takes instructions and literals from the pools, so it has to come before the
    // resets, with this module's literal pool current.
    std::vector<const Instruction*> instructions = InstructionsInOrder();
    // The five header words stored below. Measuring also throws for an instruction that is too
    // long, before the buffer is made.
    size_t words = 5;
    for (const Instruction* instruction : instructions) words += instruction->GetTotalWordCount();

    // Sized once, then filled in place: writing the module is a walk without reallocation.
    std::vector<uint8_t> bytes(words * 4);
    uint8_t* at = bytes.data();
    at = BinaryWriter::Put(at, MagicNumber);
    at = BinaryWriter::Put(at, version_);
    at = BinaryWriter::Put(at, GeneratorMagic);
    // The next unused id, so it lies above each id given out: after ids 1 to 3 it is 4.
    at = BinaryWriter::Put(at, bound_);
    at = BinaryWriter::Put(at, Schema);
    for (const Instruction* instruction : instructions) at = instruction->Put(at);

    // Only a module written in full gives its objects back; a failure above leaves the pools as
    // they are, and the caller drops them.
    instPool_->Reset();
    integerPool_->Reset();
    if (LiteralInteger::CurrentPool == integerPool_) LiteralInteger::CurrentPool = nullptr;
    return bytes;
}

std::vector<const Instruction*> Module::InstructionsInOrder() {
    std::vector<const Instruction*> instructions;
    instructions.reserve(capabilities_.size() + extensions_.size() + extInstImports_.size() + 1 + entryPoints_.size() +
                         executionModes_.size() + debugInstructions_.size() + annotations_.size() +
                         typeDeclarationsList_.size() + globalVariables_.size() + constantsList_.size() +
                         functionsDefinitions_.size());
    auto append = [&](const std::vector<Instruction*>& section) {
        instructions.insert(instructions.end(), section.begin(), section.end());
    };

    for (Capability capability : capabilities_) {
        Instruction* instruction = NewInstruction(Op::OpCapability, Instruction::InvalidId, nullptr);
        instruction->Operands.Add(LiteralInteger::Create(capability));
        instructions.push_back(instruction);
    }
    for (const std::string& extension : extensions_) {
        Instruction* instruction = NewInstruction(Op::OpExtension, Instruction::InvalidId, nullptr);
        instruction->Operands.Add(NewString(extension));
        instructions.push_back(instruction);
    }
    for (const auto& [name, import] : extInstImports_) instructions.push_back(import);

    // Written even if SetMemoryModel was not called, with Logical and Simple as the defaults.
    Instruction* memoryModel = NewInstruction(Op::OpMemoryModel, Instruction::InvalidId, nullptr);
    memoryModel->Operands.Add(LiteralInteger::Create(addressingModel_));
    memoryModel->Operands.Add(LiteralInteger::Create(memoryModel_));
    instructions.push_back(memoryModel);

    append(entryPoints_);
    append(executionModes_);
    append(debugInstructions_);
    append(annotations_);

    // Every operand of a type, constant or variable took its id before the instruction using it,
    // so id order declares everything before its first use.
    size_t declarationsStart = instructions.size();
    append(typeDeclarationsList_);
    append(globalVariables_);
    append(constantsList_);
    // The lists have to be interleaved, not just joined: with an integer type 1, a length constant
    // 2 and an array type 3 using both, they append as 1, 3, 2 and sort to 1, 2, 3. The sort
    // starts at declarationsStart so that earlier sections keep their places.
    std::sort(instructions.begin() + static_cast<std::ptrdiff_t>(declarationsStart), instructions.end(),
              [](const Instruction* a, const Instruction* b) { return a->Id < b->Id; });

    // Appended after the sort, because function bodies depend on the order of the calls and not on
    // ids.
    append(functionsDefinitions_);
    return instructions;
}

} // namespace Spv::Generator
