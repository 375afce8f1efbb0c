// Structured control flow from if, else and do-while blocks: every module passes spirv-val, and
// the blocks come out in the order and with the branches the structured program implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "StructuredProgramBuilder.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using Translation::AggregateType;
using Inst = IntermediateRepresentation::Instruction;
using StructuredIr::AstBlockType;

// The instructions of the module's function bodies, one per entry, with the ids as printed.
std::vector<std::string> Body(const std::string& text) {
    // Collects from the first OpFunction to the end of the text. The flag is never cleared,
    // because function bodies are the last section of a SPIR-V module, so the result runs through
    // all functions in order.
    std::vector<std::string> lines;
    // Group 1 is the optional result id with its equals sign, group 2 the instruction. Leading
    // blanks stay outside both, so "     %5 = OpLabel" becomes "%5 = OpLabel" and callers can test
    // prefixes at position 0. Lines of another shape, such as comments, are skipped.
    std::regex line(R"(^\s*(%\w+ = )?(Op\w+.*)$)");
    bool inFunction = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        std::string current = text.substr(start, end - start);
        start = end + 1;
        std::smatch match;
        if (!std::regex_match(current, match, line)) continue;
        if (match[2].str().rfind("OpFunction ", 0) == 0) inFunction = true;
        if (inFunction) lines.push_back(match[1].str() + match[2].str());
    }
    return lines;
}

// The label ids of the body, in the order they are placed.
std::vector<std::string> Labels(const std::vector<std::string>& body) {
    std::vector<std::string> labels;
    for (const std::string& line : body) {
        // Cuts at the first blank, so "%5 = OpLabel" gives "%5". Labels of all functions land in
        // one list, so fixed positions suit modules with a single function.
        if (line.find("= OpLabel") != std::string::npos) labels.push_back(line.substr(0, line.find(' ')));
    }
    return labels;
}

// The line after the label, up to the next terminator, ends with this instruction.
std::string Terminator(const std::vector<std::string>& body, const std::string& label) {
    bool inBlock = false;
    for (const std::string& line : body) {
        // Matching the text after the id as well keeps "%1" from matching the label "%12".
        if (line.rfind(label + " = OpLabel", 0) == 0) {
            inBlock = true;
            continue;
        }
        if (!inBlock) continue;
        // These are prefixes: OpBranch also covers OpBranchConditional, and OpReturn covers
        // OpReturnValue. Merge instructions are passed over, so they have to be looked for
        // separately. An unknown label gives an empty string.
        if (line.rfind("OpBranch", 0) == 0 || line.rfind("OpReturn", 0) == 0 || line.rfind("OpKill", 0) == 0 ||
            line.rfind("OpUnreachable", 0) == 0) {
            return line;
        }
    }
    return "";
}

// The common start of the tests: a compute program with storage buffer 1 and a local id that holds
// the x of the global invocation id. Less and Store build nodes without placing them, so a test
// must append a store, or hang a condition on a block, for it to count.
struct Program {
    B b{B::ComputeDefinitions(4)};
    B::AstOperand* id = nullptr;

    // The function must exist before b.Main() can be appended to. The assignment comes first, so
    // id is set before any condition or store of a test reads it.
    Program() {
        b.AddFunction();
        b.AddStorageBuffer(1);
        id = b.Local(AggregateType::S32);
        b.Append(b.Main(), b.Assign(id, b.GlobalIdX()));
    }

    B::AstOperation* Less(B::IAstNode* a, int32_t value) { return b.Op(Inst::CompareLess, {a, b.Const(value)}); }
    B::AstOperation* Store(int32_t value) { return b.StoreStorage(1, id, b.Const(value)); }
};

TEST(SpirvGeneratorControlFlow, IfElseBranchesToTheElseLabelAndMergesAfterIt) {
    Program p;
    B::AstBlock* ifBlock = p.b.Append(p.b.Main(), p.b.Block(AstBlockType::If, p.Less(p.id, 2)));
    p.b.Append(ifBlock, p.Store(1));
    // The else block is a sibling placed directly after the if block in the main block, not a
    // child of it.
    B::AstBlock* elseBlock = p.b.Append(p.b.Main(), p.b.Block(AstBlockType::Else));
    p.b.Append(elseBlock, p.Store(2));
    // A statement after both branches gives the merge block something to hold.
    p.b.Append(p.b.Main(), p.Store(3));

    std::vector<std::string> body = Body(ValidModule(p.b));
    std::vector<std::string> labels = Labels(body);
    ASSERT_EQ(labels.size(), 4u); // entry, then, else, merge
    const std::string& thenLabel = labels[1];
    const std::string& elseLabel = labels[2];
    const std::string& mergeLabel = labels[3];
    EXPECT_EQ(Terminator(body, labels[0]).rfind("OpBranchConditional", 0), 0u);
    // Finding the two labels side by side also fixes their order: the true target comes first,
    // then the false one.
    EXPECT_NE(Terminator(body, labels[0]).find(" " + thenLabel + " " + elseLabel), std::string::npos);
    EXPECT_EQ(Terminator(body, thenLabel), "OpBranch " + mergeLabel);
    EXPECT_EQ(Terminator(body, elseLabel), "OpBranch " + mergeLabel);
    // OpSelectionMerge stands before the branch and is no terminator, so the whole body is
    // searched for it.
    bool mergeDeclared = false;
    for (const std::string& line : body) mergeDeclared |= line == "OpSelectionMerge " + mergeLabel + " None";
    EXPECT_TRUE(mergeDeclared);
}

// With no else, the false edge of an if goes straight to its merge block. The inner merge block is
// where the rest of the outer if continues, and it then branches on to the outer merge.
TEST(SpirvGeneratorControlFlow, NestedIfsContinueInFreshBlocksOfTheirParents) {
    Program p;
    B::AstBlock* outer = p.b.Append(p.b.Main(), p.b.Block(AstBlockType::If, p.Less(p.id, 3)));
    B::AstBlock* inner = p.b.Append(outer, p.b.Block(AstBlockType::If, p.Less(p.id, 1)));
    p.b.Append(inner, p.Store(1));
    p.b.Append(outer, p.Store(2));
    p.b.Append(p.b.Main(), p.Store(3));

    std::vector<std::string> body = Body(ValidModule(p.b));
    // entry, outer, inner, outer again (inner merge), main again (outer merge)
    std::vector<std::string> labels = Labels(body);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(Terminator(body, labels[2]), "OpBranch " + labels[3]);
    EXPECT_EQ(Terminator(body, labels[3]), "OpBranch " + labels[4]);
    EXPECT_NE(Terminator(body, labels[1]).find(" " + labels[2] + " " + labels[3]), std::string::npos);
}

// Read as a program, i is raised before the checks, so the store is reached for 1 to 4, is skipped
// at 5, is reached for 6 and 7, and the loop is left at 8, before the condition i < 10 can fail.
// The test checks the branches and does not run the loop.
TEST(SpirvGeneratorControlFlow, DoWhileWithBreakAndContinue) {
    Program p;
    B::AstOperand* i = p.b.Local(AggregateType::S32);
    p.b.Append(p.b.Main(), p.b.Assign(i, p.b.Const(0)));
    B::AstBlock* loop = p.b.Append(p.b.Main(), p.b.Block(AstBlockType::DoWhile, p.Less(i, 10)));
    p.b.Append(loop, p.b.Assign(i, p.b.Op(Inst::Add, {i, p.b.Const(1)})));
    B::AstBlock* skip = p.b.Append(loop, p.b.Block(AstBlockType::If, p.b.Op(Inst::CompareEqual, {i, p.b.Const(5)})));
    p.b.Append(skip, p.b.Op(Inst::LoopContinue, {}));
    B::AstBlock* leave = p.b.Append(loop, p.b.Block(AstBlockType::If, p.b.Op(Inst::CompareEqual, {i, p.b.Const(8)})));
    p.b.Append(leave, p.b.Op(Inst::LoopBreak, {}));
    p.b.Append(loop, p.b.StoreStorage(1, i, i));

    std::string text = ValidModule(p.b);
    std::vector<std::string> body = Body(text);
    // The header holds the loop merge and branches to the body; the continue block branches
    // back to the header or out to the merge.
    std::regex loopMerge(R"(OpLoopMerge (%\w+) (%\w+) None)");
    // The ids come from OpLoopMerge because the ifs inside the loop add labels of their own. The
    // match holds iterators into text, so text must be a named string that outlives it.
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, loopMerge)) << text;
    std::string merge = match[1];
    std::string continueLabel = match[2];
    std::string back = Terminator(body, continueLabel);
    EXPECT_EQ(back.rfind("OpBranchConditional", 0), 0u) << back;
    EXPECT_NE(back.find(" " + merge), std::string::npos);
    // The comparison is on whole lines, so conditional branches are not counted.
    EXPECT_EQ(std::count(body.begin(), body.end(), "OpBranch " + continueLabel), 2); // continue and loop end
}

// A SPIR-V block ends at its first terminator, so a further branch after the break or continue
// would make the module invalid. Validation inside ValidModule is therefore the whole check, and
// the returned text is dropped.
TEST(SpirvGeneratorControlFlow, LoopBodiesEndingInATerminatorGetNoSecondBranch) {
    for (Inst last : {Inst::LoopBreak, Inst::LoopContinue}) {
        Program p;
        B::AstBlock* loop = p.b.Append(p.b.Main(), p.b.Block(AstBlockType::DoWhile, p.Less(p.id, 2)));
        p.b.Append(loop, p.Store(1));
        p.b.Append(loop, p.b.Op(last, {}));
        SCOPED_TRACE(Common::ToString(last));
        ValidModule(p.b);
    }
}

// With nothing in the loop each block has a single role, so all labels can be checked by position.
// The condition is tested in the continue block, after the body, as a do-while requires.
TEST(SpirvGeneratorControlFlow, EmptyDoWhileHasHeaderBodyContinueAndMergeInOrder) {
    Program p;
    p.b.Append(p.b.Main(), p.b.Block(AstBlockType::DoWhile, p.Less(p.id, 0)));

    std::string text = ValidModule(p.b);
    std::vector<std::string> body = Body(text);
    std::vector<std::string> labels = Labels(body);
    ASSERT_EQ(labels.size(), 5u); // entry, header, body, continue, merge
    EXPECT_EQ(Terminator(body, labels[0]), "OpBranch " + labels[1]);
    EXPECT_EQ(Terminator(body, labels[1]), "OpBranch " + labels[2]);
    EXPECT_EQ(Terminator(body, labels[2]), "OpBranch " + labels[3]);
    std::string back = Terminator(body, labels[3]);
    // The header is the true target, so the loop repeats while the condition holds and goes on to
    // the merge block otherwise.
    EXPECT_NE(back.find(" " + labels[1] + " " + labels[4]), std::string::npos) << back;
    EXPECT_NE(text.find("OpLoopMerge " + labels[4] + " " + labels[3] + " None"), std::string::npos);
}

TEST(SpirvGeneratorControlFlow, ReturnsInsideBranchesAndValueFunctionsWithoutFinalReturn) {
    Program p;
    // fun1(in a, out b): b = a + 1; returns a value without saying so.
    B::StructuredFunction* callee = p.b.AddFunction(AggregateType::S32, {AggregateType::S32}, {AggregateType::S32});
    (void)callee;
    // Arguments are numbered through the inputs first and then the outputs, so 0 is the input and
    // 1 the output.
    B::AstOperation* sum = p.b.Op(Inst::Add, {p.b.Argument(0), p.b.Const(1)});
    p.b.Append(p.b.Main(1), p.b.Assign(p.b.Argument(1), sum));

    B::AstOperand* in = p.b.Local(AggregateType::S32);
    B::AstOperand* out = p.b.Local(AggregateType::S32);
    B::AstOperand* result = p.b.Local(AggregateType::S32);
    p.b.Append(p.b.Main(), p.b.Assign(in, p.id));
    // The operands are the function's index, then the input, then the local that receives the
    // output. The later store reads out, so it depends on the callee's write.
    p.b.Append(p.b.Main(), p.b.Assign(result, p.b.Op(Inst::Call, {p.b.Const(1), in, out})));
    B::AstBlock* early = p.b.Append(p.b.Main(), p.b.Block(AstBlockType::If, p.Less(p.id, 1)));
    // The return ends the block of the if, while the store after it still needs a block of its own
    // to run in.
    p.b.Append(early, p.b.Op(Inst::Return, {}));
    p.b.Append(p.b.Main(), p.b.StoreStorage(1, p.id, out));

    std::string text = ValidModule(p.b);
    std::vector<std::string> body = Body(text);
    // The entry ends in one return after the store; the callee ends in a value return.
    EXPECT_EQ(std::count(body.begin(), body.end(), "OpReturn"), 2);
    // The count above compares whole lines, so it finds the bare returns: the early one and the
    // final one of the entry. A value return carries an operand and needs the prefix test. The
    // program never states it, so the generator has to supply it.
    EXPECT_EQ(std::count_if(body.begin(), body.end(),
                            [](const std::string& line) { return line.rfind("OpReturnValue", 0) == 0; }),
              1);
}

} // namespace
} // namespace Ferrow::Tests
