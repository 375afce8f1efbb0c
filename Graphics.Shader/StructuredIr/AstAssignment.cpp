#include "Graphics.Shader/StructuredIr/AstAssignment.h"

#include "Graphics.Shader/StructuredIr/AstHelper.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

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
