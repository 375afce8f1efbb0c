#pragma once
#include <cstdint>

#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Transforms/OperationInserter.h"

// What the vertex and geometry stages run as compute share: the place of an input or output in
// a vertex record, and reads of the vertex information buffer and of the invocation's id.
namespace Ferrow::Graphics::Shader::Translation::Transforms::ComputeIo {

// Fields of "vb_info".
inline constexpr int32_t VertexCountsField = 0;
inline constexpr int32_t VertexStridesField = 2;
inline constexpr int32_t VertexOffsetsField = 3;

// The word offset of the variable that an Input or Output load or store of kind addresses; false
// when it has no place in the records (or its address is not made of constants).
bool TryGetOffset(const ResourceReservations& reservations, const IntermediateRepresentation::Operation* operation,
                  IntermediateRepresentation::StorageKind kind, int32_t& offset);

// A component of a uvec4 field, or of element `element` of an array field; into dest when given.
IntermediateRepresentation::Operand* LoadVertexInfo(OperationInserter& inserter, const ResourceManager& resources,
                                                    int32_t field, int32_t component,
                                                    IntermediateRepresentation::Operand* dest = nullptr);
IntermediateRepresentation::Operand* LoadVertexInfoElement(OperationInserter& inserter,
                                                           const ResourceManager& resources, int32_t field,
                                                           int32_t element, int32_t component);
IntermediateRepresentation::Operand* LoadGlobalId(OperationInserter& inserter, int32_t component,
                                                  IntermediateRepresentation::Operand* dest = nullptr);

// Inputs a compute shader has as they are: the invocation's id and the subgroup's.
bool IsComputeInput(IntermediateRepresentation::IoVariable variable);

// The variable of an Input or Output access, for the log; "Invalid" when it is not a constant.
IntermediateRepresentation::IoVariable VariableOf(const IntermediateRepresentation::Operation* operation);
void LogInvalid(IGpuAccessor& accessor, bool input, IntermediateRepresentation::IoVariable variable);

// Output loads and stores of the record under construction, kept in local_vertex_data; false
// (and a log line) when the output has no place in the record.
bool RewriteOutput(OperationInserter& inserter, const ResourceManager& resources, IGpuAccessor& accessor,
                   IntermediateRepresentation::Operation* operation);

} // namespace Ferrow::Graphics::Shader::Translation::Transforms::ComputeIo
