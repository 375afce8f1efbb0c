/*
 * Holds the member list of a buffer block, moved in at construction and then exposed read-only, so
 * the order given by the maker is the order readers see.
 */
#pragma once
#include <utility>
#include <vector>

#include "Graphics.Shader/StructuredIr/StructureField.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The ordered members of a buffer block.
class StructureType {
public:
    StructureType() = default;
    explicit StructureType(std::vector<StructureField> fields) : fields_(std::move(fields)) {}

    const std::vector<StructureField>& Fields() const { return fields_; }

private:
    std::vector<StructureField> fields_;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
