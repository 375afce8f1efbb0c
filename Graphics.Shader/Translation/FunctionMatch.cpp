/*
 * Recognises certain helper functions of a shader by the shape of their computation and sets their
 * Kind. TreeBuilder turns a function's blocks into a data-flow tree whose roots are, in program
 * order, the labels and the instructions whose results no later instruction has read. Matches
 * walks such a tree side by side with a hand-built one from PatternTrees. RunPass has to find the
 * address function first, because its destination registers fill argument slots 1 to 3; MatchesFsi
 * then fills slot 0 from the called function before it compares a begin or end pattern. Register
 * numbers may thus differ between shaders.
 */
#include "Graphics.Shader/Translation/FunctionMatch.h"

#include <algorithm>
#include <unordered_map>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/Register.h"

namespace Ferrow::Graphics::Shader::Translation {

using Common::HasFlag;
using Decoders::Block;
using Decoders::DecodedFunction;
using Decoders::DecodedProgram;
using Decoders::InstName;
using Decoders::InstOp;
using Decoders::InstProps;

namespace {

using TreeNode = FunctionMatch::TreeNode;
using TreeNodeUse = FunctionMatch::TreeNodeUse;
using TreeNodeType = FunctionMatch::TreeNodeType;
using IPatternTreeNode = FunctionMatch::IPatternTreeNode;
using PatternTreeNodeUse = FunctionMatch::PatternTreeNodeUse;
template <class T>
using PatternTreeNode = FunctionMatch::PatternTreeNode<T>;

// Builds the data-flow tree of one function.
class TreeBuilder {
public:
    // Definitions carry over from block to block in the order of the span, whatever the branches
    // between them. A builder serves one call, since its tree is moved out at the end.
    FunctionMatch::Tree Build(std::span<Block* const> blocks) {
        for (const Block* block : blocks) {
            // Several predecessors mean a join or a loop head. The label takes the current order
            // and then raises it, so loads before the first label have order 0 and loads after it
            // order 1. That is how the two loads of FsiBegin are told apart.
            if (block->Predecessors.size() > 1) {
                TreeNode* label = NewNode(InstOp{}, TreeNodeType::Label, order_++);
                tree_.Roots.push_back(label);
                // Entered before the block's own instructions are added, so a branch back to this
                // block finds the label. A branch to a block further on finds nothing yet and gets
                // no label use.
                labels_[block->Address] = label;
            }
            for (const InstOp& op : block->OpCodes) {
                AddInstruction(op);
            }
        }
        // The nodes live on the heap, so the raw pointers in Roots and in the uses stay valid when
        // the tree is moved.
        return std::move(tree_);
    }

private:
    TreeNode* NewNode(const InstOp& op, TreeNodeType type, uint8_t order) {
        auto node = std::make_unique<TreeNode>();
        node->Op = op;
        node->Type = type;
        node->Order = order;
        tree_.Nodes.push_back(std::move(node));
        return tree_.Nodes.back().get();
    }

    void AddInstruction(const InstOp& op) {
        uint8_t order = FunctionMatch::IsOrderDependant(op.Name) ? order_ : 0;
        TreeNode* node = NewNode(op, TreeNodeType::Inst, order);
        // Any form can come here: the props say which of the shared fields it has.
        Decoders::InstLayout fields(op.OpCode);
        InstProps props = op.Props;

        // Matches compares uses by position, so the Use calls of a pattern must follow the order
        // built here: guard predicate, source predicate, Ra, Rb, Rc, label. Constant buffer and
        // immediate operands add no use; the pattern's own test has to check them.
        if (!HasFlag(props, InstProps::NoPred)) {
            node->Uses.push_back(UsePred(fields.Pred(), fields.PredInv()));
        }
        if (HasFlag(props, InstProps::Ps)) {
            node->Uses.push_back(UsePred(fields.SrcPred(), fields.SrcPredInv()));
        }
        if (HasFlag(props, InstProps::Ra)) {
            node->Uses.push_back(UseGpr(fields.Ra()));
        }
        if (HasFlag(props, InstProps::Rb2)) {
            node->Uses.push_back(UseGpr(fields.Rb2()));
        } else if (HasFlag(props, InstProps::Rb)) {
            node->Uses.push_back(UseGpr(fields.Rb()));
        }
        if (HasFlag(props, InstProps::Rc)) {
            node->Uses.push_back(UseGpr(fields.Rc()));
        }
        if (op.Name == InstName::Bra) {
            auto label = labels_.find(op.GetAbsoluteAddress());
            if (label != labels_.end()) {
                node->Uses.push_back(TreeNodeUse{label->second, 0, false});
            }
        }

        // Must come after the uses: an instruction such as R0 = R0 + 1 has to link to the older
        // definition of R0 and not to itself.
        RecordResults(*node);
        tree_.Roots.push_back(node);
    }

    void RecordResults(TreeNode& node) {
        Decoders::InstLayout fields(node.Op.OpCode);
        InstProps pdKind = node.Op.Props & InstProps::PdMask;
        int32_t rdIndex = 0;
        if (pdKind != InstProps::None) {
            int32_t pd;
            switch (pdKind) {
            case InstProps::Pd: pd = fields.Pd(); break;
            case InstProps::LPd: pd = fields.LPd(); break;
            case InstProps::SPd: pd = fields.SPd(); break;
            case InstProps::TPd: pd = fields.TPd(); break;
            case InstProps::VPd: pd = fields.VPd(); break;
            default:
                throw Common::InvalidOperationException("Table has unknown predicate destination " +
                                                        Common::ToString(pdKind) + ".");
            }
            // The predicate is result 0 and pushes Rd to result 1, even when the predicate is PT
            // and is not recorded below. Patterns therefore read the register of a Vote or Lop as
            // Res(node, 1).
            rdIndex = 1;
            if (pd != Decoders::PT) {
                predicates_[static_cast<size_t>(pd)] = TreeNodeUse{&node, 0, false};
            }
        }
        if (HasFlag(node.Op.Props, InstProps::Rd)) {
            int32_t rd = fields.Rd();
            // Writes to RZ, like those to PT above, define nothing, and registers_ has no element
            // for RZ.
            if (rd != Decoders::RZ) {
                registers_[static_cast<size_t>(rd)] = TreeNodeUse{&node, rdIndex, false};
            }
        }
    }

    TreeNodeUse UsePred(int32_t predicate, bool inverted) {
        // A constant operand has no node and index -1, the same form that Pt() and Rz() give in a
        // pattern.
        if (predicate == Decoders::PT) {
            return TreeNodeUse{nullptr, -1, false};
        }
        TreeNodeUse use = Definition(predicates_[static_cast<size_t>(predicate)], predicate);
        // Definitions are stored uninverted, so this leaves the inversion of the reading
        // instruction in the use.
        use.Inverted ^= inverted;
        return use;
    }

    TreeNodeUse UseGpr(int32_t reg) {
        if (reg == Decoders::RZ) {
            return TreeNodeUse{nullptr, -1, false};
        }
        return Definition(registers_[static_cast<size_t>(reg)], reg);
    }

    // A read value is no longer a root: the reader stands for it.
    TreeNodeUse Definition(const TreeNodeUse& definition, int32_t reg) {
        if (definition.Node == nullptr) {
            return TreeNodeUse{nullptr, -(reg + 2), false};
        }
        // A second read of the same definition finds no root to remove. The node itself stays in
        // tree_.Nodes, which owns it.
        auto root = std::find(tree_.Roots.begin(), tree_.Roots.end(), definition.Node);
        if (root != tree_.Roots.end()) {
            tree_.Roots.erase(root);
        }
        return definition;
    }

    FunctionMatch::Tree tree_;
    std::unordered_map<uint64_t, TreeNode*> labels_;
    std::array<TreeNodeUse, 7> predicates_{};
    std::array<TreeNodeUse, Decoders::RZ> registers_{};
    uint8_t order_ = 0;
};

// The pattern-node factories and the five trees built from them.
class PatternTrees {
public:
    PatternTrees() {
        BuildFsiGetAddress();
        BuildFsiGetAddressV2();
        BuildFsiIsLastWarpThread();
        BuildFsiBegin();
        BuildFsiEnd();
    }

    std::vector<const IPatternTreeNode*> FsiGetAddress;
    std::vector<const IPatternTreeNode*> FsiGetAddressV2;
    std::vector<const IPatternTreeNode*> FsiIsLastWarpThread;
    std::vector<const IPatternTreeNode*> FsiBegin;
    std::vector<const IPatternTreeNode*> FsiEnd;

private:
    static PatternTreeNodeUse Pt() { return PatternTreeNodeUse{nullptr, -1, false}; }
    static PatternTreeNodeUse Rz() { return PatternTreeNodeUse{nullptr, -1, false}; }
    // Slot s is written as -(s + 2), and Matches puts the real register in its place. Slot 0 is
    // the predicate set by the last-thread function, slot 1 the low address word, slot 2 the
    // amount that FsiEnd adds per thread and slot 3 the value that HighU16Equals compares with.
    static PatternTreeNodeUse Arg(int32_t slot, bool inverted = false) {
        return PatternTreeNodeUse{nullptr, -(slot + 2), inverted};
    }
    static PatternTreeNodeUse Res(const IPatternTreeNode& node, int32_t index = 0, bool inverted = false) {
        return PatternTreeNodeUse{&node, index, inverted};
    }
    static PatternTreeNodeUse Not(const IPatternTreeNode& node) { return Res(node, 0, true); }

    // nodes_ owns the node through a pointer, so the returned reference stays valid while the
    // vector grows. Match tests the fields of the encoding; operands are attached afterwards with
    // Use.
    template <class T>
    PatternTreeNode<T>& Add(InstName name, std::function<bool(const T&)> match, uint8_t order = 0, bool isImm = false) {
        auto node = std::make_unique<PatternTreeNode<T>>(name, std::move(match), TreeNodeType::Inst, order, isImm);
        PatternTreeNode<T>& result = *node;
        nodes_.push_back(std::move(node));
        return result;
    }

    PatternTreeNode<Decoders::InstS2r>& S2r(int32_t reg) {
        return Add<Decoders::InstS2r>(InstName::S2r, [=](const auto& op) { return op.SReg() == reg; });
    }

    PatternTreeNode<Decoders::InstLop32i>& Lop32i(Decoders::LogicOp logicOp, uint32_t imm) {
        return Add<Decoders::InstLop32i>(InstName::Lop32i, [=](const auto& op) {
            return !op.NegA() && !op.NegB() && !op.X() && !op.WriteCC() && op.LogicOp() == logicOp &&
                   static_cast<uint32_t>(op.Imm32()) == imm;
        });
    }

    PatternTreeNode<Decoders::InstLopR>& Lop(bool negB, Decoders::LogicOp logicOp) {
        return Add<Decoders::InstLopR>(InstName::Lop, [=](const auto& op) {
            return !op.NegA() && op.NegB() == negB && !op.WriteCC() && !op.X() && op.LogicOp() == logicOp &&
                   op.PredicateOp() == Decoders::PredicateOp::F;
        });
    }

    // The register form, with Rb as a third use. The constant buffer form below has the same name
    // but two uses, so the use count in Matches also separates them.
    PatternTreeNode<Decoders::InstIscaddR>& Iscadd(bool writeCC, int32_t shift) {
        return Add<Decoders::InstIscaddR>(InstName::Iscadd, [=](const auto& op) {
            return op.WriteCC() == writeCC && op.AvgMode() == Decoders::AvgMode::NoNeg && op.Shift() == shift;
        });
    }

    PatternTreeNode<Decoders::InstIscaddC>& Iscadd(bool writeCC, int32_t shift, int32_t slot, int32_t offset) {
        return Add<Decoders::InstIscaddC>(InstName::Iscadd, [=](const auto& op) {
            return op.WriteCC() == writeCC && op.AvgMode() == Decoders::AvgMode::NoNeg && op.Shift() == shift &&
                   op.CbufSlot() == slot && op.CbufOffset() == offset;
        });
    }

    // With x set this is an add that takes the carry in. The carry is not a use in the tree, so
    // its tie to the Iscadd that writes it rests on the WriteCC test there and on the order of the
    // two roots.
    PatternTreeNode<Decoders::InstIaddC>& Iadd(bool x, int32_t slot, int32_t offset) {
        return Add<Decoders::InstIaddC>(InstName::Iadd, [=](const auto& op) {
            return !op.Sat() && !op.WriteCC() && op.X() == x && op.AvgMode() == Decoders::AvgMode::NoNeg &&
                   op.CbufSlot() == slot && op.CbufOffset() == offset;
        });
    }

    PatternTreeNode<Decoders::InstIadd32i>& Iadd32i(uint32_t imm) {
        return Add<Decoders::InstIadd32i>(InstName::Iadd32i, [=](const auto& op) {
            return !op.Sat() && !op.WriteCC() && !op.X() && op.AvgMode() == Decoders::AvgMode::NoNeg &&
                   static_cast<uint32_t>(op.Imm32()) == imm;
        });
    }

    // The final true sets IsImm, which Matches requires to agree with the Ib flag of the decoded
    // instruction. Without it the immediate form would be turned down.
    PatternTreeNode<Decoders::InstShrI>& ShrU32W(int32_t shift) {
        return Add<Decoders::InstShrI>(
            InstName::Shr,
            [=](const auto& op) {
                return !op.Signed() && !op.Brev() && op.M() && op.XMode() == 0 && op.Imm20() == shift;
            },
            0, true);
    }

    PatternTreeNode<Decoders::InstBfiI>& Bfi(int32_t imm) {
        return Add<Decoders::InstBfiI>(
            InstName::Bfi, [=](const auto& op) { return !op.WriteCC() && op.Imm20() == imm; }, 0, true);
    }

    PatternTreeNode<Decoders::InstIsetpR>& IsetpU32(Decoders::IComp comp) {
        return Add<Decoders::InstIsetpR>(InstName::Isetp, [=](const auto& op) {
            return !op.Signed() && op.Comparison() == comp && op.BoolOp() == Decoders::BoolOp::And;
        });
    }

    PatternTreeNode<Decoders::InstFloR>& FloU32() {
        return Add<Decoders::InstFloR>(
            InstName::Flo, [](const auto& op) { return !op.Signed() && !op.Sh() && !op.NegB() && !op.WriteCC(); });
    }

    PatternTreeNode<Decoders::InstPopcR>& Popc() {
        return Add<Decoders::InstPopcR>(InstName::Popc, [](const auto& op) { return !op.NegB(); });
    }

    PatternTreeNode<Decoders::InstVote>& Vote(Decoders::VoteMode mode) {
        return Add<Decoders::InstVote>(InstName::Vote, [=](const auto& op) { return op.VoteMode() == mode; });
    }

    PatternTreeNode<Decoders::InstXmadR>& Xmad(Decoders::XmadCop cop, bool psl, bool mrg, bool hiloA, bool hiloB) {
        return Add<Decoders::InstXmadR>(InstName::Xmad, [=](const auto& op) {
            return op.Cop() == cop && op.Psl() == psl && op.Mrg() == mrg && op.HiloA() == hiloA && op.HiloB() == hiloB;
        });
    }

    // The order is the number of labels that come before the load in the function.
    PatternTreeNode<Decoders::InstLdg>& LdgE(int32_t cacheOp, Decoders::LsSize2 size, uint8_t order) {
        return Add<Decoders::InstLdg>(
            InstName::Ldg, [=](const auto& op) { return op.E() && op.CacheOp() == cacheOp && op.Size() == size; },
            order);
    }

    // Red is not listed in IsOrderDependant, so its tree nodes carry order 0 and a pattern has to
    // pass 0 as well.
    PatternTreeNode<Decoders::InstRed>& RedE(Decoders::AtomOp reduction, Decoders::AtomSize size, uint8_t order) {
        return Add<Decoders::InstRed>(
            InstName::Red, [=](const auto& op) { return op.E() && op.Op() == reduction && op.Size() == size; }, order);
    }

    PatternTreeNode<Decoders::InstMembar>& Membar(int32_t level) {
        return Add<Decoders::InstMembar>(InstName::Membar, [=](const auto& op) { return op.Level() == level; });
    }

    PatternTreeNode<Decoders::InstBra>& Bra() {
        return Add<Decoders::InstBra>(InstName::Bra,
                                      [](const auto& op) { return op.Ccc() == Decoders::Ccc::T && !op.Lmt(); });
    }

    PatternTreeNode<Decoders::InstCal>& Cal() {
        return Add<Decoders::InstCal>(InstName::Cal, [](const auto& op) { return !op.Lmt() && op.Inc(); });
    }

    PatternTreeNode<Decoders::InstRet>& Ret() {
        return Add<Decoders::InstRet>(InstName::Ret, [](const auto& op) { return op.Ccc() == Decoders::Ccc::T; });
    }

    PatternTreeNode<uint8_t>& Label(uint8_t order) {
        auto node = std::make_unique<PatternTreeNode<uint8_t>>(
            InstName::Invalid, [](const uint8_t&) { return true; }, TreeNodeType::Label, order, false);
        PatternTreeNode<uint8_t>& result = *node;
        nodes_.push_back(std::move(node));
        return result;
    }

    // The predicate that the high 16 bits of x equal the value of argument slot 3.
    const IPatternTreeNode& HighU16Equals(PatternTreeNodeUse x) {
        // Each call makes new nodes, so FsiBegin can use it once per load. A loaded 0x00030800
        // shifts down to 3 and matches when slot 3 holds 3.
        auto& shift = ShrU32W(16).Use(Pt()).Use(x);
        return IsetpU32(Decoders::IComp::Eq).Use(Pt()).Use(Pt()).Use(Res(shift)).Use(Arg(3));
    }

    // With S2r(28) = 2 and S2r(15) = 0x00030605, a5 is (2 << 8) + 5 = 0x205, and root0 adds 0x205
    // * 4 = 0x814 to the low base word. Root1 is 3, and root2 is 0x600 + 0x200 = 0x800. Root3 adds
    // the carry of root0 to the high base word. The roots are listed in program order, which
    // RunPass relies on when it picks registers by position.
    void BuildFsiGetAddress() {
        auto& a1 = S2r(28).Use(Pt());
        auto& a2 = S2r(15).Use(Pt());
        auto& a3 = Lop32i(Decoders::LogicOp::And, 0xFF).Use(Pt()).Use(Res(a1));
        auto& a4 = Lop32i(Decoders::LogicOp::And, 0xFF).Use(Pt()).Use(Res(a2));
        auto& a5 = Iscadd(false, 8).Use(Pt()).Use(Res(a3)).Use(Res(a4));
        auto& root0 = Iscadd(true, 2, 0, 404).Use(Pt()).Use(Res(a5));
        auto& root1 = ShrU32W(16).Use(Pt()).Use(Res(a2));
        auto& a6 = Lop32i(Decoders::LogicOp::And, 0xFE00).Use(Pt()).Use(Res(a2));
        auto& root2 = Iadd32i(512).Use(Pt()).Use(Res(a6));
        auto& root3 = Iadd(true, 0, 405).Use(Pt()).Use(Rz());
        auto& root4 = Ret().Use(Pt());
        FsiGetAddress = {&root0, &root1, &root2, &root3, &root4};
    }

    // The same results in another instruction order: one Bfi takes the place of a mask and the
    // Iscadd by 8. The shift now comes first and the low address word third, so the root positions
    // differ from those of FsiGetAddress.
    void BuildFsiGetAddressV2() {
        auto& b1 = S2r(28).Use(Pt());
        auto& b2 = S2r(15).Use(Pt());
        auto& root0 = ShrU32W(16).Use(Pt()).Use(Res(b2));
        auto& b3 = Lop32i(Decoders::LogicOp::And, 0xFE00).Use(Pt()).Use(Res(b2));
        auto& root1 = Iadd32i(512).Use(Pt()).Use(Res(b3));
        auto& b4 = Lop32i(Decoders::LogicOp::And, 0xFF).Use(Pt()).Use(Res(b2));
        auto& b5 = Bfi(0x808).Use(Pt()).Use(Res(b1)).Use(Res(b4));
        auto& root2 = Iscadd(true, 2, 0, 404).Use(Pt()).Use(Res(b5));
        auto& root3 = Iadd(true, 0, 405).Use(Pt()).Use(Rz());
        auto& root4 = Ret().Use(Pt());
        FsiGetAddressV2 = {&root0, &root1, &root2, &root3, &root4};
    }

    // Vote gathers a mask of the threads for which c4 holds, Flo finds its highest set bit, and
    // root0 compares that with S2r(0). For the mask 0b0110 the result is 2, so the predicate is
    // true in the thread where S2r(0) is 2. MatchesFsi reads the destination of root0, so it must
    // stay the first root.
    void BuildFsiIsLastWarpThread() {
        auto& c1 = S2r(19).Use(Pt());
        auto& c2 = S2r(0).Use(Pt());
        auto& c3 = Lop(true, Decoders::LogicOp::PassB).Use(Pt()).Use(Rz()).Use(Res(c1));
        auto& c4 = IsetpU32(Decoders::IComp::Ne).Use(Pt()).Use(Pt()).Use(Res(c3, 1)).Use(Rz());
        auto& c5 = Vote(Decoders::VoteMode::Any).Use(Pt()).Use(Res(c4));
        auto& c6 = FloU32().Use(Pt()).Use(Res(c5, 1));
        auto& root0 = IsetpU32(Decoders::IComp::Eq).Use(Pt()).Use(Pt()).Use(Res(c6)).Use(Res(c2));
        auto& root1 = Ret().Use(Pt());
        FsiIsLastWarpThread = {&root0, &root1};
    }

    // A wait loop: threads other than the chosen one return, the chosen one returns at once if the
    // loaded word already matches, and otherwise it loads again from the label until it does. The
    // second load has order 1 because it follows the label; the branch names that label as its
    // last use.
    void BuildFsiBegin() {
        auto& root0 = Cal();
        auto& root1 = Ret().Use(Arg(0, true));
        auto& d1 = LdgE(1, Decoders::LsSize2::B32, 0).Use(Pt()).Use(Arg(1));
        auto& root2 = Ret().Use(Res(HighU16Equals(Res(d1))));
        auto& root3 = Label(0);
        auto& d2 = LdgE(1, Decoders::LsSize2::B32, 1).Use(Pt()).Use(Arg(1));
        auto& root4 = Bra().Use(Not(HighU16Equals(Res(d2)))).Use(Res(root3));
        auto& root5 = Ret().Use(Pt());
        FsiBegin = {&root0, &root1, &root2, &root3, &root4, &root5};
    }

    // After the barrier, one thread adds slot 2 times the number of active threads to the word at
    // slot 1. The Red is guarded by e6, which holds for the thread at the highest set bit of the
    // vote mask, so the sum is added once for the whole group.
    void BuildFsiEnd() {
        using Decoders::XmadCop;
        auto& root0 = Cal();
        auto& root1 = Ret().Use(Arg(0, true));
        auto& root2 = Membar(3).Use(Pt());
        auto& e1 = S2r(19).Use(Pt());
        auto& e2 = IsetpU32(Decoders::IComp::Ne).Use(Pt()).Use(Pt()).Use(Res(e1)).Use(Rz());
        auto& root3 = Ret().Use(Res(e2));
        auto& e3 = Vote(Decoders::VoteMode::All).Use(Pt()).Use(Pt());
        auto& e4 = FloU32().Use(Pt()).Use(Res(e3, 1));
        auto& e5 = S2r(0).Use(Pt());
        auto& e6 = IsetpU32(Decoders::IComp::Eq).Use(Pt()).Use(Pt()).Use(Res(e4)).Use(Res(e5));
        auto& e7 = Popc().Use(Pt()).Use(Res(e3, 1));
        // The three Xmads form a 32-bit product from 16-bit halves. e8 multiplies the low half of
        // slot 2 by the high half of the count and keeps the count's low half on top for e10, e9
        // multiplies the low halves, and e10 adds the cross terms shifted up by 16. For 0x800 and
        // 4 threads e9 gives 0x2000 and the cross terms add nothing.
        auto& e8 = Xmad(XmadCop::Cfull, false, true, false, true).Use(Pt()).Use(Arg(2)).Use(Res(e7)).Use(Rz());
        auto& e9 = Xmad(XmadCop::Cfull, false, false, false, false).Use(Pt()).Use(Arg(2)).Use(Res(e7)).Use(Rz());
        auto& e10 = Xmad(XmadCop::Cbcc, true, false, true, true).Use(Pt()).Use(Arg(2)).Use(Res(e8)).Use(Res(e9));
        auto& root4 = RedE(Decoders::AtomOp::Add, Decoders::AtomSize::U32, 0).Use(Res(e6)).Use(Arg(1)).Use(Res(e10));
        auto& root5 = Ret().Use(Pt());
        FsiEnd = {&root0, &root1, &root2, &root3, &root4, &root5};
    }

    std::vector<std::unique_ptr<IPatternTreeNode>> nodes_;
};

// Built at the first call and kept until the program ends, so the pattern pointers stay valid for
// every caller. Initialisation of a local static is thread-safe.
const PatternTrees& Trees() {
    static const PatternTrees trees;
    return trees;
}

// Reads the Rd field without looking at the props, so it suits just those roots that a pattern has
// shown to write a register.
uint8_t DestinationRegister(const TreeNode* node) {
    return static_cast<uint8_t>(Decoders::InstLayout(node->Op.OpCode).Rd());
}

// The address function yields three distinct registers and writes the high address word next to
// the low one.
bool AcceptsAddressRegisters(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Registers 0, 2, 3 and 1 pass; 0, 1, 3 and 1 fail, because b would share a register with the
    // high address word. RZ is refused since a read of it has index -1 and could not match an
    // argument slot. For a, the test a + 1 == d already rules it out, as RZ is the highest
    // register number.
    return a != b && b != c && a != c && a + 1 != b && a + 1 != c && a + 1 == d && b != Decoders::RZ &&
           c != Decoders::RZ && d != Decoders::RZ;
}

} // namespace

// Changes nothing unless an address function is found. The first one with acceptable registers is
// taken, and a match with other registers lets the search go on.
void FunctionMatch::RunPass(DecodedProgram& program) {
    ArgumentMap arguments{};
    DecodedFunction* addressFunction = nullptr;

    for (DecodedFunction* function : program) {
        if (function == program.MainFunction) continue;
        Tree tree = BuildTree(function->Blocks());
        const std::vector<TreeNode*>& roots = tree.Roots;
        uint8_t a, b, c, d;
        // These patterns contain no argument slots, so no map is passed. The positions below
        // follow the root order of each variant: low address word, slot 2 value, slot 3 value,
        // high address word.
        if (Matches(FsiGetAddressTree(), roots, nullptr)) {
            a = DestinationRegister(roots[0]);
            b = DestinationRegister(roots[2]);
            c = DestinationRegister(roots[1]);
            d = DestinationRegister(roots[3]);
        } else if (Matches(FsiGetAddressV2Tree(), roots, nullptr)) {
            a = DestinationRegister(roots[2]);
            b = DestinationRegister(roots[1]);
            c = DestinationRegister(roots[0]);
            d = DestinationRegister(roots[3]);
        } else {
            continue;
        }
        // Slot 0 stays open here; MatchesFsi sets it for each candidate. The values of a refused
        // candidate are overwritten by the next match.
        arguments[1] = a;
        arguments[2] = b;
        arguments[3] = c;
        if (AcceptsAddressRegisters(a, b, c, d)) {
            addressFunction = function;
            break;
        }
    }
    if (addressFunction == nullptr) return;

    bool recognised = false;
    for (DecodedFunction* function : program) {
        if (function == program.MainFunction || function == addressFunction ||
            function->Kind != Decoders::FunctionKind::Regular) {
            continue;
        }
        Tree tree = BuildTree(function->Blocks());
        // Both attempts share one tree. A failed attempt may change slot 0, but slots 1 to 3 keep
        // the registers of the address function.
        if (MatchesFsi(FsiBeginTree(), program, *function, tree, arguments)) {
            function->Kind = Decoders::FunctionKind::FsiBegin;
            recognised = true;
        } else if (MatchesFsi(FsiEndTree(), program, *function, tree, arguments)) {
            function->Kind = Decoders::FunctionKind::FsiEnd;
            recognised = true;
        }
    }

    // Without a begin or end helper in its place, the address function's results are still read
    // by ordinary code, so it must be emitted.
    if (recognised) {
        addressFunction->Kind = Decoders::FunctionKind::Skipped;
    }
}

FunctionMatch::Tree FunctionMatch::BuildTree(std::span<Block* const> blocks) { return TreeBuilder().Build(blocks); }

// Names the loads and atomics whose place relative to a label is part of the comparison. Two equal
// loads on either side of a loop head may return different values, so they must not match each
// other.
bool FunctionMatch::IsOrderDependant(InstName name) {
    switch (name) {
    case InstName::Atom:
    case InstName::AtomCas:
    case InstName::Atoms:
    case InstName::AtomsCas:
    case InstName::Ld:
    case InstName::Ldg:
    case InstName::Ldl:
    case InstName::Lds:
    case InstName::SuatomB:
    case InstName::Suatom:
    case InstName::SuatomB2:
    case InstName::SuatomCasB:
    case InstName::SuatomCas:
    case InstName::SuldDB:
    case InstName::SuldD:
    case InstName::SuldB:
    case InstName::Suld: return true;
    default: return false;
    }
}

// The root counts must agree, so one extra instruction with an unread result is enough to turn a
// function down.
bool FunctionMatch::Matches(PatternTree pattern, std::span<TreeNode* const> tree, const ArgumentMap* arguments) {
    if (pattern.size() != tree.size()) return false;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (!Matches(*pattern[i], *tree[i], arguments)) return false;
    }
    return true;
}

// Compares the node and then, through its uses, everything that feeds it. A node read twice is
// walked twice. Uses refer to nodes added earlier, so the recursion ends.
bool FunctionMatch::Matches(const IPatternTreeNode& pattern, const TreeNode& node, const ArgumentMap* arguments) {
    if (!pattern.Matches(node.Op) || pattern.Type() != node.Type || pattern.Order() != node.Order ||
        pattern.IsImm() != HasFlag(node.Op.Props, InstProps::Ib)) {
        return false;
    }
    // A label has no operands; its order was compared above.
    if (pattern.Type() == TreeNodeType::Label) return true;

    const std::vector<PatternTreeNodeUse>& patternUses = pattern.Uses();
    if (patternUses.size() != node.Uses.size()) return false;
    for (size_t i = 0; i < patternUses.size(); i++) {
        const PatternTreeNodeUse& p = patternUses[i];
        const TreeNodeUse& n = node.Uses[i];
        int32_t expected = p.Index;
        // Turns an argument slot into the index TreeBuilder gives to the real register: slot 1 is
        // -3, and if it holds register 5 the expected index is -(5 + 2) = -7. Without a map the
        // index is compared as it stands.
        if (p.Index <= -2 && arguments != nullptr) {
            size_t slot = static_cast<size_t>(-p.Index - 2);
            if (slot >= arguments->size()) return false;
            expected = -((*arguments)[slot] + 2);
        }
        if (n.Index != expected || n.Inverted != p.Inverted) return false;
        // Both sides must have a node or both must lack one, which also guards the dereference of
        // n.Node below.
        if ((p.Node == nullptr) != (n.Node == nullptr)) return false;
        if (p.Node != nullptr && !Matches(*p.Node, *n.Node, arguments)) return false;
    }
    return true;
}

bool FunctionMatch::MatchesFsi(PatternTree pattern, const DecodedProgram& program, DecodedFunction& function,
                               const Tree& tree, ArgumentMap& arguments) {
    if (function.Blocks().empty()) return false;
    // The begin and end patterns both start with a call, so the first block has to end in Cal
    // before the target is looked up.
    InstOp call = function.Blocks()[0]->GetLastOp();
    if (call.Name != InstName::Cal) return false;

    DecodedFunction* target = program.GetFunctionByAddress(call.GetAbsoluteAddress());
    if (target == nullptr) return false;

    Tree targetTree = BuildTree(target->Blocks());
    if (!Matches(FsiIsLastWarpThreadTree(), targetTree.Roots, nullptr)) return false;
    // Has to be set before the pattern is compared, as both patterns guard an early return with
    // the inverse of this predicate. Predicate 0 is then expected as index -2.
    arguments[0] = static_cast<uint8_t>(targetTree.Roots[0]->GetPd());

    if (!Matches(pattern, tree.Roots, &arguments)) return false;
    // Done after the full match, so a failed attempt leaves the caller list of the target
    // unchanged.
    target->RemoveCaller(&function);
    return true;
}

FunctionMatch::PatternTree FunctionMatch::FsiGetAddressTree() { return Trees().FsiGetAddress; }

FunctionMatch::PatternTree FunctionMatch::FsiGetAddressV2Tree() { return Trees().FsiGetAddressV2; }

FunctionMatch::PatternTree FunctionMatch::FsiIsLastWarpThreadTree() { return Trees().FsiIsLastWarpThread; }

FunctionMatch::PatternTree FunctionMatch::FsiBeginTree() { return Trees().FsiBegin; }

FunctionMatch::PatternTree FunctionMatch::FsiEndTree() { return Trees().FsiEnd; }

} // namespace Ferrow::Graphics::Shader::Translation
