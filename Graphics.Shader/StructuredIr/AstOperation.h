#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/StructuredIr/AstNode.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// An IR instruction applied to source nodes. Entries of Sources past the sources count are
// extra destinations of the operation (out-arguments of a call, for example).
class AstOperation : public AstNode {
public:
    AstOperation(IntermediateRepresentation::Instruction inst, IntermediateRepresentation::StorageKind storageKind,
                 bool forcePrecise, std::span<IAstNode* const> sources, int32_t sourcesCount);
    // Every node is a source; no storage kind, not precise.
    AstOperation(IntermediateRepresentation::Instruction inst, std::span<IAstNode* const> sources);

    IntermediateRepresentation::Instruction Inst() const { return inst_; }
    IntermediateRepresentation::StorageKind StorageKind() const { return storageKind_; }
    bool ForcePrecise() const { return forcePrecise_; }
    // The component index, or the component mask of a texture or image result.
    int32_t Index() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }

    int32_t SourcesCount() const { return count_; }
    std::span<IAstNode* const> Sources() const { return {sources_, static_cast<size_t>(count_)}; }
    IAstNode* GetSource(int32_t index) const;
    // Moves this operation's use from the old source to the new one.
    void SetSource(int32_t index, IAstNode* source);

    // The scalar type widened to a vector of as many components as Index has bits (2 to 4).
    Translation::AggregateType GetVectorType(Translation::AggregateType scalarType) const;

protected:
    AstOperation(NodeKind kind, IntermediateRepresentation::Instruction inst, std::span<IAstNode* const> sources);

private:
    // Most operations read a few values; those stay in the node, longer lists go to the arena.
    static constexpr size_t InlineSources = 4;

    void CopySources(std::span<IAstNode* const> sources);

    IntermediateRepresentation::Instruction inst_;
    IntermediateRepresentation::StorageKind storageKind_;
    bool forcePrecise_;
    int32_t index_ = 0;
    int32_t count_ = 0;
    IAstNode** sources_ = inline_;
    IAstNode* inline_[InlineSources] = {};
};

// The node as an operation (texture operations included), or null.
inline AstOperation* AsOperation(IAstNode* node) {
    return node != nullptr && (node->Kind() == IAstNode::NodeKind::Operation ||
                               node->Kind() == IAstNode::NodeKind::TextureOperation)
               ? static_cast<AstOperation*>(node)
               : nullptr;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
