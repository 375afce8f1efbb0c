#pragma once
#include <vector>

#include "Common/OrderedSet.h"
#include "Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

class BasicBlock;

// An SSA phi: one value per predecessor block, in the order they were added.
class PhiNode : public INode {
public:
    struct PhiSource {
        BasicBlock* Block;
        IntermediateRepresentation::Operand* Operand;
    };

    explicit PhiNode(IntermediateRepresentation::Operand* dest);

    IntermediateRepresentation::Operand* AssignDest(IntermediateRepresentation::Operand* dest);
    // A second value for a block that already has one is ignored.
    void AddSource(BasicBlock* block, IntermediateRepresentation::Operand* operand);
    BasicBlock* GetBlock(int index) const;

    const Common::OrderedSet<BasicBlock*>& Blocks() const { return blocks_; }
    const std::vector<PhiSource>& Sources() const { return sources_; }

    IntermediateRepresentation::Operand* Dest() const override { return dest_; }
    int DestsCount() const override { return dest_ != nullptr ? 1 : 0; }
    int SourcesCount() const override { return static_cast<int>(sources_.size()); }
    IntermediateRepresentation::Operand* GetDest(int index) const override;
    IntermediateRepresentation::Operand* GetSource(int index) const override;
    void SetSource(int index, IntermediateRepresentation::Operand* source) override;

private:
    const PhiSource& SourceAt(int index) const;

    IntermediateRepresentation::Operand* dest_ = nullptr;
    Common::OrderedSet<BasicBlock*> blocks_;
    std::vector<PhiSource> sources_;
};

// The node as a phi, or null for an operation.
inline PhiNode* AsPhi(INode* node) { return node != nullptr && node->IsPhi() ? static_cast<PhiNode*>(node) : nullptr; }

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
