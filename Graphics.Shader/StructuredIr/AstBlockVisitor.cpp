/*
 * Runs the tree walk as a resumable loop: each Step descends through blocks, hands out one node
 * and climbs when a child list ends, with pending_ and Block holding the place between calls.
 */
#include "Graphics.Shader/StructuredIr/AstBlockVisitor.h"

#include "Graphics.Shader/StructuredIr/AstHelper.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

AstBlockVisitor::Iterator AstBlockVisitor::Start() {
    pending_ = Block->First();
    return Iterator(this, Step());
}

IAstNode* AstBlockVisitor::Step() {
    IAstNode* node = pending_;
    for (;;) {
        while (AstBlock* child = AsBlock(node)) {
            Block = child;
            Raise(BlockEntered, child);
            node = child->First();
        }
        if (node != nullptr) {
            pending_ = AstHelper::Next(node);
            return node;
        }
        while (node == nullptr) {
            // The walk ends here without raising BlockLeft for the main block.
            if (Block->Type() == AstBlockType::Main) {
                pending_ = nullptr;
                return nullptr;
            }
            AstBlock* left = Block;
            Raise(BlockLeft, left);
            // Read after the handlers have run, so siblings they add behind this block are
            // visited; the block must still be attached.
            node = AstHelper::Next(left);
            Block = left->Parent();
        }
    }
}

void AstBlockVisitor::Raise(const std::vector<Handler>& handlers, AstBlock* block) {
    BlockVisitationEventArgs args{block};
    for (const Handler& handler : handlers) {
        handler(*this, args);
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
