/*
 * Builds operation nodes and keeps the def-use links of their operands in step with the source
 * list. A constructor first copies the given nodes into the node's own storage, then registers the
 * operation with each of them, as a user or, past the sources count, as a definition. Later
 * changes go through SetSource, which moves the link along with the pointer. Writing to the
 * storage directly would leave the use sets stale, and the optimizer decides by those sets.
 */
#include "Graphics.Shader/StructuredIr/AstOperation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The arena keeps no destructor record for a node that needs none.
static_assert(std::is_trivially_destructible_v<AstOperation>);

using IntermediateRepresentation::Instruction;
using Translation::AggregateType;

AstOperation::AstOperation(Instruction inst, IntermediateRepresentation::StorageKind storageKind, bool forcePrecise,
                           std::span<IAstNode* const> sources, int32_t sourcesCount)
    : AstNode(NodeKind::Operation), inst_(inst), storageKind_(storageKind), forcePrecise_(forcePrecise) {
    CopySources(sources);
    // With three nodes and a sourcesCount of 2, nodes 0 and 1 get a use and node 2 gets a
    // definition.
    for (int32_t i = 0; i < count_; i++) {
        if (i < sourcesCount) {
            AstHelper::AddUse(sources_[i], this);
        } else {
            AstHelper::AddDef(sources_[i], this);
        }
    }
}

AstOperation::AstOperation(Instruction inst, std::span<IAstNode* const> sources)
    : AstOperation(NodeKind::Operation, inst, sources) {}

AstOperation::AstOperation(NodeKind kind, Instruction inst, std::span<IAstNode* const> sources)
    : AstNode(kind), inst_(inst), storageKind_(IntermediateRepresentation::StorageKind::None), forcePrecise_(false) {
    CopySources(sources);
    for (IAstNode* source : Sources()) {
        AstHelper::AddUse(source, this);
    }
}

void AstOperation::CopySources(std::span<IAstNode* const> sources) {
    if (sources.size() > static_cast<size_t>(INT32_MAX)) {
        throw Common::ArgumentOutOfRangeException("An operation has too many sources.", "sources");
    }
    // Up to four sources stay in inline_, where sources_ already points; an empty list also ends
    // here, with a count of 0.
    if (sources.size() > InlineSources) {
        sources_ = static_cast<IAstNode**>(
            Common::Arena::Current().Allocate(sizeof(IAstNode*) * sources.size(), alignof(IAstNode*)));
    }
    std::copy(sources.begin(), sources.end(), sources_);
    count_ = static_cast<int32_t>(sources.size());
}

IAstNode* AstOperation::GetSource(int32_t index) const {
    if (index < 0 || index >= count_) {
        throw Common::IndexOutOfRangeException();
    }
    return sources_[index];
}

// The index must name a real source, not an extra destination, because the links are moved as
// uses. The old use goes first, so storing the same node again still leaves it registered.
void AstOperation::SetSource(int32_t index, IAstNode* source) {
    if (index < 0 || index >= count_) {
        throw Common::IndexOutOfRangeException();
    }
    IAstNode*& slot = sources_[index];
    AstHelper::RemoveUse(slot, this);
    AstHelper::AddUse(source, this);
    slot = source;
}

AggregateType AstOperation::GetVectorType(AggregateType scalarType) const {
    // Index is read as a mask here: 0b1011 has three bits set and gives Vector3, while one bit or
    // none leaves the scalar.
    switch (std::popcount(static_cast<uint32_t>(index_))) {
    case 2: return scalarType | AggregateType::Vector2;
    case 3: return scalarType | AggregateType::Vector3;
    case 4: return scalarType | AggregateType::Vector4;
    default: return scalarType;
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
