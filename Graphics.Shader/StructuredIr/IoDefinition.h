/*
 * Identifies one shader input or output by value, so it can key a standard hash container: the
 * defaulted equality compares the fields, and the std::hash specialization forwards to
 * GetHashCode.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// One input or output of a program; equal when all four fields are.
struct IoDefinition {
    IntermediateRepresentation::StorageKind StorageKind = IntermediateRepresentation::StorageKind::None;
    IntermediateRepresentation::IoVariable IoVariable = IntermediateRepresentation::IoVariable::Invalid;
    int32_t Location = 0;
    int32_t Component = 0;

    bool operator==(const IoDefinition&) const = default;

    int32_t GetHashCode() const;
    // "Output.UserDefined.3.0"
    std::string ToString() const;
};

} // namespace Ferrow::Graphics::Shader::StructuredIr

template <>
struct std::hash<Ferrow::Graphics::Shader::StructuredIr::IoDefinition> {
    size_t operator()(const Ferrow::Graphics::Shader::StructuredIr::IoDefinition& definition) const noexcept {
        // The step through uint32_t keeps a negative hash code from being sign-extended where
        // size_t is wider: component 128 gives 0x80000000, not 0xFFFFFFFF80000000.
        return static_cast<size_t>(static_cast<uint32_t>(definition.GetHashCode()));
    }
};
