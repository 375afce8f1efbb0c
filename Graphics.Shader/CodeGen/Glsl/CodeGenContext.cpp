/*
 * Collects the GLSL text of one program line by line and keeps the indentation in step with the
 * open scopes. The constructor also settles the name of every function once, and FunctionName
 * later hands those names out by position, so the program's function list must not grow or change
 * order while the context is in use.
 */
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"

#include <set>

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {

namespace {

template <class T>
const T& Required(const T* value, const char* name) {
    if (value == nullptr) throw Common::ArgumentNullException(name);
    return *value;
}

} // namespace

CodeGenContext::CodeGenContext(StructuredIr::StructuredProgramInfo& info, const CodeGenParameters& parameters)
    : Info(info),
      AttributeUsage(Required(parameters.AttributeUsage, "AttributeUsage")),
      Definitions(Required(parameters.Definitions, "Definitions")),
      Properties(Required(parameters.Properties, "Properties")),
      HostCapabilities(parameters.HostCapabilities),
      Logger(parameters.Logger),
      TargetApi(parameters.TargetApi) {
    std::set<std::string> used;
    for (size_t i = 0; i < info.Functions.size(); i++) {
        std::string name = info.Functions[i]->Name();
        // A second "f" at index 1 becomes "f_1".
        if (!used.insert(name).second) name += "_" + std::to_string(i);
        // Records the suffixed name as well, so a later function that is itself called "f_1"
        // counts as a repeat.
        used.insert(name);
        functionNames_.push_back(std::move(name));
    }
}

void CodeGenContext::AppendLine(std::string_view text) {
    if (!text.empty()) {
        text_ += indentation_;
        text_ += text;
    }
    text_ += '\n';
}

void CodeGenContext::EnterScope() {
    AppendLine("{");
    level_++;
    indentation_ = GetIndentation(level_);
}

void CodeGenContext::LeaveScope(std::string_view suffix) {
    if (level_ == 0) return;
    // The level drops before the brace is written, which lines it up with its opening brace.
    level_--;
    indentation_ = GetIndentation(level_);
    AppendLine("}" + std::string(suffix));
}

StructuredIr::StructuredFunction* CodeGenContext::GetFunction(int32_t id) const {
    if (id < 0 || static_cast<size_t>(id) >= Info.Functions.size()) {
        throw Common::IndexOutOfRangeException();
    }
    return Info.Functions[static_cast<size_t>(id)];
}

const std::string& CodeGenContext::FunctionName(const StructuredIr::StructuredFunction& function) const {
    for (size_t i = 0; i < Info.Functions.size(); i++) {
        if (Info.Functions[i] == &function) return functionNames_[i];
    }
    // Functions are matched by address; one outside the program keeps its own name.
    return function.Name();
}

std::string CodeGenContext::GetIndentation(int32_t level) { return std::string(static_cast<size_t>(level) * 4, ' '); }

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl
