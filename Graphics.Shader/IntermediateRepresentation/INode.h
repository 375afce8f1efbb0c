#pragma once
#include <cstdint>

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

class Operand;

// A node of a basic block's list: an operation (or one of its kinds) or a phi node.
class INode {
public:
    // Lets walkers tell the node classes apart without RTTI.
    enum class NodeKind : uint8_t { Operation, Comment, TextureOperation, Phi };

    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;

    NodeKind Kind() const { return kind_; }
    bool IsPhi() const { return kind_ == NodeKind::Phi; }
    bool IsOperation() const { return kind_ != NodeKind::Phi; }

    // The first destination, or null when there is none.
    virtual Operand* Dest() const = 0;
    virtual int DestsCount() const = 0;
    virtual int SourcesCount() const = 0;
    virtual Operand* GetDest(int index) const = 0;
    virtual Operand* GetSource(int index) const = 0;
    virtual void SetSource(int index, Operand* source) = 0;

    // A number the running pass may give the node to find it in its own tables; it means nothing
    // outside that pass, so readers check it against their table.
    uint32_t Tag() const { return tag_; }
    void SetTag(uint32_t tag) { tag_ = tag; }

protected:
    explicit INode(NodeKind kind) : kind_(kind) {}
    // Nodes live in the arena, which destroys each as the type it was made with; none is ever
    // deleted through this class, and a trivial destructor spares the arena visiting most nodes.
    ~INode() = default;
    void SetKind(NodeKind kind) { kind_ = kind; }

private:
    NodeKind kind_;
    uint32_t tag_ = 0;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
