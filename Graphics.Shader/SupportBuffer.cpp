/*
 * Describes the support buffer's fields as a structure type. The order of the list is the
 * contract: the IR and ShadowSpreadField pick fields by position, and the header's byte offsets
 * follow from it.
 */
#include "Graphics.Shader/SupportBuffer.h"

namespace Ferrow::Graphics::Shader {

using StructuredIr::StructureField;
using StructuredIr::StructureType;
using Translation::AggregateType;

StructureType SupportBuffer::GetStructureType() {
    // With 16 bytes per field or element, is_bgra spans 16 to 144 (8 * 16), render_scale spans 192
    // to 1360 (73 * 16 = 1168), and shadow_spread at 1424 ends at 1440, which is RequiredSize.
    return StructureType({
        StructureField{AggregateType::U32, "alpha_test"},
        StructureField{AggregateType::Array | AggregateType::U32, "is_bgra", IsBgraLength},
        StructureField{AggregateType::Vector4 | AggregateType::FP32, "viewport_inverse"},
        StructureField{AggregateType::Vector4 | AggregateType::FP32, "viewport_size"},
        StructureField{AggregateType::S32, "frag_scale_count"},
        StructureField{AggregateType::Array | AggregateType::FP32, "render_scale", RenderScaleLength},
        StructureField{AggregateType::Vector4 | AggregateType::S32, "tfe_offset"},
        StructureField{AggregateType::S32, "tfe_vertex_count"},
        StructureField{AggregateType::FP32, "point_size"},
        StructureField{AggregateType::Vector4 | AggregateType::FP32, "pcss"},
        StructureField{AggregateType::Vector4 | AggregateType::FP32, "shadow_spread"},
    });
}

} // namespace Ferrow::Graphics::Shader
