#pragma once
#include <functional>
#include <iterator>
#include <vector>

#include "Graphics.Shader/StructuredIr/AstBlock.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Walks every node of a tree that is not a block, depth first in list order, and reports when
// the walk enters and leaves a block. The next node is found before a node is handed out, so
// the consumer may remove the node it was given from its block.
class AstBlockVisitor {
public:
    struct BlockVisitationEventArgs {
        AstBlock* Block;
    };
    using Handler = std::function<void(AstBlockVisitor& sender, const BlockVisitationEventArgs& args)>;

    explicit AstBlockVisitor(AstBlock* mainBlock) : Block(mainBlock) {}

    // The block whose children are being visited.
    AstBlock* Block;
    std::vector<Handler> BlockEntered;
    std::vector<Handler> BlockLeft;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = IAstNode*;
        using difference_type = std::ptrdiff_t;

        IAstNode* operator*() const { return current_; }
        Iterator& operator++() {
            current_ = visitor_->Step();
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return current_ == nullptr; }

    private:
        friend class AstBlockVisitor;
        Iterator(AstBlockVisitor* visitor, IAstNode* current) : visitor_(visitor), current_(current) {}
        AstBlockVisitor* visitor_;
        IAstNode* current_;
    };

    struct Range {
        AstBlockVisitor* Visitor;
        Iterator begin() const { return Visitor->Start(); }
        std::default_sentinel_t end() const { return {}; }
    };

    // One walk; the visitor must not be walked twice.
    Range Visit() { return Range{this}; }

private:
    Iterator Start();
    // The next node to hand out, or null at the end of the walk.
    IAstNode* Step();
    void Raise(const std::vector<Handler>& handlers, AstBlock* block);

    IAstNode* pending_ = nullptr;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
