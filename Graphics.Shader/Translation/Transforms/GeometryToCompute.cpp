/*
 * Rewrites geometry shader operations one at a time into buffer and local-memory accesses that a
 * compute shader can run. RunPass picks the case, lets Emitter, RewriteInput or ComputeIo insert
 * the replacement in front of the operation, then deletes the operation. Two counters in local
 * memory, one for vertices and one for indices, carry the state from one emitted vertex to the
 * next at run time. EmitVertex copies the current record out of the vertex data memory into the
 * output buffer. Plain integers here are known at translation time, while operands name values of
 * the generated shader.
 */
#include "Graphics.Shader/Translation/Transforms/GeometryToCompute.h"

#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/Transforms/ComputeIo.h"

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

namespace {

// As an unsigned 32-bit index this is 0xFFFFFFFF.
constexpr int32_t RestartIndex = -1;

Operand* C(int32_t value) { return OperandHelper::Constant(value); }

// Multiplies as unsigned because signed overflow is undefined in C++; 65536 × 65536 gives 0 here.
int32_t WrappingProduct(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

class Emitter {
public:
    Emitter(TransformContext& context, OperationInserter& inserter)
        : inserter_(inserter),
          resources_(*context.ResourceManager),
          definitions_(*context.Definitions),
          reservations_(context.ResourceManager->Reservations()) {}

    // Numbers primitives across instances, using the vertex count as the row length: instance 2
    // with 6 vertices and primitive 1 gives 2 × 6 + 1 = 13. Slot relies on the same number to
    // place the output regions.
    Operand* PrimitiveId(Operand* dest = nullptr) {
        Operand* instance = ComputeIo::LoadGlobalId(inserter_, 1);
        Operand* vertices = ComputeIo::LoadVertexInfo(inserter_, resources_, ComputeIo::VertexCountsField, 0);
        Operand* rowStart = inserter_.Value(Instruction::Multiply, {instance, vertices});
        Operand* primitive = ComputeIo::LoadGlobalId(inserter_, 0);
        return inserter_.Value(Instruction::Add, {rowStart, primitive}, dest);
    }

    // (instance × vertex count + the primitive's v-th vertex) × record size + offset.
    Operand* VertexOffset(int32_t offset, Operand* vertex) {
        Operand* instance = ComputeIo::LoadGlobalId(inserter_, 1);
        Operand* vertices = ComputeIo::LoadVertexInfo(inserter_, resources_, ComputeIo::VertexCountsField, 0);
        Operand* rowStart = inserter_.Value(Instruction::Multiply, {instance, vertices});
        // The vertex may be a run-time value: it is kept inside the primitive.
        int32_t count = InputTopologyExtensions::InputVertexCount(definitions_.InputTopology());
        // A constant in range needs no clamp. Anything else goes through an unsigned minimum, so
        // with 3 vertices an index of 7 becomes 2, and so does -1, which reads as a huge unsigned
        // value.
        bool inside = vertex->Type() == OperandType::Constant && vertex->Value() >= 0 && vertex->Value() < count;
        if (!inside) vertex = inserter_.Value(Instruction::MinimumU32, {vertex, C(count - 1)});
        Operand* remapped = inserter_.Value(Instruction::Load, StorageKind::LocalMemory,
                                            {C(resources_.TopologyRemapMemoryId()), vertex});
        // Instance 1, 100 vertices, remapped vertex 5, a record of 32 and offset 4 give (100 + 5)
        // × 32 + 4 = 3364.
        Operand* index = inserter_.Value(Instruction::Add, {rowStart, remapped});
        Operand* start = inserter_.Value(Instruction::Multiply, {index, C(reservations_.InputSize)});
        if (offset == 0) return start;
        return inserter_.Value(Instruction::Add, {start, C(offset)});
    }

    void EmitVertex() {
        int32_t maxVertices = definitions_.MaxOutputVertices;
        int32_t maxIndices = definitions_.GetGeometryOutputIndexBufferStridePerInstance();
        // Slot clamps to the cap minus one, so a cap of zero must not get that far.
        if (maxVertices <= 0 || maxIndices <= 0) return;

        // Past either cap nothing is written: the slots hold what they held, the counters stay.
        Operand* vertexCount = LoadCounter(resources_.GeometryOutputVertexMemoryId());
        Operand* indexCount = LoadCounter(resources_.GeometryOutputIndexMemoryId());
        Operand* vertexFits = inserter_.Value(Instruction::CompareLessU32, {vertexCount, C(maxVertices)});
        Operand* indexFits = inserter_.Value(Instruction::CompareLessU32, {indexCount, C(maxIndices)});
        // One shared condition keeps the counters in step: if either region is full, neither the
        // vertex nor its index is written.
        Operand* fits = inserter_.Value(Instruction::LogicalAnd, {vertexFits, indexFits});
        // The counts were loaded into locals beforehand, so the slots below still use the values
        // from before the increment.
        Advance(resources_.GeometryOutputVertexMemoryId(), vertexCount, fits);
        Advance(resources_.GeometryOutputIndexMemoryId(), indexCount, fits);

        Operand* vertexIndex = Slot(maxVertices, vertexCount);
        Operand* indexSlot = Slot(maxIndices, indexCount);
        // The index written is the vertex's slot in the whole buffer, not its count within the
        // invocation.
        StoreIfFits(reservations_.GeometryIndexOutputStorageBufferBinding, indexSlot, vertexIndex, fits);

        int32_t words = reservations_.OutputSize;
        Operand* base = inserter_.Value(Instruction::Multiply, {vertexIndex, C(words)});
        // One load and one guarded store are generated per word: vertex slot 111 with 16 words
        // fills elements 1776 to 1791.
        for (int32_t i = 0; i < words; i++) {
            Operand* value = inserter_.Value(Instruction::Load, StorageKind::LocalMemory,
                                             {C(resources_.VertexDataMemoryId()), C(i)});
            Operand* element = i == 0 ? base : inserter_.Value(Instruction::Add, {base, C(i)});
            StoreIfFits(reservations_.GeometryVertexOutputStorageBufferBinding, element, value, fits);
        }
    }

    // Ends a strip by appending a restart index under the index cap alone; the vertex counter does
    // not move. At a full index region the restart is dropped.
    void EndPrimitive() {
        int32_t maxIndices = definitions_.GetGeometryOutputIndexBufferStridePerInstance();
        if (maxIndices <= 0) return;
        Operand* indexCount = LoadCounter(resources_.GeometryOutputIndexMemoryId());
        Operand* fits = inserter_.Value(Instruction::CompareLessU32, {indexCount, C(maxIndices)});
        Advance(resources_.GeometryOutputIndexMemoryId(), indexCount, fits);
        Operand* indexSlot = Slot(maxIndices, indexCount);
        StoreIfFits(reservations_.GeometryIndexOutputStorageBufferBinding, indexSlot, C(RestartIndex), fits);
    }

private:
    Operand* LoadCounter(int32_t memory) {
        return inserter_.Value(Instruction::Load, StorageKind::LocalMemory, {C(memory)});
    }

    // Selects instead of branching, so the rewrite stays within one basic block; the counter is
    // stored either way.
    void Advance(int32_t memory, Operand* count, Operand* fits) {
        Operand* next = inserter_.Value(Instruction::Add, {count, C(1)});
        Operand* kept = inserter_.Value(Instruction::ConditionalSelect, {fits, next, count});
        inserter_.Store(StorageKind::LocalMemory, {C(memory), kept});
    }

    // The invocation's region of `perInvocation` slots: primitive × (slots × threads) +
    // invocation × slots, then the count, held inside the region.
    Operand* Slot(int32_t perInvocation, Operand* count) {
        // With 4 slots and 2 threads, primitive 13, invocation 1 and count 3 give 13 × 8 + 4 + 3 =
        // 111.
        int32_t threads = definitions_.ThreadsPerInputPrimitive;
        Operand* primitive = PrimitiveId();
        Operand* primitiveStart =
            inserter_.Value(Instruction::Multiply, {primitive, C(WrappingProduct(perInvocation, threads))});
        Operand* invocation = ComputeIo::LoadGlobalId(inserter_, 2);
        Operand* invocationStart = inserter_.Value(Instruction::Multiply, {invocation, C(perInvocation)});
        Operand* regionStart = inserter_.Value(Instruction::Add, {primitiveStart, invocationStart});
        // A full region, count 4 of 4, lands on slot 3 again; StoreIfFits then keeps that slot's
        // content.
        Operand* inside = inserter_.Value(Instruction::MinimumU32, {count, C(perInvocation - 1)});
        return inserter_.Value(Instruction::Add, {regionStart, inside});
    }

    // A slot past the cap gets its own value back, which leaves it as it was.
    void StoreIfFits(int32_t binding, Operand* element, Operand* value, Operand* fits) {
        // This load runs even when nothing fits, so the element has to be a valid one in that case
        // too, which is why Slot clamps the count.
        Operand* old = inserter_.Value(Instruction::Load, StorageKind::StorageBuffer, {C(binding), C(0), element});
        Operand* stored = inserter_.Value(Instruction::ConditionalSelect, {fits, value, old});
        inserter_.Store(StorageKind::StorageBuffer, {C(binding), C(0), element, stored});
    }

    OperationInserter& inserter_;
    const ResourceManager& resources_;
    const ShaderDefinitions& definitions_;
    const ResourceReservations& reservations_;
};

// Returns true once the load's own dest has a new defining operation, so readers need no change
// and the caller may delete the load. False means nothing was inserted and the load stays.
bool RewriteInput(TransformContext& context, OperationInserter& inserter, Operation* load) {
    Operand* dest = load->Dest();
    if (dest == nullptr) return false;
    IoVariable variable = ComputeIo::VariableOf(load);
    Emitter emitter(context, inserter);
    int32_t offset = 0;
    if (ComputeIo::TryGetOffset(context.ResourceManager->Reservations(), load, StorageKind::Input, offset)) {
        // User-defined inputs carry one more source in front of the vertex index than the others.
        int32_t vertexSource = variable == IoVariable::UserDefined ? 2 : 1;
        if (load->SourcesCount() <= vertexSource) return false;
        Operand* element = emitter.VertexOffset(offset, load->GetSource(vertexSource));
        int32_t binding = context.ResourceManager->Reservations().VertexOutputStorageBufferBinding;
        inserter.Value(Instruction::Load, StorageKind::StorageBuffer, {C(binding), C(0), element}, dest);
        return true;
    }
    switch (variable) {
    case IoVariable::InvocationId: ComputeIo::LoadGlobalId(inserter, 2, dest); return true;
    case IoVariable::PrimitiveId: emitter.PrimitiveId(dest); return true;
    default:
        // Inputs that a compute shader has as well stay as they are; the rest are logged and also
        // left in place.
        if (!ComputeIo::IsComputeInput(variable)) ComputeIo::LogInvalid(*context.GpuAccessor, true, variable);
        return false;
    }
}

} // namespace

bool GeometryToCompute::IsEnabled(IGpuAccessor&, ShaderStage stage, TargetLanguage, FeatureFlags usedFeatures) {
    return stage == ShaderStage::Geometry && Common::HasFlag(usedFeatures, FeatureFlags::VtgAsCompute);
}

NodeIterator GeometryToCompute::RunPass(TransformContext& context, BasicBlock* block, NodeIterator node) {
    Operation* operation = AsOperation(*node);
    OperationInserter inserter(block, node);
    switch (operation->Inst()) {
    case Instruction::EmitVertex: Emitter(context, inserter).EmitVertex(); break;
    case Instruction::EndPrimitive: Emitter(context, inserter).EndPrimitive(); break;
    case Instruction::Load:
    case Instruction::Store: {
        // Input loads go to RewriteInput; loads and stores of outputs both go to ComputeIo.
        bool rewritten = false;
        if (operation->Inst() == Instruction::Load && operation->StorageKind() == StorageKind::Input) {
            rewritten = RewriteInput(context, inserter, operation);
        } else if (operation->StorageKind() == StorageKind::Output) {
            rewritten = ComputeIo::RewriteOutput(inserter, *context.ResourceManager, *context.GpuAccessor, operation);
        }
        if (!rewritten) return node;
        break;
    }
    default: return node;
    }
    // The walk goes on after the last inserted operation, so there is one even when a shader
    // without room for any vertex writes nothing.
    if (inserter.Last() == node) inserter.Value(Instruction::Copy, {C(0)});
    NodeIterator last = inserter.Last();
    Optimizations::Utils::DeleteNode(block, node);
    return last;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
