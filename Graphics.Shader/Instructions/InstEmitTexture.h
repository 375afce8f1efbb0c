#pragma once
// Operand reading and type conversions shared by the texture and surface emitters.
#include <cstdint>

#include "Graphics.Shader/Decoders/TexDim.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureFlags.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TextureFormat.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/ResourceManager.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

// The 4-bit targets of the short texture forms; the values are the encoding's.
enum class TexsTarget : int32_t {};
enum class TldsTarget : int32_t {};

// Reads consecutive registers as copies, so that destinations overlapping them leave the
// sources intact; past the zero register every read is Constant 0 and emits nothing.
class RegisterCursor {
public:
    RegisterCursor(Translation::EmitterContext& context, int32_t start);
    IntermediateRepresentation::Operand* Next();

private:
    Translation::EmitterContext& context_;
    int32_t index_;
};

Translation::ResourceManager& TextureResources(Translation::EmitterContext& context);
IGpuAccessor& TextureAccessor(Translation::EmitterContext& context);

SamplerType ConvertSamplerType(Decoders::TexDim dim);
SamplerType ConvertSamplerType(TexsTarget target);
SamplerType ConvertSamplerType(TldsTarget target);
IntermediateRepresentation::TextureFlags ConvertTextureFlags(TexsTarget target);
IntermediateRepresentation::TextureFlags ConvertTextureFlags(TldsTarget target);

// Surfaces: the image type of a dimension (None for 6 and 7), and the element tables of the
// sized and atomic forms by their 3-bit size.
SamplerType ConvertSurfaceType(int32_t dim);
int32_t GetSuComponents(int32_t size);
int32_t GetSuComponentSizeInBytesLog2(int32_t size);
int32_t GetSuatomComponentSizeInBytesLog2(int32_t size);
TextureFormat GetSuTextureFormat(int32_t size);
TextureFormat GetSuatomTextureFormat(int32_t size);
IntermediateRepresentation::TextureFlags GetAtomicOpFlags(int32_t op);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
