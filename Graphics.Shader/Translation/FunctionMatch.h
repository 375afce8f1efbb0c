#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/Block.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/Decoders/InstOp.h"

namespace Ferrow::Graphics::Shader::Translation {

// What a node of a data-flow tree stands for: an instruction, or the start of a block that
// several blocks lead to. (At namespace scope so that its name table is found.)
#define FERROW_TREE_NODE_TYPE_MEMBERS(X) \
    X(Inst, 0)                           \
    X(Label, 1)
FERROW_ENUM(FunctionMatchTreeNodeType, uint8_t, FERROW_TREE_NODE_TYPE_MEMBERS)
#undef FERROW_TREE_NODE_TYPE_MEMBERS

// Recognises the console's fragment-shader-interlock helper functions by the shape of their
// data flow and marks them, so that emission turns the calls into interlock operations and
// leaves the helpers out.
class FunctionMatch {
public:
    using TreeNodeType = FunctionMatchTreeNodeType;

    struct TreeNode;

    // A read of a result of Node; without a node, -1 for RZ and PT and -(r + 2) for a register
    // or predicate r that the function reads before writing it.
    struct TreeNodeUse {
        TreeNode* Node = nullptr;
        int32_t Index = 0;
        bool Inverted = false;
    };

    struct TreeNode {
        Decoders::InstOp Op{};
        TreeNodeType Type = TreeNodeType::Inst;
        uint8_t Order = 0;
        std::vector<TreeNodeUse> Uses;

        // The predicate-destination field of the forms that have Pd.
        int32_t GetPd() const { return Decoders::InstLayout(Op.OpCode).Pd(); }
    };

    // The data-flow tree of one function: the nodes it owns and its roots in instruction order.
    struct Tree {
        std::vector<std::unique_ptr<TreeNode>> Nodes;
        std::vector<TreeNode*> Roots;
    };

    class IPatternTreeNode;

    // As a tree use, except that an index of -(k + 2) without a node names argument slot k.
    struct PatternTreeNodeUse {
        const IPatternTreeNode* Node = nullptr;
        int32_t Index = 0;
        bool Inverted = false;
    };

    class IPatternTreeNode {
    public:
        virtual ~IPatternTreeNode() = default;
        virtual const std::vector<PatternTreeNodeUse>& Uses() const = 0;
        virtual TreeNodeType Type() const = 0;
        virtual uint8_t Order() const = 0;
        virtual bool IsImm() const = 0;
        virtual bool Matches(const Decoders::InstOp& op) const = 0;
    };

    // A pattern node that tests the instruction word through the view T.
    template <class T>
    class PatternTreeNode final : public IPatternTreeNode {
    public:
        PatternTreeNode(Decoders::InstName name, std::function<bool(const T&)> match,
                        TreeNodeType type = TreeNodeType::Inst, uint8_t order = 0, bool isImm = false)
            : Name(name), match_(std::move(match)), type_(type), order_(order), isImm_(isImm) {}

        const Decoders::InstName Name;

        const std::vector<PatternTreeNodeUse>& Uses() const override { return uses_; }
        TreeNodeType Type() const override { return type_; }
        uint8_t Order() const override { return order_; }
        bool IsImm() const override { return isImm_; }
        bool Matches(const Decoders::InstOp& op) const override { return op.Name == Name && match_(T(op.OpCode)); }

        bool Match(const T& view) const { return match_(view); }

        PatternTreeNode& Use(PatternTreeNodeUse use) {
            uses_.push_back(use);
            return *this;
        }

    private:
        std::function<bool(const T&)> match_;
        TreeNodeType type_;
        uint8_t order_;
        bool isImm_;
        std::vector<PatternTreeNodeUse> uses_;
    };

    // Slot 0 a predicate register, slots 1..3 general registers.
    using ArgumentMap = std::array<uint8_t, 4>;
    using PatternTree = std::span<const IPatternTreeNode* const>;

    static void RunPass(Decoders::DecodedProgram& program);

    static Tree BuildTree(std::span<Decoders::Block* const> blocks);

    static bool IsOrderDependant(Decoders::InstName name);

    static bool Matches(PatternTree pattern, std::span<TreeNode* const> tree, const ArgumentMap* arguments);
    static bool Matches(const IPatternTreeNode& pattern, const TreeNode& node, const ArgumentMap* arguments);

    static bool MatchesFsi(PatternTree pattern, const Decoders::DecodedProgram& program,
                           Decoders::DecodedFunction& function, const Tree& tree, ArgumentMap& arguments);

    // The five pattern trees, built on first use and shared read-only afterwards.
    static PatternTree FsiGetAddressTree();
    static PatternTree FsiGetAddressV2Tree();
    static PatternTree FsiIsLastWarpThreadTree();
    static PatternTree FsiBeginTree();
    static PatternTree FsiEndTree();
};

} // namespace Ferrow::Graphics::Shader::Translation
