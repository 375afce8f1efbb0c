#pragma once
#include <cstdint>

#include "Graphics.Shader/CodeGen/ILogger.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Graphics.Shader/Translation/HostCapabilities.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Ferrow::Graphics::Shader::CodeGen {

// What a back end receives besides the structured program. The pointed-to objects belong to the
// translation and outlive the back end's run.
struct CodeGenParameters {
    const Translation::AttributeUsage* AttributeUsage = nullptr;
    const Translation::ShaderDefinitions* Definitions = nullptr;
    const StructuredIr::ShaderProperties* Properties = nullptr;
    Translation::HostCapabilities HostCapabilities{};
    ILogger* Logger = nullptr;
    int32_t TargetApi = 0;
};

} // namespace Ferrow::Graphics::Shader::CodeGen
