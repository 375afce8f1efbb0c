#include "Graphics.Shader/StructuredIr/AstAssignment.h"

#include <type_traits>

#include "Graphics.Shader/StructuredIr/AstHelper.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The arena keeps no destructor record for a node that needs none.
static_assert(std::is_trivially_destructible_v<AstAssignment>);

AstAssignment::AstAssignment(IAstNode* destination, IAstNode* source)
    : AstNode(NodeKind::Assignment), destination_(destination), source_(source) {
    AstHelper::AddDef(destination_, this);
    AstHelper::AddUse(source_, this);
}

void AstAssignment::SetSource(IAstNode* source) {
    AstHelper::RemoveUse(source_, this);
    AstHelper::AddUse(source, this);
    source_ = source;
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
