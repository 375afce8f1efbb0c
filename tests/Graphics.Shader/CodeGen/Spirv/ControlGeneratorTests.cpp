// Calls, returns, loop exits, barriers, interlock and the subgroup operations: what they emit,
// and what they compute on the Vulkan device.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/ShaderStage.h"
#include "StructuredProgramBuilder.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using I = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using StructuredIr::AstBlockType;
using StructuredIr::UsedHelperFlags;
using Translation::AggregateType;
using Translation::ShaderDefinitions;

// Counts non-overlapping matches; the pattern is a regular expression, not plain text. The regex
// needs a name because the iterators keep a pointer to it, so a temporary would be gone before the
// count.
int Count(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// Validates the program before running it and leaves the results in the caller's buffers. A skip
// or failed assertion in here returns from this helper alone, so callers must test HasFatalFailure
// and IsSkipped before reading the buffers. With the default of one group, the number of
// invocations is the local size given to ComputeDefinitions.
void RunOnDevice(B& b, std::vector<BufferBinding>& buffers, uint32_t groups = 1) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<uint32_t> words = b.Generate();
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    ASSERT_TRUE(validation.valid) << validation.messages << "\n" << SpirvTools::Disassemble(words);
    compute->Run(words, buffers, {groups, 1, 1});
}

TEST(ControlGenerators, BarrierIsDroppedWhereItMayDivergeUnlessTheHostAllowsIt) {
    enum class Place { TopLevel, InIf, AfterReturn, InCallee };
    struct Case {
        Place place;
        bool divergentAllowed;
        int expected;
    };
    // Without host support, a barrier survives only where all invocations are sure to arrive: at
    // the top level of the entry function, with no return before it. With support it stays in the
    // branch and after the return too.
    const Case cases[] = {
        {Place::TopLevel, false, 1}, {Place::InIf, false, 0}, {Place::AfterReturn, false, 0},
        {Place::InCallee, false, 0}, {Place::InIf, true, 1},  {Place::AfterReturn, true, 1},
    };
    for (const Case& c : cases) {
        B b(B::ComputeDefinitions(4));
        b.Host.SupportsBarrierInDivergentFlow = c.divergentAllowed;
        b.AddFunction();
        b.AddStorageBuffer(1);
        // The condition is read from a buffer, so its value is unknown while code is generated and
        // the branch has to be treated as one that can diverge.
        B::IAstNode* flag = b.LoadStorage(1, b.Const(0));
        switch (c.place) {
        case Place::TopLevel: b.Append(b.Main(), b.Op(I::Barrier, {})); break;
        case Place::InIf: {
            B::AstBlock* block = b.Append(b.Main(), b.Block(AstBlockType::If, flag));
            b.Append(block, b.Op(I::Barrier, {}));
            break;
        }
        case Place::AfterReturn: {
            // The barrier itself sits at the top level here, but an invocation that took the
            // branch has already returned and would not arrive at it.
            B::AstBlock* block = b.Append(b.Main(), b.Block(AstBlockType::If, flag));
            b.Append(block, b.Op(I::Return, {}));
            b.Append(b.Main(), b.Op(I::Barrier, {}));
            break;
        }
        case Place::InCallee:
            // The new function has index 1, which is also the first operand of the call below. Its
            // barrier is at the top level of its own body, yet the callee is still treated as
            // divergent.
            b.AddFunction();
            b.Append(b.Main(1), b.Op(I::Barrier, {}));
            b.Append(b.Main(), b.Op(I::Call, {b.Const(1)}));
            break;
        }
        std::string text = ValidModule(b);
        // The operands are execution scope, memory scope and semantics. Scope 2 is Workgroup; 264
        // is 0x108, workgroup memory (0x100) with acquire-release (0x8).
        EXPECT_EQ(Count(text, "OpControlBarrier %uint_2 %uint_2 %uint_264"), c.expected)
            << static_cast<int>(c.place) << " divergent " << c.divergentAllowed << "\n"
            << text;
    }
}

TEST(ControlGenerators, MemoryBarriersUseTheirScopes) {
    B b(B::ComputeDefinitions(4));
    b.AddFunction();
    b.Append(b.Main(), b.Op(I::MemoryBarrier, {}));
    b.Append(b.Main(), b.Op(I::GroupMemoryBarrier, {}));
    std::string text = ValidModule(b);
    // Scope 1 is Device and scope 2 is Workgroup. Both use the semantics 3400, which is 0xD48:
    // acquire-release (0x8) over uniform (0x40), workgroup (0x100), atomic counter (0x400) and
    // image memory (0x800).
    EXPECT_EQ(Count(text, "OpMemoryBarrier %uint_1 %uint_3400"), 1) << text;
    EXPECT_EQ(Count(text, "OpMemoryBarrier %uint_2 %uint_3400"), 1) << text;
}

// Definitions for a fragment stage with a value-initialized graphics state, enough for the
// operations that are legal in this stage alone.
ShaderDefinitions Fragment() {
    GpuGraphicsState state{};
    return ShaderDefinitions(ShaderStage::Fragment, state, false, 1, OutputTopology::PointList, 0, {}, 0xff, false,
                             false, true, 0, std::nullopt);
}

TEST(ControlGenerators, InterlockFollowsTheHostAndDiscardKills) {
    for (bool supported : {false, true}) {
        B b(Fragment());
        b.Host.SupportsFragmentShaderInterlock = supported;
        // The helper flag is set in both rounds, so host support is the one thing that varies.
        // Without it the begin and end operations must vanish and still leave a valid module.
        b.Info.UsedHelpers = UsedHelperFlags::FragmentShaderInterlock;
        b.AddFunction();
        // The load of FrontFacing further down needs this input declaration.
        b.AddIo(StorageKind::Input, IoVariable::FrontFacing);
        b.Append(b.Main(), b.Op(I::FSIBegin, {}));
        b.Append(b.Main(), b.Op(I::FSIEnd, {}));
        B::IAstNode* facing =
            b.Mem(I::Load, StorageKind::Input, {b.Const(static_cast<int32_t>(IoVariable::FrontFacing))});
        B::AstBlock* block = b.Append(b.Main(), b.Block(AstBlockType::If, facing));
        // The discard is placed in a branch because OpKill ends its block; the function still
        // needs a path that returns normally. It is expected once in both rounds, since it does
        // not depend on interlock support.
        b.Append(block, b.Op(I::Discard, {}));
        std::string text = ValidModule(b);
        EXPECT_EQ(Count(text, "OpBeginInvocationInterlockEXT"), supported ? 1 : 0) << text;
        EXPECT_EQ(Count(text, "OpEndInvocationInterlockEXT"), supported ? 1 : 0) << text;
        EXPECT_EQ(Count(text, "OpKill"), 1) << text;
    }
}

TEST(ControlGenerators, ValueFunctionsReturnValuesOnEveryPath) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.AddStorageBuffer(1);
    // Function 1 returns S32, so each of its returns has to carry a value of that type.
    b.AddFunction(AggregateType::S32);
    B::IAstNode* flag = b.LoadStorage(1, b.Const(0));
    B::AstBlock* block = b.Append(b.Main(1), b.Block(AstBlockType::If, flag));
    // The bits of 2.5f are 0x40200000, which is 1075838976 as an integer. Converting the value
    // instead would return 2.
    b.Append(block, b.Op(I::Return, {b.ConstF(2.5f)}));
    // A bare return in a value function still returns a value.
    b.Append(b.Main(1), b.Op(I::Return, {}));
    b.Append(b.Main(), b.StoreStorage(1, b.Const(1), b.Op(I::Call, {b.Const(1)})));
    std::string text = ValidModule(b);
    // The float constant's bits, read as the function's S32 return type.
    EXPECT_EQ(Count(text, "OpReturnValue %int_1075838976"), 1) << text;
    // The bare return falls back to the zero of the return type.
    EXPECT_EQ(Count(text, "OpReturnValue %int_0"), 1) << text;
    EXPECT_EQ(Count(text, "OpFunctionCall %int"), 1) << text;
}

TEST(ControlGenerators, LoopExitOutsideALoopFails) {
    for (I inst : {I::LoopBreak, I::LoopContinue}) {
        B b(B::ComputeDefinitions(1));
        b.AddFunction();
        // The exit sits directly in the function's main block, with no loop around it to supply a
        // branch target. Building the tree works; the error appears when code is generated.
        b.Append(b.Main(), b.Op(inst, {}));
        EXPECT_THROW(b.Generate(), Common::InvalidOperationException) << Common::ToString(inst);
    }
}

TEST(ControlGenerators, CallToUnknownFunctionOrWithNonOperandArgumentFails) {
    {
        B b(B::ComputeDefinitions(1));
        b.AddFunction();
        // Only function 0 exists, so looking up index 4 fails during generation.
        b.Append(b.Main(), b.Op(I::Call, {b.Const(4)}));
        EXPECT_THROW(b.Generate(), Common::KeyNotFoundException);
    }
    {
        B b(B::ComputeDefinitions(1));
        b.AddFunction();
        b.AddFunction(AggregateType::Void, {AggregateType::S32});
        // The argument count fits the callee, but the argument is an operation. A call accepts
        // plain operands, so a computed value has to be assigned to a local first.
        b.Append(b.Main(), b.Op(I::Call, {b.Const(1), b.Op(I::Add, {b.Const(1), b.Const(2)})}));
        EXPECT_THROW(b.Generate(), Common::InvalidCastException);
    }
}

TEST(ControlGenerators, OnlyRelativeShufflesNeedTheRelativeCapability) {
    for (I inst : {I::Shuffle, I::ShuffleXor, I::ShuffleUp, I::ShuffleDown}) {
        B b(B::ComputeDefinitions(8));
        b.AddFunction();
        b.AddStorageBuffer(1);
        // Twice: the capability is still declared once.
        b.Append(b.Main(), b.StoreStorage(1, b.Const(0), b.Op(inst, {b.ConstF(1.0f), b.Const(1)})));
        b.Append(b.Main(), b.StoreStorage(1, b.Const(1), b.Op(inst, {b.ConstF(2.0f), b.Const(2)})));
        // Up and down name their source by distance from the current lane, which SPIR-V puts under
        // a separate capability. The other two are covered by the ordinary shuffle capability.
        bool relative = inst == I::ShuffleUp || inst == I::ShuffleDown;
        std::string text = ValidModule(b);
        // The newline in the pattern ties the match to the end of the line, so a longer capability
        // name would not count.
        EXPECT_EQ(Count(text, "OpCapability GroupNonUniformShuffleRelative\n"), relative ? 1 : 0)
            << Common::ToString(inst);
    }
}

// Function 1 takes one in- and one out-argument: out = in * 3, returns in + 100.
TEST(ControlGenerators, CallWithOutArgumentOnTheDevice) {
    constexpr int32_t lanes = 8;
    B b(B::ComputeDefinitions(lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    // Arguments are numbered with the in-arguments first: Argument(0) is the input and Argument(1)
    // the output.
    b.AddFunction(AggregateType::S32, {AggregateType::S32}, {AggregateType::S32});
    b.Append(b.Main(1), b.Assign(b.Argument(1), b.Op(I::Multiply, {b.Argument(0), b.Const(3)})));
    b.Append(b.Main(1), b.Op(I::Return, {b.Op(I::Add, {b.Argument(0), b.Const(100)})}));

    B::IAstNode* id = b.GlobalIdX();
    B::AstOperand* in = b.Local(AggregateType::S32);
    B::AstOperand* out = b.Local(AggregateType::S32);
    B::AstOperand* result = b.Local(AggregateType::S32);
    // Subtracting 3 makes the inputs run from -3 to 4, so negative values and zero are covered.
    b.Append(b.Main(), b.Assign(in, b.Op(I::Subtract, {id, b.Const(3)})));
    // Built by hand because the node takes a count of 2 for a list of three: the function index
    // and the input lie within the count, and the out-argument lies beyond it.
    B::AstOperation* call = b.Arena.New<B::AstOperation>(I::Call, StorageKind::None, false,
                                                         std::vector<B::IAstNode*>{b.Const(1), in, out}, 2);
    b.Append(b.Main(), b.Assign(result, call));
    b.Append(b.Main(), b.StoreStorage(1, id, result));
    // The out-argument is read after the call has been assigned, so it holds what the callee
    // wrote. Words 0 to 7 hold the returned values and words 8 to 15 the out values.
    b.Append(b.Main(), b.StoreStorage(1, b.Op(I::Add, {id, b.Const(lanes)}), out));

    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<int32_t>(2 * lanes)),
    };
    RunOnDevice(b, buffers);
    // The helper cannot end this test. Without this check a skipped run would go on to compare the
    // untouched zeros in the buffer.
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<int32_t> values = buffers[0].As<int32_t>();
    for (int32_t lane = 0; lane < lanes; lane++) {
        // Lane 0 passes -3, so it gets 97 back and -9 through the out-argument.
        EXPECT_EQ(values[static_cast<size_t>(lane)], lane - 3 + 100) << lane;
        EXPECT_EQ(values[static_cast<size_t>(lane + lanes)], (lane - 3) * 3) << lane;
    }
}

// do { i++; if (i == 3) continue; if (i == id + 5) break;
//      j = 0; do { j++; if (j == 2) break; sum += 100; } while (j < 5);
//      sum += i; } while (i < 10);
TEST(ControlGenerators, LoopsWithBreakAndContinueOnTheDevice) {
    constexpr int32_t lanes = 8;
    B b(B::ComputeDefinitions(lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    B::IAstNode* id = b.GlobalIdX();
    B::AstOperand* i = b.Local(AggregateType::S32);
    B::AstOperand* j = b.Local(AggregateType::S32);
    B::AstOperand* sum = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(i, b.Const(0)));
    b.Append(b.Main(), b.Assign(sum, b.Const(0)));

    // The condition belongs to the block and is tested after the body, with i loaded again on each
    // pass.
    B::AstBlock* loop = b.Append(b.Main(), b.Block(AstBlockType::DoWhile, b.Op(I::CompareLess, {i, b.Const(10)})));
    b.Append(loop, b.Assign(i, b.Op(I::Add, {i, b.Const(1)})));
    B::AstBlock* skip = b.Append(loop, b.Block(AstBlockType::If, b.Op(I::CompareEqual, {i, b.Const(3)})));
    // Continue must go to the loop's condition and not past it. For i = 3 neither the inner loop
    // nor the final addition runs, so that pass adds nothing to the sum.
    b.Append(skip, b.Op(I::LoopContinue, {}));
    // The limit differs by lane, so the lanes leave the loop at different passes. Lanes 0 to 5
    // reach their limit of 5 to 10 and break; for lanes 6 and 7 it is 11 and 12, so the loop ends
    // by its condition instead.
    B::IAstNode* limit = b.Op(I::Add, {id, b.Const(5)});
    B::AstBlock* stop = b.Append(loop, b.Block(AstBlockType::If, b.Op(I::CompareEqual, {i, limit})));
    b.Append(stop, b.Op(I::LoopBreak, {}));
    b.Append(loop, b.Assign(j, b.Const(0)));
    B::AstBlock* inner = b.Append(loop, b.Block(AstBlockType::DoWhile, b.Op(I::CompareLess, {j, b.Const(5)})));
    b.Append(inner, b.Assign(j, b.Op(I::Add, {j, b.Const(1)})));
    B::AstBlock* innerStop = b.Append(inner, b.Block(AstBlockType::If, b.Op(I::CompareEqual, {j, b.Const(2)})));
    // This break must leave the inner loop alone. It fires at j = 2, after a single addition of
    // 100, so each outer pass that gets here adds exactly 100.
    b.Append(innerStop, b.Op(I::LoopBreak, {}));
    b.Append(inner, b.Assign(sum, b.Op(I::Add, {sum, b.Const(100)})));
    b.Append(loop, b.Assign(sum, b.Op(I::Add, {sum, i})));
    b.Append(b.Main(), b.StoreStorage(1, id, sum));
    // The final i is stored as well, because it shows at which pass a lane left the loop.
    b.Append(b.Main(), b.StoreStorage(1, b.Op(I::Add, {id, b.Const(lanes)}), i));

    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<int32_t>(2 * lanes)),
    };
    RunOnDevice(b, buffers);
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<int32_t> values = buffers[0].As<int32_t>();
    for (int32_t lane = 0; lane < lanes; lane++) {
        int32_t ri = 0, rsum = 0;
        // The reference repeats the same control flow on the CPU; continue in a C++ do-while also
        // goes to the condition. Lane 0 counts the passes i = 1, 2 and 4, giving 300 + 7 = 307,
        // and leaves with i = 5.
        do {
            ri++;
            if (ri == 3) continue;
            if (ri == lane + 5) break;
            int32_t rj = 0;
            do {
                rj++;
                if (rj == 2) break;
                rsum += 100;
            } while (rj < 5);
            rsum += ri;
        } while (ri < 10);
        EXPECT_EQ(values[static_cast<size_t>(lane)], rsum) << "sum, lane " << lane;
        EXPECT_EQ(values[static_cast<size_t>(lane + lanes)], ri) << "i, lane " << lane;
    }
}

// Words per invocation: lane id, ballot words 0 and 1, all, any, all-equal, shuffle, xor, up, down.
TEST(ControlGenerators, BallotVoteAndShuffleOnTheDevice) {
    // The device is needed this early because the program itself is built from the subgroup size.
    FERROW_REQUIRE_VULKAN(compute);
    const uint32_t subgroup = compute->SubgroupSize();
    // The exclusive-or with 3 pairs lanes within groups of four, so a smaller subgroup would name
    // lanes that do not exist.
    ASSERT_GE(subgroup, 4u);
    ASSERT_LE(subgroup, 32u) << "the reference reads one ballot word";
    // Four whole subgroups, one for each input pattern set up below.
    const int32_t lanes = static_cast<int32_t>(subgroup * 4);
    constexpr int32_t fields = 10;

    B b(B::ComputeDefinitions(lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    b.AddStorageBuffer(2);
    b.AddIo(StorageKind::Input, IoVariable::SubgroupLaneId);
    B::IAstNode* id = b.GlobalIdX();
    B::IAstNode* lane = b.Mem(I::Load, StorageKind::Input, {b.Const(static_cast<int32_t>(IoVariable::SubgroupLaneId))});
    B::IAstNode* bits = b.LoadStorage(1, id);
    // Yields the masked bit itself, for example 8 or 0, so the ballot and votes must accept any
    // non-zero integer as true.
    auto bit = [&](int32_t mask) { return b.Op(I::BitwiseAnd, {bits, b.Const(mask)}); };
    // Differs for each invocation, so a shuffled result tells which lane it came from.
    B::IAstNode* value = b.Op(I::Multiply | I::FP32, {b.Op(I::ConvertS32ToFP32, {id}), b.ConstF(1.5f)});
    B::AstOperation* ballot0 = b.Op(I::Ballot, {bit(1)});
    B::AstOperation* ballot1 = b.Op(I::Ballot, {bit(1)});
    // Selects the second word of the ballot mask. With at most 32 lanes nothing can be set there,
    // so it is expected to be 0.
    ballot1->SetIndex(1);
    // The subgroup size is a power of two, so the mask acts as a modulo and keeps the source in
    // range. The odd factor gives each lane a different source: with 8 lanes, lane 0 reads 3, lane
    // 1 reads 0 and lane 2 reads 5.
    B::IAstNode* source = b.Op(I::BitwiseAnd, {b.Op(I::Add, {b.Op(I::Multiply, {lane, b.Const(5)}), b.Const(3)}),
                                               b.Const(static_cast<int32_t>(subgroup) - 1)});
    std::vector<B::IAstNode*> results = {
        lane,
        ballot0,
        ballot1,
        b.Op(I::VoteAll, {bit(2)}),
        b.Op(I::VoteAny, {bit(4)}),
        b.Op(I::VoteAllEqual, {bit(8)}),
        b.Op(I::Shuffle, {value, source}),
        b.Op(I::ShuffleXor, {value, b.Const(3)}),
        b.Op(I::ShuffleUp, {value, b.Const(2)}),
        b.Op(I::ShuffleDown, {value, b.Const(1)}),
    };
    // The position in the results list is the field number, so the list order must match the
    // indices checked at the end. Invocation 2 writes field 3 to word 23.
    for (int32_t f = 0; f < fields; f++) {
        B::IAstNode* at = b.Op(I::Add, {b.Op(I::Multiply, {id, b.Const(fields)}), b.Const(f)});
        b.Append(b.Main(), b.StoreStorage(2, at, results[static_cast<size_t>(f)]));
    }

    // Subgroup 0: all bits set; 1: none; 2 and 3: mixed.
    std::vector<uint32_t> input(static_cast<size_t>(lanes));
    for (int32_t g = 0; g < lanes; g++) {
        uint32_t group = static_cast<uint32_t>(g) / subgroup;
        // Uniform groups give both votes a clear outcome in each direction. In the mixed groups
        // the bits vary by lane: with 8 lanes, invocation 16 gets 0 and invocation 17 gets 7.
        input[static_cast<size_t>(g)] = group == 0 ? 15u : group == 1 ? 0u : static_cast<uint32_t>(g * 7 % 16);
    }
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, input),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer,
                          std::vector<uint32_t>(static_cast<size_t>(lanes * fields))),
    };
    RunOnDevice(b, buffers);
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<uint32_t> out = buffers[1].As<uint32_t>();
    // The same bytes are read twice: ballots and votes are integers, while the shuffled values are
    // floats.
    std::vector<float> outF = buffers[1].As<float>();

    for (int32_t g = 0; g < lanes; g++) {
        const uint32_t* w = &out[static_cast<size_t>(g * fields)];
        const float* wf = &outF[static_cast<size_t>(g * fields)];
        uint32_t l = static_cast<uint32_t>(g) % subgroup;
        int32_t base = g - static_cast<int32_t>(l);
        // Fatal because the references below find lane k at base + k, which holds only when a
        // subgroup covers consecutive invocations.
        ASSERT_EQ(w[0], l) << "subgroups are runs of consecutive invocations";
        uint32_t ballot = 0;
        bool all = true, any = false, allEqual = true;
        for (uint32_t k = 0; k < subgroup; k++) {
            uint32_t v = input[static_cast<size_t>(base) + k];
            // Lane k contributes bit k of the mask.
            ballot |= (v & 1u) << k;
            all = all && (v & 2u) != 0;
            any = any || (v & 4u) != 0;
            // Compared as booleans against the first lane of the subgroup; all are equal exactly
            // when none differs from that one.
            allEqual = allEqual && ((v & 8u) != 0) == ((input[static_cast<size_t>(base)] & 8u) != 0);
        }
        auto valueOf = [&](uint32_t k) { return static_cast<float>(base + static_cast<int32_t>(k)) * 1.5f; };
        EXPECT_EQ(w[1], ballot) << g;
        EXPECT_EQ(w[2], 0u) << g;
        EXPECT_EQ(w[3], all ? ~0u : 0u) << g;
        EXPECT_EQ(w[4], any ? ~0u : 0u) << g;
        EXPECT_EQ(w[5], allEqual ? ~0u : 0u) << g;
        EXPECT_EQ(wf[6], valueOf((l * 5 + 3) & (subgroup - 1))) << g;
        EXPECT_EQ(wf[7], valueOf(l ^ 3u)) << g;
        // Shuffle-up by 2 reads from lane l - 2. The first two lanes have no such source and their
        // result is undefined, so it is not checked.
        if (l >= 2) {
            EXPECT_EQ(wf[8], valueOf(l - 2)) << g;
        }
        // Shuffle-down by 1 reads from the next lane, which the last lane does not have.
        if (l + 1 < subgroup) {
            EXPECT_EQ(wf[9], valueOf(l + 1)) << g;
        }
    }
}

// The lane id is declared only for programs that say they swizzle.
TEST(ControlGenerators, SwizzleAddWithoutItsHelperFlagHasNoLaneId) {
    B b(B::ComputeDefinitions(4));
    b.AddFunction();
    b.AddStorageBuffer(1);
    // UsedHelpers is left unset on purpose: the swizzle needs the lane id to choose its signs, and
    // looking it up must fail when it was not declared.
    b.Append(b.Main(),
             b.StoreStorage(1, b.Const(0), b.Op(I::SwizzleAdd, {b.ConstF(1.0f), b.ConstF(2.0f), b.Const(0)})));
    EXPECT_THROW(b.Generate(), Common::KeyNotFoundException);
}

// Each lane of a quad picks by its two mask bits one of x + y, -x + y, x - y and y.
TEST(ControlGenerators, SwizzleAddTableOnTheDevice) {
    constexpr int32_t lanes = 16;
    // Two bits per quad lane, lane 0 lowest. The first mask gives lanes 0 to 3 the selectors 0 to
    // 3, the second reverses them, the next two give all lanes 2 and then 1, and the last gives
    // all lanes 0.
    const int32_t masks[] = {0b11100100, 0b00011011, 0b10101010, 0b01010101, 0};
    constexpr int32_t maskCount = 5;
    B b(B::ComputeDefinitions(lanes));
    b.Info.UsedHelpers = UsedHelperFlags::SwizzleAdd;
    b.AddFunction();
    b.AddStorageBuffer(1);
    B::IAstNode* id = b.GlobalIdX();
    // Both inputs are small multiples of a quarter, which floats represent exactly along with
    // their sums, so the results can be compared for equality.
    B::IAstNode* x = b.Op(I::Add | I::FP32, {b.Op(I::ConvertS32ToFP32, {id}), b.ConstF(0.5f)});
    B::IAstNode* y =
        b.Op(I::Multiply | I::FP32, {b.Op(I::ConvertS32ToFP32, {b.Op(I::Multiply, {id, id})}), b.ConstF(0.25f)});
    for (int32_t k = 0; k < maskCount; k++) {
        // Each mask writes its own run of 16 words: invocation 3 under mask 2 writes word 35.
        B::IAstNode* at = b.Op(I::Add, {id, b.Const(k * lanes)});
        b.Append(b.Main(), b.StoreStorage(1, at, b.Op(I::SwizzleAdd, {x, y, b.Const(masks[k])})));
    }
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<float>(lanes * maskCount)),
    };
    RunOnDevice(b, buffers);
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<float> out = buffers[0].As<float>();
    for (int32_t k = 0; k < maskCount; k++) {
        for (int32_t g = 0; g < lanes; g++) {
            float xv = static_cast<float>(g) + 0.5f, yv = static_cast<float>(g * g) * 0.25f;
            // The lane's place in its quad picks the bits. Under mask 0, invocation 6 is quad lane
            // 2, so the shift is 4 and the selector 2: x - y = 6.5 - 9 = -2.5.
            int32_t selector = (masks[k] >> ((g & 3) * 2)) & 3;
            const float expected[] = {xv + yv, -xv + yv, xv - yv, yv};
            EXPECT_EQ(out[static_cast<size_t>(k * lanes + g)], expected[selector])
                << "mask " << masks[k] << " lane " << g;
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
