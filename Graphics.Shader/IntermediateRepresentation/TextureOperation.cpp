/*
 * Adds texture state to an operation and turns bindless accesses into bound ones, by either
 * keeping or removing the handle source.
 */
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"

#include <utility>

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

TextureOperation::TextureOperation(Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags,
                                   int32_t set, int32_t binding, int32_t index, OperandListView dests,
                                   OperandListView sources)
    : Operation(inst, index, dests, sources),
      type_(type),
      format_(format),
      flags_(flags),
      set_(set),
      binding_(binding) {
    // The base constructor has marked the node as a plain operation; without this,
    // AsTextureOperation would return null for it.
    SetKind(NodeKind::TextureOperation);
}

void TextureOperation::TurnIntoArray(SetBindingPair texture) {
    flags_ &= ~TextureFlags::Bindless;
    set_ = texture.SetIndex;
    binding_ = texture.Binding;
}

void TextureOperation::TurnIntoArray(SetBindingPair texture, SetBindingPair sampler) {
    TurnIntoArray(texture);
    samplerSet_ = sampler.SetIndex;
    samplerBinding_ = sampler.Binding;
}

void TextureOperation::SetBinding(SetBindingPair texture) {
    // Only a bindless access has the handle at source 0; on a bound one the removal would drop a
    // real argument. Later sources move down by one.
    if (Common::HasFlag(flags_, TextureFlags::Bindless)) {
        flags_ &= ~TextureFlags::Bindless;
        RemoveSource(0);
    }
    set_ = texture.SetIndex;
    binding_ = texture.Binding;
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
