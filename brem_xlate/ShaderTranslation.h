#pragma once
#include "Graphics.Shader/ShaderProgram.h"
#include "Graphics.Shader/Translation/TranslationFlags.h"
#include "brem_xlate/Accessor.h"
#include "brem_xlate/TranslatedShader.h"

namespace QeltXlate {

// Drives the translator library over one job's accessor: decode from address 0, then translate
// to a SPIR-V module for the Vulkan-style target. Failures propagate.
Ferrow::Graphics::Shader::ShaderProgram TranslateShader(Accessor& accessor,
                                                        Ferrow::Graphics::Shader::Translation::TranslationFlags flags);

// The same, with the translation's memory kept in the result until the caller drops it.
TranslatedShader TranslateShaderKept(Accessor& accessor, Ferrow::Graphics::Shader::Translation::TranslationFlags flags);

} // namespace QeltXlate
