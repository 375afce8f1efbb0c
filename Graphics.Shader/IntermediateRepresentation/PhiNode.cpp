/*
 * Keeps a phi's value list matched to its predecessor blocks, and registers the phi as definer of
 * its destination and reader of its LocalVariable sources.
 */
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

namespace {

bool IsLocal(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::LocalVariable; }

} // namespace

PhiNode::PhiNode(Operand* dest) : INode(NodeKind::Phi) {
    // The constructor links a destination of any type, while AssignDest links only LocalVariable
    // ones.
    if (dest != nullptr) dest->SetDefiningNode(this);
    AssignDest(dest);
}

// The previous destination is not touched and keeps its defining node.
Operand* PhiNode::AssignDest(Operand* dest) {
    if (IsLocal(dest)) dest->SetDefiningNode(this);
    dest_ = dest;
    return dest;
}

void PhiNode::AddSource(BasicBlock* block, Operand* operand) {
    // Returning before anything else changes keeps blocks_ and sources_ the same length and in the
    // same order.
    if (!blocks_.Add(block)) return;
    if (IsLocal(operand)) operand->Uses().Add(this);
    sources_.push_back({block, operand});
}

const PhiNode::PhiSource& PhiNode::SourceAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= sources_.size()) {
        throw Common::IndexOutOfRangeException();
    }
    return sources_[static_cast<size_t>(index)];
}

BasicBlock* PhiNode::GetBlock(int index) const { return SourceAt(index).Block; }

Operand* PhiNode::GetDest(int index) const {
    if (index != 0) throw Common::ArgumentOutOfRangeException::ForParam("index");
    return dest_;
}

Operand* PhiNode::GetSource(int index) const { return SourceAt(index).Operand; }

void PhiNode::SetSource(int index, Operand* source) {
    if (source == nullptr) throw Common::ArgumentNullException("Value cannot be null.", "source");
    // Called only for its bounds check, before any use is altered.
    SourceAt(index);
    PhiSource& entry = sources_[static_cast<size_t>(index)];
    // Removing before adding leaves the use registered even when source is the operand already
    // there.
    if (IsLocal(entry.Operand)) entry.Operand->Uses().Remove(this);
    if (IsLocal(source)) source->Uses().Add(this);
    entry.Operand = source;
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
