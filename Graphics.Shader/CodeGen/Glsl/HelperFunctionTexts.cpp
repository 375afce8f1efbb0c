/*
 * Keeps GLSL helper sources inside the binary and hands them out by path, registering them with
 * the shared resource store on first use.
 */
#include "Graphics.Shader/CodeGen/Glsl/HelperFunctionTexts.h"

#include <mutex>

#include "Common/EmbeddedResources.h"
#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::HelperFunctionTexts {

namespace {

// The .glsl files of HelperFunctions/, compiled in by the build.
constexpr Common::EmbeddedResource Stored[] = {
#include "Graphics.Shader/CodeGen/Glsl/HelperFunctionTexts.inc"
};

} // namespace

void RegisterContainer() {
    static std::once_flag once;
    std::call_once(once, [] {
        Common::EmbeddedResources::RegisterContainer({Common::EmbeddedResources::DefaultContainerName, Stored});
    });
}

std::string Read(std::string_view path) {
    // Registering here spares callers of Read an earlier RegisterContainer call. After the first
    // time it costs just the once-flag check, also when several threads arrive together.
    RegisterContainer();
    std::optional<std::string> text = Common::EmbeddedResources::ReadAllText(path);
    if (!text) {
        throw Common::InvalidOperationException("The stored text \"" + std::string(path) + "\" was not found.");
    }
    return *text;
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::HelperFunctionTexts
