#pragma once
#include <cstdint>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/StructuredIr/AstNode.h"
#include "Graphics.Shader/StructuredIr/AstNodeSet.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// A leaf value: local variable, constant, argument or undefined value. Only local variables
// keep their definitions and uses.
class AstOperand : public AstNode {
public:
    AstOperand(IntermediateRepresentation::OperandType type, int32_t value = 0)
        : AstNode(NodeKind::Operand), type_(type), value_(value) {}
    explicit AstOperand(const IntermediateRepresentation::Operand& operand)
        : AstOperand(operand.Type(), operand.Value()) {}

    IntermediateRepresentation::OperandType Type() const { return type_; }
    int32_t Value() const { return value_; }
    Translation::AggregateType VarType() const { return varType_; }
    void SetVarType(Translation::AggregateType type) { varType_ = type; }

    bool IsLocal() const { return type_ == IntermediateRepresentation::OperandType::LocalVariable; }

    AstNodeSet& Defs() { return MutableLinks().Defs; }
    const AstNodeSet& Defs() const { return Links().Defs; }
    AstNodeSet& Uses() { return MutableLinks().Uses; }
    const AstNodeSet& Uses() const { return Links().Uses; }

    // The operand's place in its function's LocalVariableSet, or -1 outside any.
    int32_t LocalSlot() const { return localSlot_; }
    void SetLocalSlot(int32_t slot) { localSlot_ = slot; }

private:
    struct DefUseLinks {
        AstNodeSet Defs;
        AstNodeSet Uses;
    };

    // The sets are made on first change, in the translation's arena: most operands are constants,
    // which never fill them, and two empty sets inline would make every operand twice as large.
    DefUseLinks& MutableLinks() {
        if (links_ == nullptr) links_ = Common::Arena::Current().New<DefUseLinks>();
        return *links_;
    }
    const DefUseLinks& Links() const {
        static const DefUseLinks none;
        return links_ != nullptr ? *links_ : none;
    }

    IntermediateRepresentation::OperandType type_;
    int32_t value_;
    Translation::AggregateType varType_ = Translation::AggregateType::S32;
    int32_t localSlot_ = -1;
    DefUseLinks* links_ = nullptr;
};

inline AstOperand* AsOperand(IAstNode* node) {
    return node != nullptr && node->Kind() == IAstNode::NodeKind::Operand ? static_cast<AstOperand*>(node) : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
