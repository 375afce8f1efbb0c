#pragma once
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// A texture or image access. A bindless one (flag Bindless) carries the handle as source 0.
class TextureOperation : public Operation {
public:
    // The separate sampler starts unset (-1, -1).
    TextureOperation(Instruction inst, SamplerType type, TextureFormat format, TextureFlags flags, int32_t set,
                     int32_t binding, int32_t index, OperandListView dests, OperandListView sources);

    SamplerType Type() const { return type_; }
    void SetType(SamplerType type) { type_ = type; }
    TextureFormat Format() const { return format_; }
    void SetFormat(TextureFormat format) { format_ = format; }
    TextureFlags Flags() const { return flags_; }
    void SetFlags(TextureFlags flags) { flags_ = flags; }
    int32_t Set() const { return set_; }
    int32_t Binding() const { return binding_; }
    int32_t SamplerSet() const { return samplerSet_; }
    int32_t SamplerBinding() const { return samplerBinding_; }

    // Clears Bindless and binds the texture, keeping every source (the former handle too).
    void TurnIntoArray(SetBindingPair texture);
    void TurnIntoArray(SetBindingPair texture, SetBindingPair sampler);
    // Drops the handle source of a bindless access, then binds the texture.
    void SetBinding(SetBindingPair texture);

private:
    SamplerType type_;
    TextureFormat format_;
    TextureFlags flags_;
    int32_t set_;
    int32_t binding_;
    int32_t samplerSet_ = -1;
    int32_t samplerBinding_ = -1;
};

// The node as a texture operation, or null for any other node.
inline TextureOperation* AsTextureOperation(INode* node) {
    return node != nullptr && node->Kind() == INode::NodeKind::TextureOperation ? static_cast<TextureOperation*>(node)
                                                                                : nullptr;
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
