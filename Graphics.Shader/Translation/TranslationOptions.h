/*
 * Carries the settings of one translation as a plain value. The defaults are GLSL, convention 0
 * and no flags; without the Compute flag, Translator::DecodeShader expects a graphics program
 * header at the address it is given.
 */
#pragma once
#include <cstdint>

#include "Graphics.Shader/Translation/TargetLanguage.h"
#include "Graphics.Shader/Translation/TranslationFlags.h"

namespace Ferrow::Graphics::Shader::Translation {

struct TranslationOptions {
    Translation::TargetLanguage TargetLanguage = Translation::TargetLanguage::Glsl;
    // Chooses between the two host conventions (0 or 1); the command line passes 1.
    int32_t TargetApi = 0;
    TranslationFlags Flags = TranslationFlags::None;

    TranslationOptions() = default;
    TranslationOptions(Translation::TargetLanguage targetLanguage, int32_t targetApi, TranslationFlags flags)
        : TargetLanguage(targetLanguage), TargetApi(targetApi), Flags(flags) {}
};

} // namespace Ferrow::Graphics::Shader::Translation
