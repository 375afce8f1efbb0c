/*
 * Turns the IR functions into syntax trees, one function at a time, through a context that holds
 * the insertion point, the open scopes and the map of locals. For each function, phi nodes go
 * first, then the blocks are walked in order: branches become nested blocks or pending jumps, and
 * other operations become assignments or bare statements. Jump elimination and optimization then
 * run on the finished tree before the function is added to the result. I/O variables, constant
 * buffers and helper functions are recorded along the way, while each operation is translated.
 */
#include "Graphics.Shader/StructuredIr/StructuredProgram.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Common/OrderedSet.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/StructuredIr/AstComment.h"
#include "Graphics.Shader/StructuredIr/AstOptimizer.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/StructuredIr/GotoElimination.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"
#include "Graphics.Shader/StructuredIr/OperandInfo.h"
#include "Graphics.Shader/StructuredIr/PhiFunctions.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using namespace IntermediateRepresentation;
using Translation::AggregateType;
using Translation::TargetLanguage;

namespace {

// The arena owns what this returns, so callers keep plain pointers and delete nothing.
template <class T, class... Args>
T* New(Args&&... args) {
    return Common::Arena::Current().New<T>(std::forward<Args>(args)...);
}

AstOperand* Const(int32_t value) { return New<AstOperand>(OperandType::Constant, value); }

bool IsVectorDestInst(Instruction inst) {
    return InstructionProperties::HasUnflagged(inst, InstructionProperty::VectorResult);
}

// Looks at the first count nodes only, which lets the caller leave out extra destinations stored
// behind the sources. A node that is not an operand, such as a constant buffer load, makes the
// answer false, and a count of zero makes it true.
bool AreAllBool(std::span<IAstNode* const> nodes, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        AstOperand* operand = AsOperand(nodes[static_cast<size_t>(i)]);
        if (operand == nullptr || operand->VarType() != AggregateType::Bool) return false;
    }
    return true;
}

bool IsIoStorage(StorageKind kind) {
    return kind == StorageKind::Input || kind == StorageKind::InputPerPatch || kind == StorageKind::Output ||
           kind == StorageKind::OutputPerPatch;
}

// Only Load and Store name storage through their sources. For I/O, source 0 holds the variable,
// and source 1 the location where the variable has one. For constant buffers, source 0 is the
// binding.
void RecordIoAndBuffers(StructuredProgramContext& context, Operation* operation) {
    if (operation->Inst() != Instruction::Load && operation->Inst() != Instruction::Store) return;
    StorageKind kind = operation->StorageKind();
    if (IsIoStorage(kind)) {
        auto variable = static_cast<IoVariable>(operation->GetSource(0)->Value());
        bool isOutput = kind == StorageKind::Output || kind == StorageKind::OutputPerPatch;
        int32_t location = 0;
        int32_t component = 0;
        const Translation::ShaderDefinitions& definitions = context.Definitions;
        if (definitions.HasPerLocationInputOrOutput(variable, isOutput)) {
            location = operation->GetSource(1)->Value();
            // The component is recorded only for a user-defined variable whose transform feedback
            // output at that place is exactly one component wide. A store to location 3, component
            // 2 then records (3, 2); in the other cases it records (3, 0). The source count is
            // tested first because the component source may be absent.
            if (operation->SourcesCount() > 2 && operation->GetSource(2)->Type() == OperandType::Constant &&
                variable == IoVariable::UserDefined && definitions.HasTransformFeedbackOutputs(isOutput) &&
                definitions.GetTransformFeedbackOutputComponents(location, operation->GetSource(2)->Value()) == 1) {
                component = operation->GetSource(2)->Value();
            }
        }
        context.Info->IoDefinitions.Add(IoDefinition{kind, variable, location, component});
    } else if (kind == StorageKind::ConstantBuffer && operation->SourcesCount() > 0 &&
               operation->GetSource(0)->Type() == OperandType::Constant) {
        // A binding that is not constant cannot be marked from here, hence the type test above.
        context.MarkConstantBufferUsed(operation->GetSource(0)->Value());
    }
}

AstTextureOperation* GetAstTextureOperation(TextureOperation* texOp, Instruction inst,
                                            std::span<IAstNode* const> nodes) {
    return New<AstTextureOperation>(inst, texOp->Type(), texOp->Format(), texOp->Flags(), texOp->Set(),
                                    texOp->Binding(), texOp->SamplerSet(), texOp->SamplerBinding(), texOp->Index(),
                                    nodes);
}

// The node list may hold sources followed by extra destinations, so sourcesCount tells the new
// node where the sources end. The index is copied over because it carries the component mask.
AstOperation* NewOperation(Operation* operation, Instruction inst, std::span<IAstNode* const> nodes,
                           int32_t sourcesCount) {
    AstOperation* node =
        New<AstOperation>(inst, operation->StorageKind(), operation->ForcePrecise(), nodes, sourcesCount);
    node->SetIndex(operation->Index());
    return node;
}

// Destination i receives the i-th packed component, whatever the mask's bit positions.
void AddVectorResult(StructuredProgramContext& context, Operation* operation, std::span<IAstNode* const> nodes,
                     int32_t sourcesCount) {
    TextureOperation* texOp = AsTextureOperation(operation);
    Instruction inst = operation->Inst();
    AggregateType elementType = InstructionInfo::GetDestVarType(inst);
    // The component type of an image load depends on the image format, not on the instruction
    // alone.
    if (inst == Instruction::ImageLoad && texOp != nullptr) {
        elementType = TextureFormatExtensions::GetComponentType(texOp->Format());
    }
    AstOperation* node = texOp != nullptr ? GetAstTextureOperation(texOp, inst, nodes)
                                          : NewOperation(operation, inst, nodes, sourcesCount);
    // The result goes into one temporary first, so the operation appears once in the tree however
    // many components are read from it.
    AstOperand* vector = context.NewTemp(node->GetVectorType(elementType));
    context.AddNode(New<AstAssignment>(vector, node));
    for (int32_t i = 0; i < operation->DestsCount(); i++) {
        AstOperand* dest = context.GetOperand(operation->GetDest(i));
        // A missing destination is skipped without shifting the others, because i still counts it.
        // With mask 0b1010 and two destinations, the first extracts component 0 and the second
        // component 1.
        if (dest == nullptr) continue;
        dest->SetVarType(elementType);
        AstOperation* extract =
            New<AstOperation>(Instruction::VectorExtract, std::array<IAstNode*, 2>{vector, Const(i)});
        context.AddNode(New<AstAssignment>(dest, extract));
    }
}

// Flags only accumulate over all functions of the program. The begin and end of an interlock share
// one flag, so either of them is enough to request it.
void RecordUsedHelpers(StructuredProgramContext& context, Instruction inst) {
    UsedHelperFlags& used = context.Info->UsedHelpers;
    switch (inst) {
    case Instruction::FSIBegin:
    case Instruction::FSIEnd: used |= UsedHelperFlags::FragmentShaderInterlock; break;
    case Instruction::MultiplyHighS32: used |= UsedHelperFlags::MultiplyHighS32; break;
    case Instruction::MultiplyHighU32: used |= UsedHelperFlags::MultiplyHighU32; break;
    case Instruction::SwizzleAdd: used |= UsedHelperFlags::SwizzleAdd; break;
    default: break;
    }
}

} // namespace

StructuredProgramInfo* StructuredProgram::MakeStructuredProgram(std::span<Function* const> functions,
                                                                const Translation::AttributeUsage& attributeUsage,
                                                                const Translation::ShaderDefinitions& definitions,
                                                                Translation::ResourceManager& resourceManager,
                                                                TargetLanguage targetLanguage, bool debugMode) {
    StructuredProgramContext context(attributeUsage, definitions, resourceManager, debugMode);
    for (Function* function : functions) {
        // Arguments are always S32. A negative count is clamped to zero, since the cast to size_t
        // would otherwise ask for a huge vector.
        std::vector<AggregateType> inArguments(static_cast<size_t>(std::max(0, function->InArgumentsCount())),
                                               AggregateType::S32);
        std::vector<AggregateType> outArguments(static_cast<size_t>(std::max(0, function->OutArgumentsCount())),
                                                AggregateType::S32);
        AggregateType returnType = function->ReturnsValue() ? AggregateType::S32 : AggregateType::Void;
        const std::vector<BasicBlock*>& blocks = function->Blocks();
        context.EnterFunction(static_cast<int32_t>(blocks.size()), function->Name(), returnType, std::move(inArguments),
                              std::move(outArguments));

        // This has to come before the destinations are counted and the blocks are walked: the walk
        // accepts operations only and throws on a phi node.
        PhiFunctions::Remove(blocks);

        // Every local of the function is defined here: sizing the map once for the destinations
        // spares rebuilding it as it grows.
        size_t destCount = 0;
        // A local written in several places is counted each time, which only makes the reservation
        // larger.
        for (BasicBlock* block : blocks) {
            for (INode* node : block->Operations()) destCount += static_cast<size_t>(std::max(0, node->DestsCount()));
        }
        context.LocalOperands.Reserve(destCount);

        for (BasicBlock* block : blocks) {
            // Scopes that end at this block are closed, and a loop that starts here is opened,
            // before the block's first node is added. Otherwise the nodes would land in the wrong
            // parent.
            context.EnterBlock(block);
            for (INode* node : block->Operations()) {
                Operation* operation = AsOperation(node);
                if (operation == nullptr) throw Common::InvalidCastException("A phi node is left after phi removal.");
                Instruction inst = operation->Inst();
                if (inst == Instruction::Branch || inst == Instruction::BranchIfFalse ||
                    inst == Instruction::BranchIfTrue) {
                    // Branches never go through AddOperation. The context turns them into an if
                    // block, a recorded jump, or nothing when the enclosing loop's condition
                    // already covers them.
                    context.LookForIfStatements(block, operation);
                } else {
                    AddOperation(context, operation, targetLanguage, functions);
                }
            }
        }

        // Both passes work on state that the next EnterFunction clears, so they must finish inside
        // this iteration. The jumps recorded during the walk are handled before the optimizer sees
        // the tree.
        GotoElimination::Eliminate(context.Gotos);
        AstOptimizer::Optimize(context);
        context.LeaveFunction();
    }
    return context.Info;
}

// Gathers the operands into one list, sources first and then every destination but the first, and
// picks the form of the node from the instruction and its destinations. The first destination
// becomes the target of an assignment. An operation without one is added as a statement of its
// own.
void StructuredProgram::AddOperation(StructuredProgramContext& context, Operation* operation,
                                     TargetLanguage targetLanguage, std::span<Function* const> functions) {
    Instruction inst = operation->Inst();
    RecordIoAndBuffers(context, operation);

    bool vectorDest = IsVectorDestInst(inst);
    int32_t sourcesCount = operation->SourcesCount();
    // Two sources and three destinations give a list of four nodes: the two sources, then
    // destinations 1 and 2. Vector results add none, because AddVectorResult assigns each of their
    // destinations by an extract.
    int32_t extraDests = vectorDest || operation->DestsCount() == 0 ? 0 : operation->DestsCount() - 1;
    // The usual handful of nodes needs no heap block; longer lists (calls, textures) spill.
    std::array<IAstNode*, 8> inlineNodes{};
    std::vector<IAstNode*> spilledNodes;
    size_t nodeCount = static_cast<size_t>(sourcesCount + extraDests);
    // The span views storage that ends with this call, either the inline array or the vector, and
    // its length is exactly nodeCount in both cases.
    std::span<IAstNode*> nodes(inlineNodes.data(), std::min(nodeCount, inlineNodes.size()));
    if (nodeCount > inlineNodes.size()) {
        spilledNodes.resize(nodeCount);
        nodes = spilledNodes;
    }

    // Source 0 of a call is the index of the callee in functions, and source i is argument i - 1.
    // The index is checked because it is used to look up how many in-arguments the callee takes.
    if (inst == Instruction::Call && targetLanguage == TargetLanguage::Spirv) {
        int32_t callee = operation->GetSource(0)->Value();
        if (callee < 0 || static_cast<size_t>(callee) >= functions.size()) {
            throw Common::IndexOutOfRangeException("Call to function " + std::to_string(callee) +
                                                   ", which does not exist.");
        }
        int32_t inArguments = functions[static_cast<size_t>(callee)]->InArgumentsCount();
        nodes[0] = Const(callee);
        for (int32_t i = 1; i < sourcesCount; i++) {
            IAstNode* argument = context.GetOperandOrCbLoad(operation->GetSource(i));
            // SPIR-V passes arguments by pointer, so in-arguments go through variables of their own.
            if (i - 1 < inArguments) {
                // For a callee with two in-arguments and one out-argument, sources 1 and 2 are
                // copied to temporaries and source 3 is passed as it is. The copies are added to
                // the tree here, ahead of the call.
                AstOperand* temp = context.NewTemp(AggregateType::S32);
                context.AddNode(New<AstAssignment>(temp, argument));
                argument = temp;
            }
            nodes[static_cast<size_t>(i)] = argument;
        }
    } else {
        for (int32_t i = 0; i < sourcesCount; i++) {
            nodes[static_cast<size_t>(i)] = context.GetOperandOrCbLoad(operation->GetSource(i));
        }
    }

    // Extra destinations are typed as if they were further sources, numbered on from the last real
    // one. A missing destination leaves a null node, which keeps the later positions in place.
    for (int32_t i = 0; i < extraDests; i++) {
        AstOperand* dest = context.GetOperand(operation->GetDest(i + 1));
        if (dest != nullptr) dest->SetVarType(InstructionInfo::GetSrcVarType(inst, i + sourcesCount));
        nodes[static_cast<size_t>(sourcesCount + i)] = dest;
    }

    TextureOperation* texOp = AsTextureOperation(operation);
    // The index is the component mask. Mask 0b0101 has two bits set and takes the vector path,
    // while 0b0100 has one and yields a scalar that is assigned directly below.
    if (vectorDest && std::popcount(static_cast<uint32_t>(operation->Index())) > 1) {
        AddVectorResult(context, operation, nodes, sourcesCount);
    } else if (operation->Dest() != nullptr) {
        Operand* irDest = operation->Dest();
        // A bitwise operation on nothing but booleans becomes its logical counterpart, and the
        // destination type below then follows the new instruction. This relies on the types
        // already set on the operands when their definitions were added.
        if (InstructionProperties::HasUnflagged(inst, InstructionProperty::Bitwise) && AreAllBool(nodes, sourcesCount))
            inst = GetLogicalFromBitwiseInst(inst);

        AstOperand* dest = context.GetOperand(irDest);
        // These two only pass a value on, so the instruction says nothing about its type and the
        // uses of the result decide it.
        if (inst == Instruction::ConditionalSelect || inst == Instruction::Copy) {
            AggregateType type = GetVarTypeFromUses(irDest, context.CopyWalk);
            dest->SetVarType(type);
            if (inst == Instruction::ConditionalSelect && type == AggregateType::FP32) inst = inst | Instruction::FP32;
            // A select of doubles reads and makes doubles, not integers of their bits.
            if (inst == Instruction::ConditionalSelect && type == AggregateType::FP64) inst = inst | Instruction::FP64;
        } else {
            dest->SetVarType(InstructionInfo::GetDestVarType(inst));
        }

        IAstNode* source;
        if (texOp != nullptr) {
            source = GetAstTextureOperation(texOp, inst, nodes);
            // Replaces the type set above from the instruction, as the format determines what a
            // load returns.
            if (inst == Instruction::ImageLoad) {
                dest->SetVarType(TextureFormatExtensions::GetComponentType(texOp->Format()));
            }
        } else if (inst == Instruction::Copy) {
            // A copy needs no operation node: its source is assigned directly.
            if (nodes.empty()) throw Common::IndexOutOfRangeException("A copy has no source.");
            source = nodes[0];
        } else {
            source = NewOperation(operation, inst, nodes, sourcesCount);
        }
        context.AddNode(New<AstAssignment>(dest, source));
    } else if (operation->Kind() == INode::NodeKind::Comment) {
        // This test comes after the destination test, so it sees only operations that have no
        // result.
        context.AddNode(New<AstComment>(static_cast<const CommentNode*>(operation)));
    } else if (texOp != nullptr) {
        context.AddNode(GetAstTextureOperation(texOp, inst, nodes));
    } else {
        // Kept for its effect, since there is no result to assign.
        context.AddNode(NewOperation(operation, inst, nodes, sourcesCount));
    }

    // Uses the original instruction, because inst may by now be a logical form or carry a float
    // flag.
    RecordUsedHelpers(context, operation->Inst());
}

// For single calls. Repeated calls should pass a set of their own, as AddOperation does with the
// context's CopyWalk, to reuse its storage.
AggregateType StructuredProgram::GetVarTypeFromUses(Operand* dest) {
    Common::OrderedSet<Operand*> visited;
    return GetVarTypeFromUses(dest, visited);
}

// Follows the value through copies and selects until a use fixes its type. If a is copied to b and
// b is a source of an addition, the walk moves from a to b and returns the type that addition
// reads in that position.
AggregateType StructuredProgram::GetVarTypeFromUses(Operand* dest, Common::OrderedSet<Operand*>& visited) {
    // The visited set doubles as the breadth-first queue: it walks in the order values were found.
    // Nothing is removed from it, so At is a plain index. Many values are not copied on, so the
    // set is filled only once a second value joins the walk.
    visited.Clear();
    // Returns true only for a value not met before, which keeps cycles of copies from running
    // forever. The starting value goes in first and so takes position 0.
    auto visit = [&](Operand* found) {
        if (visited.empty()) visited.Add(dest);
        return visited.Add(found);
    };
    Operand* operand = dest;
    // Starts at 1 because position 0 is the starting value, already held in operand.
    for (size_t next = 1;; next++) {
        for (INode* use : operand->Uses()) {
            Operation* user = AsOperation(use);
            if (user == nullptr) continue;
            if (user->Inst() == Instruction::Copy) {
                Operand* copyDest = user->Dest();
                if (copyDest == nullptr) continue;
                // A destination that is not a local has a type given by its operand kind, so the
                // search ends here.
                if (copyDest->Type() != OperandType::LocalVariable) {
                    return OperandInfo::GetVarType(copyDest->Type());
                }
                if (visit(copyDest)) break;
                continue;
            }
            // A value a select passes on has the type the select's result is used as.
            if (user->Inst() == Instruction::ConditionalSelect && user->GetSource(0) != operand &&
                user->Dest() != nullptr && user->Dest()->Type() == OperandType::LocalVariable) {
                if (visit(user->Dest())) break;
                continue;
            }
            // The position matters, as one instruction may read its sources as different types.
            // The condition of a select also arrives here and gets the type of source 0.
            for (int32_t i = 0; i < user->SourcesCount(); i++) {
                if (user->GetSource(i) == operand) return InstructionInfo::GetSrcVarType(user->Inst(), i);
            }
        }
        if (next >= visited.size()) break;
        operand = visited.At(next);
    }
    // Reached when no use settles the type, for example when the value is unused or only copied in
    // a circle.
    return AggregateType::S32;
}

Instruction StructuredProgram::GetLogicalFromBitwiseInst(Instruction inst) {
    switch (inst) {
    case Instruction::BitwiseAnd: return Instruction::LogicalAnd;
    case Instruction::BitwiseExclusiveOr: return Instruction::LogicalExclusiveOr;
    case Instruction::BitwiseNot: return Instruction::LogicalNot;
    case Instruction::BitwiseOr: return Instruction::LogicalOr;
    default: throw Common::ArgumentException("Unexpected instruction \"" + Common::ToString(inst) + "\".");
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
