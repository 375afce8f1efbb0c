// Vertex and geometry shaders run as compute shaders, on hand-built IR: where their inputs and
// outputs go.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/OptimizerFixture.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/Transforms/GeometryToCompute.h"
#include "Graphics.Shader/Translation/Transforms/TransformPasses.h"
#include "Graphics.Shader/Translation/Transforms/VertexToCompute.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Transforms;

// Operand constants are int32_t, so the enum values are cast before they can be the first source
// of an input or output access.
constexpr int32_t UserDefined = static_cast<int32_t>(IoVariable::UserDefined);
constexpr int32_t Position = static_cast<int32_t>(IoVariable::Position);

// A test calls Resources() for its stage, appends input loads or output stores to the block, and
// calls Run() with a pass. It then starts at a result operand and walks back through the defining
// operations, checking which buffer, memory and word the access now uses. This works because a
// rewritten load keeps its destination operand and gets a new defining operation. Resources() has
// to come before Run(), which dereferences the optional resource manager.
class StagesAsComputeTests : public OptimizerFixture {
public:
    // Triangles as input give a primitive three vertices, which is why the geometry input test
    // expects run-time vertex indices to be held at 2.
    explicit StagesAsComputeTests() {
        definitions.MaxOutputVertices = 3;
        definitions.ThreadsPerInputPrimitive = 2;
        definitions.OutputTopology = OutputTopology::TriangleStrip;
        definitions.GraphicsState.Topology = InputTopology::Triangles;
    }

    // A resource manager whose records hold Position, PointSize and user location 1 (9 words).
    ResourceManager& Resources(ShaderStage stage) {
        // Run() takes its stage from the definitions, so storing it here keeps the pass and the
        // resource manager on the same stage.
        definitions.Stage = stage;
        // Bit n of the mask stands for user location n. Only bit 1 is set, so location 4 has no
        // place in the record, which the output test relies on.
        IoUsage usage(FeatureFlags::None, 0, 1u << 1);
        ResourceReservations reservations(false, true);
        // Inputs and outputs share one usage, so they get the same layout: Position at words 0 to
        // 3, PointSize at 4, location 1 at 5 to 8. The sizes must be filled in before the manager
        // is built from the reservations; tests later use InputSize as the record stride and
        // OutputSize as the number of words an emitted vertex stores.
        reservations.InputSize = reservations.FillIoOffsetMap(accessor, StorageKind::Input, usage);
        reservations.OutputSize = reservations.FillIoOffsetMap(accessor, StorageKind::Output, usage);
        // A second call destroys the earlier manager, so a reference returned before it must not
        // be used again.
        resources.emplace(stage, accessor, reservations);
        resources->SetVertexAsComputeLocalMemories(stage, definitions.InputTopology());
        return *resources;
    }

    // The pass type is a template argument, so the vertex and geometry passes run with an
    // identical context. Requires an earlier call to Resources().
    template <class Pass>
    void Run() {
        FeatureFlags features = FeatureFlags::VtgAsCompute;
        // The null entry holds index 0, the place of the function under test, so that helpers
        // added by a pass would be numbered from 1.
        std::vector<Function*> functions{nullptr};
        HelperFunctionManager manager(functions, definitions.Stage);
        // The definitions go in by address, so attribute types that a test sets after Resources()
        // still reach the pass.
        TransformContext context{&manager, Blocks(), &definitions,          &*resources,      &accessor,
                                 features, 1,        TargetLanguage::Spirv, definitions.Stage};
        TransformPasses::RunPass<Pass>(context);
    }

    // Appends the load and hands its result to StoreResult, so the value has a reader. The
    // returned operand is the handle by which a test finds what replaced the load.
    Operand* LoadIo(StorageKind kind, OperandList sources) {
        Operand* dest = Local();
        block->Append(New<Operation>(Instruction::Load, kind, dest, sources));
        StoreResult(block, dest);
        return dest;
    }

    // The operations that produced dest, from the last back, as instructions.
    static TextureOperation* TextureWriting(const Operand* dest) { return AsTextureOperation(dest->DefiningNode()); }

    // The base fixture is already constructed when this initializer runs, so NewBlock() may be
    // called here.
    BasicBlock* block = NewBlock();
    TestAccessor accessor;
    ShaderDefinitions definitions{ShaderStage::Compute, 32, 32, 1};
    // Optional because a manager can't be built until the stage is known. Declared after the
    // accessor it is built from, so it is destroyed first.
    std::optional<ResourceManager> resources;
};

// The expected element is offset + (select(rate, ir, vr) × stride), and the test takes this tree
// apart from the outside in. With offset 4, index 10 and stride 8, component x would be read at
// element 84 and component w at 87.
TEST_F(StagesAsComputeTests, VertexAttributesAreReadFromTheirBufferTexturesAsVbInfoPlacesThem) {
    ResourceManager& rm = Resources(ShaderStage::Vertex);
    // Two locations with different types are needed because the type decides which constant stands
    // in for a missing fourth component.
    definitions.GraphicsState.AttributeTypes[2] = AttributeType::Float;
    definitions.GraphicsState.AttributeTypes[3] = AttributeType::Sint;
    int32_t vbInfo = rm.Reservations().VertexInfoConstantBufferBinding;
    int32_t base = rm.Reservations().VertexBufferTextureBaseBinding;
    Operand* x = LoadIo(StorageKind::Input, {Const(UserDefined), Const(2), Const(0)});
    Operand* w = LoadIo(StorageKind::Input, {Const(UserDefined), Const(2), Const(3)});
    Operand* intW = LoadIo(StorageKind::Input, {Const(UserDefined), Const(3), Const(3)});
    Run<VertexToCompute>();

    // x: one texel at vertex_offsets[2].x + index × vertex_strides[2].x.
    TextureOperation* sample = TextureWriting(x);
    // An assertion and not an expectation, since the lines below dereference the pointer.
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->Type(), SamplerType::TextureBuffer);
    EXPECT_EQ(sample->Flags(), TextureFlags::IntCoords);
    EXPECT_EQ(sample->Set(), 2);
    // Each location has its own buffer texture, numbered upward from the base binding, so location
    // 2 is at base + 2.
    EXPECT_EQ(sample->Binding(), base + 2);
    // The index is a component mask: bit 0 alone, as a texel carries one component of the
    // attribute here.
    EXPECT_EQ(sample->Index(), 1);
    Operation* element = Optimizations::Utils::DefiningOperation(sample->GetSource(0));
    ASSERT_EQ(element->Inst(), Instruction::Add);
    Operation* offset = Optimizations::Utils::DefiningOperation(element->GetSource(0));
    // The sources of this load are the binding, the field of the block, the array element and the
    // component, in that order.
    EXPECT_EQ(offset->StorageKind(), StorageKind::ConstantBuffer);
    EXPECT_EQ(offset->GetSource(0)->Value(), vbInfo);
    EXPECT_EQ(offset->GetSource(1)->Value(), 3); // vertex_offsets
    EXPECT_EQ(offset->GetSource(2)->Value(), 2);
    EXPECT_EQ(offset->GetSource(3)->Value(), 0);
    Operation* product = Optimizations::Utils::DefiningOperation(element->GetSource(1));
    ASSERT_EQ(product->Inst(), Instruction::Multiply);
    // The select is multiplied by the stride, so whichever index is chosen steps through the
    // buffer at the same stride.
    Operation* select = Optimizations::Utils::DefiningOperation(product->GetSource(0));
    ASSERT_EQ(select->Inst(), Instruction::ConditionalSelect);
    // Instance rate (vertex_offsets[2].y) picks local_vertex_index_ir over local_vertex_index_vr.
    Operation* rate = Optimizations::Utils::DefiningOperation(select->GetSource(0));
    // The condition is the loaded word itself, without a comparison: nonzero takes the select's
    // second source, zero its third.
    EXPECT_EQ(rate->GetSource(2)->Value(), 2);
    EXPECT_EQ(rate->GetSource(3)->Value(), 1);
    EXPECT_EQ(Optimizations::Utils::DefiningOperation(select->GetSource(1))->GetSource(0)->Value(),
              rm.VertexIndexIrMemoryId());
    EXPECT_EQ(Optimizations::Utils::DefiningOperation(select->GetSource(2))->GetSource(0)->Value(),
              rm.VertexIndexVrMemoryId());

    // The fourth component reads 1 when vertex_strides[L].w is 0: 1.0 for floats, 1 for integers.
    struct Fourth {
        Operand* value;
        int32_t location;
        // Operand values are integers, so the float case is given as the bit pattern of 1.0f.
        int32_t absent;
    };
    for (const Fourth& f : {Fourth{w, 2, 0x3F800000}, Fourth{intW, 3, 1}}) {
        // The select's sources are the stride word, the texel and the constant, so the fetched
        // value is used when the word isn't zero.
        Operation* choice = Optimizations::Utils::DefiningOperation(f.value);
        ASSERT_EQ(choice->Inst(), Instruction::ConditionalSelect);
        Operation* stride = Optimizations::Utils::DefiningOperation(choice->GetSource(0));
        EXPECT_EQ(stride->GetSource(1)->Value(), 2); // vertex_strides
        EXPECT_EQ(stride->GetSource(2)->Value(), f.location);
        EXPECT_EQ(stride->GetSource(3)->Value(), 3);
        TextureOperation* texel = TextureWriting(choice->GetSource(1));
        ASSERT_NE(texel, nullptr);
        EXPECT_EQ(texel->Binding(), base + f.location);
        // The element is the attribute's plus 3.
        Operation* plus = Optimizations::Utils::DefiningOperation(texel->GetSource(0));
        // Component 0 needs no such addition: x's element above is the sum of offset and product
        // directly.
        EXPECT_EQ(plus->GetSource(1)->Value(), 3);
        EXPECT_EQ(choice->GetSource(2)->Type(), OperandType::Constant);
        EXPECT_EQ(choice->GetSource(2)->Value(), f.absent);
    }
    // An access the pass can't place is logged, so an empty list shows that it recognized these
    // three.
    EXPECT_TRUE(accessor.Messages.empty());
}

// A field of n bits is shifted left by 32 - n and arithmetically back, which copies its sign bit
// upward, then converted and divided by 2^(n - 1). For x, the raw value 0x200 becomes 0x80000000
// after the shift by 22, then -512, and -512 / 512 is -1.0. For w, the raw value 2 becomes -2 and
// also ends as -1.0.
TEST_F(StagesAsComputeTests, SignedRgb10A2AttributesAreSignExtendedAndNormalized) {
    Resources(ShaderStage::Vertex);
    definitions.GraphicsState.AttributeTypes[1] = AttributeType::Float | AttributeType::AnyPacked;
    Operand* x = LoadIo(StorageKind::Input, {Const(UserDefined), Const(1), Const(0)});
    Operand* w = LoadIo(StorageKind::Input, {Const(UserDefined), Const(1), Const(3)});
    Run<VertexToCompute>();
    struct Expected {
        Operand* value;
        int32_t bits;
        float scale;
        // Components of a packed attribute are told apart by the texel's component mask: 1 is x, 8
        // is w.
        int32_t mask;
    };
    for (const Expected& e : {Expected{x, 10, 1.0f / 512, 1}, Expected{w, 2, 0.5f, 8}}) {
        // The outermost operation is the multiply for w too, so a packed fourth component isn't
        // wrapped in the select on vertex_strides that the unpacked one gets.
        Operation* multiply = Optimizations::Utils::DefiningOperation(e.value);
        ASSERT_EQ(multiply->Inst(), Instruction::Multiply | Instruction::FP32);
        // Compared as bits, because the operand stores the float's pattern; both scales are powers
        // of two and so are exact.
        EXPECT_EQ(multiply->GetSource(1)->Value(), std::bit_cast<int32_t>(e.scale));
        Operation* convert = Optimizations::Utils::DefiningOperation(multiply->GetSource(0));
        ASSERT_EQ(convert->Inst(), Instruction::ConvertS32ToFP32);
        Operation* down = Optimizations::Utils::DefiningOperation(convert->GetSource(0));
        ASSERT_EQ(down->Inst(), Instruction::ShiftRightS32);
        // The two shifts must use the same amount, 22 for x and 30 for w, or the field would end
        // at the wrong scale.
        EXPECT_EQ(down->GetSource(1)->Value(), 32 - e.bits);
        Operation* up = Optimizations::Utils::DefiningOperation(down->GetSource(0));
        ASSERT_EQ(up->Inst(), Instruction::ShiftLeft);
        EXPECT_EQ(up->GetSource(1)->Value(), 32 - e.bits);
        TextureOperation* texel = TextureWriting(up->GetSource(0));
        ASSERT_NE(texel, nullptr);
        EXPECT_EQ(texel->Index(), e.mask);
    }
}

// Five built-ins are loaded in one block and rewritten in one run, so the message check at the end
// also shows that the four supported ones log nothing.
TEST_F(StagesAsComputeTests, VertexBuiltInsComeFromTheDispatchAndVbInfo) {
    ResourceManager& rm = Resources(ShaderStage::Vertex);
    auto load = [&](IoVariable variable) {
        return LoadIo(StorageKind::Input, {Const(static_cast<int32_t>(variable)), Const(0)});
    };
    Operand* vertexIndex = load(IoVariable::VertexIndex);
    Operand* vertexId = load(IoVariable::VertexId);
    Operand* baseVertex = load(IoVariable::BaseVertex);
    Operand* instanceIndex = load(IoVariable::InstanceIndex);
    Operand* frontFacing = load(IoVariable::FrontFacing);
    Run<VertexToCompute>();

    // The prologue's index already counts from the base vertex.
    for (Operand* index : {vertexIndex, vertexId}) {
        Operation* read = Optimizations::Utils::DefiningOperation(index);
        EXPECT_EQ(read->StorageKind(), StorageKind::LocalMemory);
        EXPECT_EQ(read->GetSource(0)->Value(), rm.VertexIndexVrMemoryId());
    }
    Operation* base = Optimizations::Utils::DefiningOperation(baseVertex);
    EXPECT_EQ(base->StorageKind(), StorageKind::ConstantBuffer);
    // This field isn't an array, so the component follows the field directly, without an element
    // in between.
    EXPECT_EQ(base->GetSource(1)->Value(), 0); // vertex_counts.z
    EXPECT_EQ(base->GetSource(2)->Value(), 2);
    Operation* sum = Optimizations::Utils::DefiningOperation(instanceIndex);
    ASSERT_EQ(sum->Inst(), Instruction::Add);
    // The instance comes from the y component of the dispatch's global id, and is the second term
    // of the sum.
    EXPECT_TRUE(Optimizations::Utils::IsInputLoad(sum->GetSource(1)->DefiningNode(), IoVariable::GlobalId, 1));
    // Not a vertex input of a compute shader: left alone and logged.
    EXPECT_EQ(Optimizations::Utils::DefiningOperation(frontFacing)->StorageKind(), StorageKind::Input);
    EXPECT_EQ(accessor.Messages, std::vector<std::string>{"Invalid input \"FrontFacing\"."});
}

// Both stages share the record layout, so one set of expected stores serves the two passes.
// Outputs with an offset become local memory stores, and one without is left as it was and logged.
TEST_F(StagesAsComputeTests, OutputsLiveInTheInvocationsRecordUnlessTheyHaveNoPlace) {
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry}) {
        // The block and the accessor outlive an iteration, so stores and messages from the vertex
        // round would otherwise be counted again in the geometry round.
        block->Operations().clear();
        accessor.Messages.clear();
        ResourceManager& rm = Resources(stage);
        Operand* value = LoadIo(StorageKind::Input, {Const(static_cast<int32_t>(IoVariable::GlobalId)), Const(0)});
        // Position.y is word 1, user location 1 component 2 word 4 + 1 + 2.
        block->Append(New<Operation>(Instruction::Store, StorageKind::Output, nullptr,
                                     OperandList{Const(Position), Const(1), value}));
        block->Append(New<Operation>(Instruction::Store, StorageKind::Output, nullptr,
                                     OperandList{Const(UserDefined), Const(1), Const(2), value}));
        // Location 4 isn't in the usage mask given in Resources(), so the offset map has no word
        // for it.
        block->Append(New<Operation>(Instruction::Store, StorageKind::Output, nullptr,
                                     OperandList{Const(UserDefined), Const(4), Const(0), value}));
        if (stage == ShaderStage::Vertex) {
            Run<VertexToCompute>();
        } else {
            Run<GeometryToCompute>();
        }
        std::vector<std::pair<StorageKind, int32_t>> stores;
        for (INode* node : block->Operations()) {
            Operation* op = AsOperation(node);
            // Shared-memory stores are no part of the outputs under test and are skipped.
            if (op->Inst() != Instruction::Store || op->StorageKind() == StorageKind::SharedMemory) continue;
            // The second source means different things by kind: a word offset in the record for
            // local memory, but still the user location for an output that was left alone.
            stores.emplace_back(op->StorageKind(), op->GetSource(1)->Value());
            if (op->StorageKind() == StorageKind::LocalMemory) {
                EXPECT_EQ(op->GetSource(0)->Value(), rm.VertexDataMemoryId());
            }
        }
        // The comparison includes the order, so the rewritten stores must stay where the original
        // ones stood.
        EXPECT_EQ(stores, (std::vector<std::pair<StorageKind, int32_t>>{
                              {StorageKind::LocalMemory, 1}, {StorageKind::LocalMemory, 7}, {StorageKind::Output, 4}}));
        EXPECT_EQ(accessor.Messages, std::vector<std::string>{"Invalid output \"UserDefined\"."});
    }
}

// The expected address is record index × InputSize + word, where the record index comes from the
// topology remap table. With the 9-word record, record 4 and word 8 give 4 × 9 + 8 = 44.
TEST_F(StagesAsComputeTests, GeometryInputsAreReadFromTheVertexRecordsOfThePrimitive) {
    ResourceManager& rm = Resources(ShaderStage::Geometry);
    // Vertex 2's user location 1 component 3: word 5 + 3 = 8 of its record.
    Operand* value = LoadIo(StorageKind::Input, {Const(UserDefined), Const(1), Const(2), Const(3)});
    // GlobalId serves here just as a value that can't be known at translation time.
    Operand* vertex = LoadIo(StorageKind::Input, {Const(static_cast<int32_t>(IoVariable::GlobalId)), Const(0)});
    // Position has no location, so the vertex index is the second source here, while for a
    // user-defined input it is the third.
    Operand* position = LoadIo(StorageKind::Input, {Const(Position), vertex, Const(0)});
    Run<GeometryToCompute>();

    struct Expected {
        Operand* value;
        int32_t offset;
        bool clamped;
    };
    for (const Expected& e : {Expected{value, 8, false}, Expected{position, 0, true}}) {
        Operation* read = Optimizations::Utils::DefiningOperation(e.value);
        ASSERT_EQ(read->StorageKind(), StorageKind::StorageBuffer);
        EXPECT_EQ(read->GetSource(0)->Value(), rm.Reservations().VertexOutputStorageBufferBinding);
        Operation* address = Optimizations::Utils::DefiningOperation(read->GetSource(2));
        // No addition is generated for word 0, so Position.x has the multiply as its outermost
        // operation.
        if (e.offset != 0) {
            ASSERT_EQ(address->Inst(), Instruction::Add);
            EXPECT_EQ(address->GetSource(1)->Value(), e.offset);
            address = Optimizations::Utils::DefiningOperation(address->GetSource(0));
        }
        ASSERT_EQ(address->Inst(), Instruction::Multiply);
        EXPECT_EQ(address->GetSource(1)->Value(), rm.Reservations().InputSize);
        Operation* index = Optimizations::Utils::DefiningOperation(address->GetSource(0));
        Operation* remap = Optimizations::Utils::DefiningOperation(index->GetSource(1));
        EXPECT_EQ(remap->GetSource(0)->Value(), rm.TopologyRemapMemoryId());
        // A vertex index known only at run time is kept inside the triangle.
        Operand* slot = remap->GetSource(1);
        if (e.clamped) {
            Operation* clamp = Optimizations::Utils::DefiningOperation(slot);
            // The minimum is unsigned, so a negative index, seen as a very large number, also
            // becomes 2.
            ASSERT_EQ(clamp->Inst(), Instruction::MinimumU32);
            EXPECT_EQ(clamp->GetSource(0), vertex);
            EXPECT_EQ(clamp->GetSource(1)->Value(), 2);
        } else {
            // A constant 2 is already within the triangle and goes to the remap table without a
            // clamp.
            EXPECT_EQ(slot->Value(), 2);
        }
    }
}

// The two instructions become plain stores without branches: a full region is handled by selects
// that choose what is stored. The loop classifies the stores by storage kind and binding, and the
// counts at the end prove that none was left out.
TEST_F(StagesAsComputeTests, EmittedVerticesAndRestartsGoToTheInvocationsRegionUpToTheCaps) {
    ResourceManager& rm = Resources(ShaderStage::Geometry);
    block->Append(New<Operation>(Instruction::EmitVertex, nullptr, OperandList{}));
    block->Append(New<Operation>(Instruction::EndPrimitive, nullptr, OperandList{}));
    Run<GeometryToCompute>();

    const ResourceReservations& reservations = rm.Reservations();
    int32_t vertexStores = 0;
    int32_t indexStores = 0;
    int32_t counterStores = 0;
    for (INode* node : block->Operations()) {
        Operation* op = AsOperation(node);
        ASSERT_NE(op->Inst(), Instruction::EmitVertex);
        ASSERT_NE(op->Inst(), Instruction::EndPrimitive);
        if (op->Inst() != Instruction::Store) continue;
        // The test writes no outputs itself, so the local memory stores found here are the counter
        // updates.
        if (op->StorageKind() == StorageKind::LocalMemory) {
            counterStores++;
            // The counter only moves while there is room.
            EXPECT_EQ(Optimizations::Utils::DefiningOperation(op->GetSource(1))->Inst(),
                      Instruction::ConditionalSelect);
            continue;
        }
        ASSERT_EQ(op->StorageKind(), StorageKind::StorageBuffer);
        // A storage buffer store has the value as its fourth source, after binding, field and
        // index.
        Operation* stored = Optimizations::Utils::DefiningOperation(op->GetSource(3));
        ASSERT_EQ(stored->Inst(), Instruction::ConditionalSelect);
        // Past the cap the slot gets its own value back.
        Operation* old = Optimizations::Utils::DefiningOperation(stored->GetSource(2));
        EXPECT_EQ(old->Inst(), Instruction::Load);
        // The same operand, not just an equal value: the old word must be read from the very slot
        // that is written, or a capped store would alter it.
        EXPECT_EQ(old->GetSource(2), op->GetSource(2));
        if (op->GetSource(0)->Value() == reservations.GeometryVertexOutputStorageBufferBinding) vertexStores++;
        if (op->GetSource(0)->Value() == reservations.GeometryIndexOutputStorageBufferBinding) {
            indexStores++;
            // EndPrimitive follows EmitVertex, so the second index store is its restart marker,
            // -1, which has all 32 bits set.
            if (indexStores == 2) {
                EXPECT_EQ(stored->GetSource(1)->Value(), -1);
            }
        }
    }
    // One store for each word of the record, 9 with the layout built in Resources().
    EXPECT_EQ(vertexStores, reservations.OutputSize);
    EXPECT_EQ(indexStores, 2);
    EXPECT_EQ(counterStores, 3);
}

} // namespace
} // namespace Ferrow::Tests
