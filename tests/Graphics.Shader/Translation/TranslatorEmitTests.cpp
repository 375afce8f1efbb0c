/*
 * Checks the intermediate code the translator emits, by comparing its text dump with expected
 * strings. The fixture builds blocks and functions by hand, Make wraps them in a TranslatorContext
 * and ResourceManager, and then Emit runs the whole driver or EmitBlock runs EmitOps on one block.
 * Functions have to be registered before Make, and a change to the fixture's settings is followed
 * by another Make. Most words used are invalid encodings, which emit no operations of their own,
 * so the dumps show just the comments, labels, guards and output stores that the driver adds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Instructions/InstEmitterTable.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

using Maxwell::Assembler::MaxwellAssembler;
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using Decoders::Block;
using Decoders::DecodedFunction;
using Decoders::InstForm;
using Decoders::InstOp;
using IntermediateRepresentation::IrDump;

// IoVariable operands as the dump prints them.
const std::string ClipDistance = "c0x00000005";
const std::string FragmentOutputColor = "c0x0000000A";
const std::string InvocationId = "c0x00000012";
const std::string PointSize = "c0x00000016";
const std::string Position = "c0x00000017";
const std::string UserDefined = "c0x00000025";

// A word that no encoding form matches, guarded by the true predicate.
uint64_t InvalidWord() {
    // The free slot's index goes into the bits from 50 up, and the predicate field at bits 16 to
    // 18 gets 7. Slot 3, for example, would give 0x000C000000070000.
    for (uint32_t index = 0; index < Decoders::InstTable::SlotCount; index++) {
        if (Decoders::InstTable::Slot(index).Emitter == InstForm::None) {
            return uint64_t{index} << 50 | uint64_t{7} << 16;
        }
    }
    throw Common::InvalidOperationException("The table has no free slot.");
}

std::string Hex16(uint64_t value) {
    std::string text(16, '0');
    // Digits are filled in from the right, four bits a turn, and the leading zeros stay: 0x1F
    // becomes fourteen zeros and then 1F. The dump prints instruction words at this fixed width.
    for (int i = 15; i >= 0; i--, value >>= 4) text[static_cast<size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
    return text;
}

// The word of one assembled instruction.
uint64_t Word(InstForm form, MaxwellAssembler::Fields fields = {}) {
    // A fresh assembler puts the instruction directly behind the first scheduling word, which is
    // why index 1 finds it.
    MaxwellAssembler a;
    a.Emit(form, fields);
    return a.Finish()[1]; // after the scheduling word
}

// Replaces the four guard bits of a word: predicate number in bits 16 to 18, inversion in bit 19.
// Predicate 3 inverted gives 0xB0000. The number must stay within 0 to 7, because 8 would spill
// into the inversion bit. Predicate 7 is true, so 7 inverted is a guard that never passes.
uint64_t Guarded(uint64_t word, int predicate, bool inverted = false) {
    word &= ~(uint64_t{0xF} << 16);
    return word | uint64_t(predicate) << 16 | uint64_t(inverted ? 1 : 0) << 19;
}

// Programs written as blocks by hand (emitters that exist today are few), translated through the
// real driver.
class TranslatorEmitTests : public ::testing::Test {
protected:
    // Decodes the words at consecutive 8-byte addresses, with no scheduling words in between. The
    // end address is exclusive: four words from 0x10 end at 0x30. Blocks live in the fixture's
    // arena, so tests hold them as plain pointers and don't free them.
    Block* NewBlock(uint64_t address, std::vector<uint64_t> words) {
        Block* block = arena.New<Block>(address);
        uint64_t next = address;
        for (uint64_t word : words) {
            block->OpCodes.push_back(Decoders::InstTable::GetOp(next, word));
            next += 8;
        }
        block->EndAddress = next;
        return block;
    }

    // Records the edge at both ends, so that the two blocks agree about it.
    static void Link(Block* from, Block* to) {
        from->Successors.push_back(to);
        to->Predecessors.push_back(from);
    }

    // Registers the function under its address. Make takes the first entry of the map as the entry
    // function, so tests give address 0 to the function meant as main.
    DecodedFunction* NewFunction(uint64_t address, std::vector<Block*> blocks) {
        DecodedFunction* function = arena.New<DecodedFunction>(address);
        function->SetBlocks(std::move(blocks));
        functions.Set(address, function);
        return function;
    }

    // Builds a new translator and resource manager from the fixture's current fields, so a test
    // can change definitions, accessor state or clip distances and call it again. The previous
    // translator is destroyed, while an EmitterContext left from an earlier EmitBlock still points
    // to it until the next one replaces it.
    TranslatorContext& Make(ShaderStage stage, TranslationFlags flags = TranslationFlags::DebugMode) {
        definitions.Stage = stage;
        DecodedFunction* main = functions.empty() ? nullptr : functions.begin()->second;
        Decoders::DecodedProgram program(main, functions, attributeUsage, FeatureFlags::None, 0, clipDistances);
        translator = std::make_unique<TranslatorContext>(std::make_unique<Common::Arena>(), definitions, accessor, 0, 0,
                                                         0, std::move(program),
                                                         TranslationOptions(TargetLanguage::Spirv, 1, flags));
        resources = std::make_unique<ResourceManager>(stage, accessor, ResourceReservations(false, true));
        return *translator;
    }

    // Runs EmitShader on the whole program and returns one dump per emitted function, in the order
    // the driver returns them. The call also updates initializationOperations, which tests read
    // afterwards.
    std::vector<std::string> Emit(bool initializeOutputs = false) {
        std::vector<Translator::FunctionCode> code = Translator::EmitShader(
            *translator, *resources, translator->Program, false, initializeOutputs, initializationOperations);
        std::vector<std::string> texts;
        for (const Translator::FunctionCode& function : code) texts.push_back(IrDump::Of(function.Code));
        return texts;
    }

    // The operations EmitOps appends for one block of the entry function.
    std::string EmitBlock(const Block& block) {
        // The fixture already has a scope open on its own arena. This one switches to the
        // translator's arena while the operations are created.
        Common::ArenaScope scope(translator->Arena());
        // The context is a member and not a local so that tests can still read the operations
        // emitted before an exception.
        context = std::make_unique<EmitterContext>();
        context->TranslatorContext = translator.get();
        context->ResourceManager = resources.get();
        context->DecodedProgram = &translator->Program;
        // EmitShader would normally walk the blocks and place their labels. Here the block is set
        // by hand, so no label for the block itself appears in the dump.
        context->CurrentBlock = &block;
        Translator::EmitOps(*context, block);
        return IrDump::Of(context->Operations());
    }

    Common::Arena arena;
    // The scope refers to the arena, so it is declared after it and destroyed before it.
    Common::ArenaScope scope{arena};
    TestAccessor accessor;
    ShaderDefinitions definitions{ShaderStage::Compute, 1, 1, 1};
    AttributeUsage attributeUsage{accessor};
    uint8_t clipDistances = 0;
    Decoders::DecodedProgram::FunctionMap functions;
    std::unique_ptr<TranslatorContext> translator;
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<EmitterContext> context;
    // Starts at -1 so that a result of 0 proves the driver wrote it.
    int32_t initializationOperations = -1;
};

TEST_F(TranslatorEmitTests, DebugCommentsNameEachInstruction) {
    uint64_t invalid = InvalidWord();
    // Any form whose emitter is not built yet serves for the failure below.
    InstForm unbuilt = InstForm::None;
    // Stops at the first form without an emitter. If every form is bound, the variable stays None
    // and the failure part below is skipped.
    for (int i = 1; i < Decoders::InstFormCount && unbuilt == InstForm::None; i++) {
        if (!Instructions::InstEmitterTable::IsBound(static_cast<InstForm>(i))) unbuilt = static_cast<InstForm>(i);
    }
    // The second word can never run, yet it is still expected to get a comment and an error
    // message like the first.
    Block* block = NewBlock(0x38, {invalid, Guarded(invalid, 7, true)});
    NewFunction(0, {block});
    Make(ShaderStage::Compute);

    EXPECT_EQ(EmitBlock(*block), "  // 0x000038: 0x" + Hex16(invalid) +
                                     " ???\n"
                                     "  // 0x000040: 0x" +
                                     Hex16(Guarded(invalid, 7, true)) + " ???\n");
    // Invalid encodings are reported, and only in debug mode.
    ASSERT_EQ(accessor.Messages.size(), 2u);
    EXPECT_EQ(accessor.Messages[0], "Invalid instruction at 0x000038 (0x" + Hex16(invalid) + ").");

    // A named form gets its name even though its emitter is not built, and fails after the comment.
    if (unbuilt != InstForm::None) {
        // The instruction is guarded by predicate 1, so finding the comment at index 0 also shows
        // that it comes ahead of the guard branch.
        Block* named = NewBlock(0x40, {Guarded(Word(unbuilt), 1)});
        EXPECT_THROW(EmitBlock(*named), Common::NotImplementedException);
        ASSERT_FALSE(context->Operations().empty());
        EXPECT_EQ(IrDump().Node(context->Operations()[0]),
                  "// 0x000040: 0x" + Hex16(named->OpCodes[0].OpCode) + " " + Common::ToString(named->OpCodes[0].Name));
    }

    // Without debug mode the same block gives an empty dump, and the message count stays at the
    // two from before.
    Make(ShaderStage::Compute, TranslationFlags::None);
    EXPECT_EQ(EmitBlock(*block), "");
    EXPECT_EQ(accessor.Messages.size(), 2u);
}

TEST_F(TranslatorEmitTests, GuardPredicatesSkipTheInstruction) {
    uint64_t invalid = InvalidWord();
    // Only the first two words need a branch. The third can never run and the fourth always runs,
    // and neither leaves a trace in the dump.
    Block* block = NewBlock(0x10, {Guarded(invalid, 2), Guarded(invalid, 3, true), Guarded(invalid, 7, true), invalid});
    Block* next = NewBlock(0x30, {invalid});
    Link(block, next);
    NewFunction(0, {block, next});
    Make(ShaderStage::Compute, TranslationFlags::None);

    // Mid-block, a guarded instruction jumps over itself to a label of its own.
    EXPECT_EQ(EmitBlock(*block),
              "  BranchIfFalse L0, p2\n"
              "L0:\n"
              "  BranchIfTrue L1, p3\n"
              "L1:\n");

    // At the end of a fall-through block, it branches to the next block's label instead.
    Block* last = NewBlock(0x50, {invalid, Guarded(invalid, 4, true)});
    // The successor starts at 0x60 because the two words from 0x50 end there. The skip branch and
    // the next block have to share that address for the label check below to hold.
    Block* after = NewBlock(0x60, {invalid});
    Link(last, after);
    // No label line follows the branch, since the label belongs to the next block and is not
    // placed while this one is emitted.
    EXPECT_EQ(EmitBlock(*last), "  BranchIfTrue L0, p4\n");
    EXPECT_EQ(context->Operations()[0]->Dest(), context->EnsureBlockLabel(0x60).Label);
}

TEST_F(TranslatorEmitTests, PopBranchesWithOneTargetGuardThemselves) {
    uint64_t brk = Guarded(Word(InstForm::Brk), 1);
    // This function only gives Make an entry function. The blocks under test are built on their
    // own in the loop below.
    NewFunction(0, {NewBlock(0, {InvalidWord()})});
    Make(ShaderStage::Compute, TranslationFlags::None);

    // The guard is the loop's skip branch ahead of the instruction; an emitter's own branch on its
    // predicate goes the other way. The blocks carry no push records, so an emitter may stop with
    // an error after the guard decision, which is all this test looks at.
    struct Case {
        uint64_t word;
        // Number of entries put into the block's SyncTargets.
        int targets;
        // Whether the dump has to begin with the guard text. When false, the text must not come
        // first, whatever else is emitted.
        bool guarded;
        const char* guard;
    };
    // Brk is left to guard itself with zero or one target and gets the driver's guard with two.
    // Bra stays without one even with two targets, so the target count matters only for the pop
    // branches. IaddR has no targets and is guarded like an ordinary instruction.
    const Case cases[] = {
        {brk, 0, false, "  BranchIfFalse L0, p1\n"},
        {brk, 1, false, "  BranchIfFalse L0, p1\n"},
        {brk, 2, true, "  BranchIfFalse L0, p1\n"},
        {Guarded(Word(InstForm::Sync), 5, true), 2, true, "  BranchIfTrue L0, p5\n"},
        {Guarded(Word(InstForm::Bra), 1), 2, false, "  BranchIfFalse L0, p1\n"},
        {Guarded(Word(InstForm::Cal), 1), 0, false, "  BranchIfFalse L0, p1\n"}, // no predicate field at all
        {Guarded(Word(InstForm::IaddR), 1), 0, true, "  BranchIfFalse L0, p1\n"},
    };
    for (const Case& c : cases) {
        // The second word keeps the tested instruction away from the end of the block, where the
        // skip would need a following block, and this block has no successor.
        Block* block = NewBlock(0x20, {c.word, InvalidWord()});
        // The entries get distinct keys, 0x100 and 0x108, so that they count as separate targets.
        for (int i = 0; i < c.targets; i++) block->SyncTargets.Set(0x100 + 8 * uint64_t(i), Decoders::SyncTarget{});
        SCOPED_TRACE(Common::ToString(block->OpCodes[0].Name) + " with " + std::to_string(c.targets) + " targets");
        try {
            EmitBlock(*block);
        } catch (const Common::Exception&) {}
        std::string dump = IrDump::Of(context->Operations());
        EXPECT_EQ(dump.starts_with(c.guard), c.guarded) << dump;
    }
}

TEST_F(TranslatorEmitTests, RegularFunctionsAreNumberedByAddress) {
    uint64_t invalid = InvalidWord();
    DecodedFunction* main = NewFunction(0, {NewBlock(0, {invalid})});
    // The functions are registered out of address order, so numbering them by registration would
    // fail the checks below.
    DecodedFunction* high = NewFunction(0x300, {NewBlock(0x300, {invalid})});
    DecodedFunction* skipped = NewFunction(0x100, {NewBlock(0x100, {invalid})});
    DecodedFunction* begin = NewFunction(0x180, {NewBlock(0x180, {invalid})});
    DecodedFunction* low = NewFunction(0x200, {NewBlock(0x200, {invalid})});
    skipped->Kind = Decoders::FunctionKind::Skipped;
    begin->Kind = Decoders::FunctionKind::FsiBegin;
    Make(ShaderStage::Vertex);

    std::vector<std::string> code = Emit();
    const auto& numbered = translator->Program.FunctionsWithId;
    // Of five functions, the skipped one and the FsiBegin one are left out. They keep the id -1
    // and produce no code.
    ASSERT_EQ(numbered.size(), 3u);
    EXPECT_EQ(numbered[0], main);
    EXPECT_EQ(numbered[1], low);
    EXPECT_EQ(numbered[2], high);
    EXPECT_EQ(main->Id, 0);
    EXPECT_EQ(low->Id, 1);
    EXPECT_EQ(high->Id, 2);
    EXPECT_EQ(skipped->Id, -1);
    EXPECT_EQ(begin->Id, -1);
    // Emit was called without output initialisation, so the count is 0 even though the prologue
    // below stores the point size.
    EXPECT_EQ(initializationOperations, 0);

    // Every function gets the prologue and its blocks' labels; the code follows the numbering.
    ASSERT_EQ(code.size(), 3u);
    // The prologue shows up in all three functions, not just the entry. The instruction comments
    // are there because Make defaults to debug mode.
    for (size_t i = 0; i < code.size(); i++) {
        std::string address = i == 0 ? "000000" : i == 1 ? "000200" : "000300";
        EXPECT_EQ(code[i],
                  "  %0 = Load<ConstantBuffer> c0x00000000, c0x00000008\n"
                  "  Store<Output> " +
                      PointSize +
                      ", %0\n"
                      "L0:\n"
                      "  // 0x" +
                      address + ": 0x" + Hex16(invalid) + " ???\n")
            << i;
    }
}

TEST_F(TranslatorEmitTests, OutputInitialisationPerStage) {
    NewFunction(0, {NewBlock(0, {InvalidWord()})});
    // The second function is there to show that initialisation is confined to the entry function.
    NewFunction(0x100, {NewBlock(0x100, {InvalidWord()})});
    attributeUsage.OutputLocations = 0x5; // locations 0 and 2

    Make(ShaderStage::Compute, TranslationFlags::None);
    std::vector<std::string> code = Emit(true);
    // Compute emits no output stores, even with output locations marked and initialisation
    // requested.
    EXPECT_EQ(code[0], "L0:\n");
    EXPECT_EQ(initializationOperations, 0);

    // Fragment shaders only initialise the second blend source, and only with dual-source blending.
    Make(ShaderStage::Fragment, TranslationFlags::None);
    EXPECT_EQ(Emit(true)[0], "L0:\n");
    // The blend state is changed on the accessor, and the translator is then built again, so that
    // the new state is in place for the next Emit.
    accessor.GraphicsState.DualSourceBlendEnable = true;
    Make(ShaderStage::Fragment, TranslationFlags::None);
    code = Emit(true);
    // The stores go to index 1, components 0 to 3, and all four values are zero, alpha included.
    // User outputs and position differ, as their component 3 starts at one.
    EXPECT_EQ(code[0], "  Store<Output> " + FragmentOutputColor +
                           ", c0x00000001, c0x00000000, c0x00000000\n"
                           "  Store<Output> " +
                           FragmentOutputColor +
                           ", c0x00000001, c0x00000001, c0x00000000\n"
                           "  Store<Output> " +
                           FragmentOutputColor +
                           ", c0x00000001, c0x00000002, c0x00000000\n"
                           "  Store<Output> " +
                           FragmentOutputColor +
                           ", c0x00000001, c0x00000003, c0x00000000\n"
                           "L0:\n");
    EXPECT_EQ(initializationOperations, 4);
    EXPECT_EQ(code[1], "L0:\n"); // only the entry function

    // Expected store for one user output component. 0x3F800000 is 1.0 as a float, so each location
    // starts as (0, 0, 0, 1). The padding assumes single-digit locations and components.
    auto user = [](int location, int component) {
        return "  Store<Output> " + UserDefined + ", c0x0000000" + std::to_string(location) + ", c0x0000000" +
               std::to_string(component) + ", " + (component == 3 ? "c0x3F800000" : "c0x00000000") + "\n";
    };
    std::string users;
    // Mask 0x5 has bits 0 and 2 set, so location 1 has to be absent from the stores.
    for (int location : {0, 2}) {
        for (int component = 0; component < 4; component++) users += user(location, component);
    }
    std::string position = "  Store<Output> " + Position +
                           ", c0x00000000, c0x00000000\n"
                           "  Store<Output> " +
                           Position +
                           ", c0x00000001, c0x00000000\n"
                           "  Store<Output> " +
                           Position +
                           ", c0x00000002, c0x00000000\n"
                           "  Store<Output> " +
                           Position + ", c0x00000003, c0x3F800000\n";
    // The prologue loads the point size from a constant buffer and stores it. These are the two
    // operations counted separately in the totals below.
    std::string prologue =
        "  %0 = Load<ConstantBuffer> c0x00000000, c0x00000008\n"
        "  Store<Output> " +
        PointSize + ", %0\n";

    Make(ShaderStage::Vertex, TranslationFlags::None);
    code = Emit(true);
    EXPECT_EQ(code[0], prologue + position + users + "L0:\n");
    // Two for the prologue, four for position and eight for two user locations of four components,
    // 14 in all.
    EXPECT_EQ(initializationOperations, 2 + 4 + 8);

    // Any clip distance written initialises all eight.
    clipDistances = 0x4;
    Make(ShaderStage::Vertex, TranslationFlags::None);
    std::string clip;
    // Bit 2 is the only one set in the mask, yet distances 0 to 7 are all expected, each starting
    // at zero.
    for (int i = 0; i < 8; i++) {
        clip += "  Store<Output> " + ClipDistance + ", c0x0000000" + std::to_string(i) + ", c0x00000000\n";
    }
    // The order is fixed: prologue, position, clip distances, user outputs, and then the first
    // block's label.
    EXPECT_EQ(Emit(true)[0], prologue + position + clip + users + "L0:\n");
    EXPECT_EQ(initializationOperations, 2 + 4 + 8 + 8);

    // The clip distance mask is still set here, but geometry is expected to initialise only its
    // user outputs: two locations of four components, with no prologue, position or clip stores.
    Make(ShaderStage::Geometry, TranslationFlags::None);
    EXPECT_EQ(Emit(true)[0], users + "L0:\n");
    EXPECT_EQ(initializationOperations, 8);

    // With initialisation off the prologue is still emitted, but its two operations are no longer
    // counted and the result is 0.
    Make(ShaderStage::Vertex, TranslationFlags::None);
    EXPECT_EQ(Emit(false)[0], prologue + "L0:\n");
    EXPECT_EQ(initializationOperations, 0);
}

// Each invocation writes its own output vertex, with the index order the attribute stores use.
TEST_F(TranslatorEmitTests, TessellationControlOutputsAreInitialisedPerInvocation) {
    NewFunction(0, {NewBlock(0, {InvalidWord()})});
    Make(ShaderStage::TessellationControl, TranslationFlags::None);
    {
        // InitializeOutputComponent is called directly here, without the driver, so the arena
        // scope and the context are set up by hand.
        Common::ArenaScope scope(translator->Arena());
        context = std::make_unique<EmitterContext>();
        context->TranslatorContext = translator.get();
        // The arguments are location 2, the component, and whether the output is per patch.
        // Component 1 should start at 0.0 and component 3 at 1.0.
        Translator::InitializeOutputComponent(*context, 2, 1, false);
        Translator::InitializeOutputComponent(*context, 2, 3, true);
    }
    // The per-vertex store names location, invocation, component and value in that order. The
    // per-patch store has no invocation operand, which is why InvocationId is loaded only once.
    EXPECT_EQ(IrDump::Of(context->Operations()), "  %0 = Load<Input> " + InvocationId +
                                                     "\n"
                                                     "  Store<Output> " +
                                                     UserDefined +
                                                     ", c0x00000002, %0, c0x00000001, c0x00000000\n"
                                                     "  Store<OutputPerPatch> " +
                                                     UserDefined + ", c0x00000002, c0x00000003, c0x3F800000\n");

    // Indexed outputs are one array of vectors, indexed by location and component; per-patch
    // outputs are never indexed.
    definitions.OutputsIndexed = true;
    // The translator is rebuilt so that it takes up the changed definitions.
    Make(ShaderStage::TessellationControl, TranslationFlags::None);
    {
        Common::ArenaScope scope(translator->Arena());
        context = std::make_unique<EmitterContext>();
        context->TranslatorContext = translator.get();
        Translator::InitializeOutputComponent(*context, 2, 1, false);
        Translator::InitializeOutputComponent(*context, 2, 3, true);
    }
    // The invocation now comes before the location, because the vertex is chosen first and the
    // location is an index into its array. The per-patch store is the same as in the first half.
    EXPECT_EQ(IrDump::Of(context->Operations()), "  %0 = Load<Input> " + InvocationId +
                                                     "\n"
                                                     "  Store<Output> " +
                                                     UserDefined +
                                                     ", %0, c0x00000002, c0x00000001, c0x00000000\n"
                                                     "  Store<OutputPerPatch> " +
                                                     UserDefined + ", c0x00000002, c0x00000003, c0x3F800000\n");
}

} // namespace
} // namespace Ferrow::Tests
