#include "Graphics.Shader/StructuredIr/AstOperation.h"

#include <bit>
#include <utility>

#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;
using Translation::AggregateType;

AstOperation::AstOperation(Instruction inst, IntermediateRepresentation::StorageKind storageKind, bool forcePrecise,
                           std::vector<IAstNode*> sources, int32_t sourcesCount)
    : AstNode(NodeKind::Operation),
      inst_(inst),
      storageKind_(storageKind),
      forcePrecise_(forcePrecise),
      sources_(std::move(sources)) {
    for (size_t i = 0; i < sources_.size(); i++) {
        if (static_cast<int64_t>(i) < sourcesCount) {
            AstHelper::AddUse(sources_[i], this);
        } else {
            AstHelper::AddDef(sources_[i], this);
        }
    }
}

AstOperation::AstOperation(Instruction inst, std::vector<IAstNode*> sources)
    : AstOperation(NodeKind::Operation, inst, std::move(sources)) {}

AstOperation::AstOperation(NodeKind kind, Instruction inst, std::vector<IAstNode*> sources)
    : AstNode(kind),
      inst_(inst),
      storageKind_(IntermediateRepresentation::StorageKind::None),
      forcePrecise_(false),
      sources_(std::move(sources)) {
    for (IAstNode* source : sources_) {
        AstHelper::AddUse(source, this);
    }
}

IAstNode* AstOperation::GetSource(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= sources_.size()) {
        throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
    }
    return sources_[static_cast<size_t>(index)];
}

void AstOperation::SetSource(int32_t index, IAstNode* source) {
    if (index < 0 || static_cast<size_t>(index) >= sources_.size()) {
        throw Common::IndexOutOfRangeException("Index was outside the bounds of the array.");
    }
    IAstNode*& slot = sources_[static_cast<size_t>(index)];
    AstHelper::RemoveUse(slot, this);
    AstHelper::AddUse(source, this);
    slot = source;
}

AggregateType AstOperation::GetVectorType(AggregateType scalarType) const {
    switch (std::popcount(static_cast<uint32_t>(index_))) {
        case 2:
            return scalarType | AggregateType::Vector2;
        case 3:
            return scalarType | AggregateType::Vector3;
        case 4:
            return scalarType | AggregateType::Vector4;
        default:
            return scalarType;
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
