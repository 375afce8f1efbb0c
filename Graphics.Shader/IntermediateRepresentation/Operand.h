#pragma once
#include <cstdint>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/IntermediateRepresentation/UseSet.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

class INode;

// An IR value. Operands have identity: Label, LocalVariable and Undefined operands carry no
// value, so two of them are the same only when they are the same object.
class Operand {
public:
    explicit Operand(OperandType type, int32_t value = 0) : type_(type), value_(value) {}
    // Packs the register as type << 24 | index, without mapping the zero register or the
    // true predicate (OperandHelper::Register does that).
    explicit Operand(Decoders::Register reg);

    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

    OperandType Type() const { return type_; }
    int32_t Value() const { return value_; }

    // The node that writes the operand, or null.
    INode* DefiningNode() const { return definingNode_; }
    void SetDefiningNode(INode* node) { definingNode_ = node; }

    // The nodes that read the operand, in the order they started reading it; only
    // LocalVariable operands are ever entered here.
    UseSet& Uses() { return uses_; }
    const UseSet& Uses() const { return uses_; }

    Decoders::Register GetRegister() const;
    int32_t GetCbufSlot() const;
    int32_t GetCbufOffset() const;

private:
    OperandType type_;
    int32_t value_;
    INode* definingNode_ = nullptr;
    UseSet uses_;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
