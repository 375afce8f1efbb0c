#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Graphics.Shader/ShaderProgramInfo.h"

namespace QeltXlate {

// The `<key>.res.json` description of one translated shader: what the job said, what the
// accessor noted and was asked, and the module's resources with their bindings.
struct ResultFile {
    std::optional<std::string> Key;
    std::optional<std::string> Stage;
    std::vector<std::string> Notes;
    std::set<int32_t> TexQueried;
    std::set<int32_t> ImgQueried;

    // The file's text; members in the fixed order, descriptor set numbers left out.
    std::string Format(const Ferrow::Graphics::Shader::ShaderProgramInfo& info) const;
};

} // namespace QeltXlate
