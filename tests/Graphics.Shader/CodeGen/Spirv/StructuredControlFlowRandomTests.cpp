// Random nests of if, else, do-while, break, continue and return: each module passes spirv-val
// and computes on the device what a plain interpreter of the same tree computes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "StructuredProgramBuilder.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using Inst = IntermediateRepresentation::Instruction;
using StructuredIr::AstBlockType;
using Translation::AggregateType;

// Serves as workgroup width, buffer length and number of interpreter runs, so a single 1 x 1 x 1
// dispatch fills each element once.
constexpr uint32_t Invocations = 8;

// The tree both sides run. Statements update one accumulator in an order-sensitive way.
struct Node {
    // The values index the counts in CountKinds, so a new kind also needs a larger vector in the
    // test, which now has 6 entries.
    enum class Kind { Step, If, Loop, Break, Continue, Return };
    explicit Node(Kind kind, int32_t k = 0) : kind(kind), k(k) {}

    Kind kind;
    // For a Step it is the number added, for an If the limit compared with acc & 7, and for a Loop
    // the maximum number of passes. The other kinds ignore it.
    int32_t k;
    std::vector<Node> body;
    std::vector<Node> elseBody;
    // Kept apart from elseBody because an else branch may be empty and must still be emitted as a
    // block.
    bool hasElse = false;
};

class TreeMaker {
public:
    explicit TreeMaker(uint32_t seed) : random_(seed) {}

    // Recursion ends at depth 3, where only steps are chosen. inLoop is handed on through an if,
    // so a break or continue nested there still belongs to the enclosing loop. A list may be
    // empty.
    std::vector<Node> List(int depth, bool inLoop) {
        std::vector<Node> list;
        int count = Pick(0, 3);
        for (int i = 0; i < count; i++) {
            int choice = depth < 3 ? Pick(0, 5) : 0;
            if (choice <= 2) {
                list.push_back(Node(Node::Kind::Step, Pick(0, 9)));
            } else if (choice == 3) {
                // acc & 7 lies in 0 to 7, so a limit of 0 never takes the branch and a limit of 8
                // always does.
                Node node{Node::Kind::If, Pick(0, 8)};
                node.body = List(depth + 1, inLoop);
                node.hasElse = Pick(0, 1) == 1;
                if (node.hasElse) node.elseBody = List(depth + 1, inLoop);
                list.push_back(std::move(node));
            } else {
                Node node{Node::Kind::Loop, Pick(1, 3)};
                node.body = List(depth + 1, true);
                list.push_back(std::move(node));
            }
        }
        // A terminator can only end a block.
        int end = Pick(0, 9);
        if (inLoop && end == 0) list.push_back(Node(Node::Kind::Break));
        if (inLoop && end == 1) list.push_back(Node(Node::Kind::Continue));
        // No return is made at depth 0, because the test appends a final store to the main block
        // and nothing may follow a terminator. As end has one value, a list gets at most one
        // terminator.
        if (end == 2 && depth > 0) list.push_back(Node(Node::Kind::Return));
        return list;
    }

private:
    // The engine's sequence is fixed by the standard but the distribution's results are not, so a
    // seed may give another tree with another standard library.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::mt19937 random_;
};

enum class Flow { Normal, Break, Continue, Return };

// Order matters: from 1, adding 2 and then 5 gives 5 and 20, while 5 and then 2 gives 8 and 26.
// Unsigned arithmetic wraps, like 32-bit integers on the device.
uint32_t Step(uint32_t acc, int32_t k) { return acc * 3u + static_cast<uint32_t>(k); }

// Updates acc in place and returns how the list ended, so an outer list knows whether to stop.
// Statements after a break, continue or return are not run.
Flow Interpret(const std::vector<Node>& list, uint32_t& acc) {
    for (const Node& node : list) {
        Flow flow = Flow::Normal;
        switch (node.kind) {
        case Node::Kind::Step: acc = Step(acc, node.k); break;
        case Node::Kind::If:
            if (static_cast<int32_t>(acc & 7u) < node.k) {
                flow = Interpret(node.body, acc);
            } else if (node.hasElse) {
                flow = Interpret(node.elseBody, acc);
            }
            break;
        case Node::Kind::Loop: {
            int32_t counter = 0;
            do {
                // Counting before the body means a continue cannot skip it; the emitted loop does
                // the same.
                counter++;
                // Continue needs no case of its own: like Normal, it goes on to the loop
                // condition. Break and Continue end here, and only Return is passed outward.
                Flow inner = Interpret(node.body, acc);
                if (inner == Flow::Break) break;
                if (inner == Flow::Return) return Flow::Return;
            } while (counter < node.k);
            break;
        }
        case Node::Kind::Break: return Flow::Break;
        case Node::Kind::Continue: return Flow::Continue;
        case Node::Kind::Return: return Flow::Return;
        }
        if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
}

// Turns the tree into structured blocks with the semantics of Interpret, so a change to one must
// be made in the other.
struct Emitter {
    B& b;
    B::AstOperand* id;
    B::AstOperand* acc;

    void Emit(B::AstBlock* block, const std::vector<Node>& list) {
        for (const Node& node : list) {
            switch (node.kind) {
            case Node::Kind::Step: {
                B::AstOperation* product = b.Op(Inst::Multiply, {acc, b.Const(3)});
                b.Append(block, b.Assign(acc, b.Op(Inst::Add, {product, b.Const(node.k)})));
                break;
            }
            case Node::Kind::If: {
                B::AstOperation* low = b.Op(Inst::BitwiseAnd, {acc, b.Const(7)});
                B::AstBlock* ifBlock =
                    b.Append(block, b.Block(AstBlockType::If, b.Op(Inst::CompareLess, {low, b.Const(node.k)})));
                Emit(ifBlock, node.body);
                // The else block is a sibling placed right after its if block, not a child of it.
                if (node.hasElse) Emit(b.Append(block, b.Block(AstBlockType::Else)), node.elseBody);
                break;
            }
            case Node::Kind::Loop: {
                B::AstOperand* counter = b.Local(AggregateType::S32);
                // The reset sits in the enclosing block, so an inner loop starts from 0 again on
                // each pass of the outer one.
                b.Append(block, b.Assign(counter, b.Const(0)));
                // The condition is tested after the body: with k = 2 the counter reaches 1, goes
                // round again, reaches 2 and stops.
                B::AstBlock* loop = b.Append(
                    block, b.Block(AstBlockType::DoWhile, b.Op(Inst::CompareLess, {counter, b.Const(node.k)})));
                b.Append(loop, b.Assign(counter, b.Op(Inst::Add, {counter, b.Const(1)})));
                Emit(loop, node.body);
                break;
            }
            case Node::Kind::Break: b.Append(block, b.Op(Inst::LoopBreak, {})); break;
            case Node::Kind::Continue: b.Append(block, b.Op(Inst::LoopContinue, {})); break;
            case Node::Kind::Return:
                // A return skips the final store in the main block, so the result has to be
                // written here first.
                b.Append(block, b.StoreStorage(1, id, acc));
                b.Append(block, b.Op(Inst::Return, {}));
                break;
            }
        }
    }
};

// Counts nodes in the tree, whether or not any invocation reaches them.
void CountKinds(const std::vector<Node>& list, std::vector<int>& counts) {
    for (const Node& node : list) {
        counts[static_cast<size_t>(node.kind)]++;
        CountKinds(node.body, counts);
        CountKinds(node.elseBody, counts);
    }
}

TEST(StructuredControlFlowRandom, ModulesAreValidAndMatchTheInterpreter) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<int> kinds(6);
    for (uint32_t seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<Node> tree = TreeMaker(seed).List(0, false);
        CountKinds(tree, kinds);

        B b(B::ComputeDefinitions(Invocations));
        b.AddFunction();
        b.AddStorageBuffer(1);
        Emitter emitter{b, b.Local(AggregateType::S32), b.Local(AggregateType::S32)};
        b.Append(b.Main(), b.Assign(emitter.id, b.GlobalIdX()));
        // Each invocation starts from its own id, so one module is tried with eight different
        // inputs. The interpreter starts from the same value.
        b.Append(b.Main(), b.Assign(emitter.acc, emitter.id));
        emitter.Emit(b.Main(), tree);
        // Covers the paths that run to the end without a return.
        b.Append(b.Main(), b.StoreStorage(1, emitter.id, emitter.acc));

        std::vector<uint32_t> words = b.Generate();
        SpirvTools::Validation validation = SpirvTools::Validate(words);
        // An ASSERT, so an invalid module never reaches the device.
        ASSERT_TRUE(validation.valid) << validation.messages << SpirvTools::Disassemble(words);

        // The fill value makes an invocation that stores nothing stand out from a computed result.
        std::vector<BufferBinding> buffers{
            BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(Invocations, 0xDEADBEEF))};
        compute->Run(words, buffers, {1, 1, 1});
        std::vector<uint32_t> out = buffers[0].As<uint32_t>();
        for (uint32_t i = 0; i < Invocations; i++) {
            uint32_t acc = i;
            // The returned flow can be ignored, since acc holds the final value whether the tree
            // returned early or ran to its end.
            Interpret(tree, acc);
            EXPECT_EQ(out[i], acc) << "invocation " << i;
        }
    }
    // The seeds cover every kind of node several times.
    for (size_t kind = 0; kind < kinds.size(); kind++) EXPECT_GE(kinds[kind], 3) << "kind " << kind;
}

} // namespace
} // namespace Ferrow::Tests
