/*
 * Writes the head of a GLSL shader into the shared CodeGenContext: version and extensions,
 * resources, the stage's layouts, inputs and outputs, and last the helper functions the program
 * uses. Declare runs these steps in a fixed order, because GLSL wants the version line first and
 * extensions ahead of other code. Resources come from the context's Properties and stage facts
 * from its Definitions, while the list of inputs, outputs and helpers comes from the program info.
 * TargetApi 1 adds descriptor sets and picks the Vulkan variants.
 */
#include "Graphics.Shader/CodeGen/Glsl/Declarations.h"

#include <algorithm>
#include <vector>

#include "Common/EmbeddedResources.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/HelperFunctionTexts.h"
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TessPatchType.h"
#include "Graphics.Shader/TessSpacing.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Declarations {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using StructuredIr::IoDefinition;
using StructuredIr::StructuredProgramInfo;
using Translation::AggregateType;
using Translation::PixelImap;

namespace {

// The transform-feedback entry of the position; user location L, component C is 32 + 4L + C.
constexpr int32_t PositionEntry = 28;

std::string Str(int32_t value) { return std::to_string(value); }

// Writes each buffer as an interface block. The block is called by the buffer's name with an
// underscore in front and the instance by the plain name, so the two do not clash and a field is
// reached as name.field.
void DeclareBuffers(CodeGenContext& context, const StructuredIr::ShaderProperties::BufferMap& buffers,
                    std::string_view keyword) {
    for (const auto& [binding, buffer] : buffers) {
        // Layout 0 selects std140 and any other value std430.
        std::string layout = buffer.Layout != 0 ? "std430" : "std140";
        std::string set = context.TargetApi == 1 ? "set = " + Str(buffer.Set) + ", " : "";
        context.AppendLine("layout (" + set + "binding = " + Str(buffer.Binding) + ", " + layout + ") " +
                           std::string(keyword) + " _" + buffer.Name);
        context.EnterScope();
        for (const StructuredIr::StructureField& field : buffer.Type.Fields()) {
            if (Common::HasFlag(field.Type, AggregateType::Array)) {
                // GetVarTypeName throws for a type that still has the Array flag, so the flag is
                // taken off and the length goes behind the field name. A length of 0 or less
                // leaves the brackets empty, which makes a runtime-sized array; GLSL accepts that
                // only as the last member of a storage block.
                std::string typeName = GetVarTypeName(context, field.Type & ~AggregateType::Array);
                std::string length = field.ArrayLength > 0 ? Str(field.ArrayLength) : "";
                context.AppendLine(typeName + " " + field.Name + "[" + length + "];");
            } else {
                context.AppendLine(GetVarTypeName(context, field.Type) + " " + field.Name + ";");
            }
        }
        context.LeaveScope(" " + buffer.Name + ";");
        context.AppendLine();
    }
}

// Without the shared keyword a memory is a plain global, of which every invocation has its own
// copy; with it, the invocations of one compute workgroup use the same memory.
void DeclareMemories(CodeGenContext& context, const StructuredIr::ShaderProperties::MemoryMap& memories,
                     bool isShared) {
    std::string prefix = isShared ? "shared " : "";
    for (const auto& [id, memory] : memories) {
        std::string typeName = GetVarTypeName(context, memory.Type & ~AggregateType::Array);
        std::string line = prefix + typeName + " " + memory.Name;
        if (Common::HasFlag(memory.Type, AggregateType::Array)) {
            line += memory.ArrayLength > 0 ? "[" + Str(memory.ArrayLength) + "]" : "[]";
        }
        context.AppendLine(line + ";");
    }
}

// A length of 1 means a single resource and gets no brackets. Greater lengths are written out, and
// 0 or less gives "[]", an array without a stated size.
std::string ArrayPart(int32_t length) {
    if (length > 1) return "[" + NumberFormatter::FormatInt(length) + "]";
    return length == 1 ? "" : "[]";
}

void DeclareSamplers(CodeGenContext& context) {
    for (const auto& [key, texture] : context.Properties.Textures()) {
        // A separate texture gets a texture-only type; the others get a type that combines texture
        // and sampler.
        std::string typeName = texture.Separate ? SamplerTypeExtensions::GlslTextureTypeName(texture.Type)
                                                : SamplerTypeExtensions::GlslSamplerTypeName(texture.Type);
        std::string set = context.TargetApi == 1 ? ", set = " + Str(texture.Set) : "";
        context.AppendLine("layout (binding = " + Str(texture.Binding) + set + ") uniform " + typeName + " " +
                           texture.Name + ArrayPart(texture.ArrayLength) + ";");
    }
}

void DeclareImages(CodeGenContext& context) {
    for (const auto& [key, image] : context.Properties.Images()) {
        AggregateType componentType = TextureFormatExtensions::GetComponentType(image.Format);
        std::string typeName = SamplerTypeExtensions::GetGlslImageTypeName(image.Type, componentType);
        if (Common::HasFlag(image.Flags, TextureUsageFlags::ImageCoherent)) typeName = "coherent " + typeName;
        std::string format = TextureFormatExtensions::ToGlslFormat(image.Format);
        // A format without a GLSL name adds no qualifier. The GL_EXT_shader_image_load_formatted
        // extension, enabled in DeclareExtensions, is what allows loads from an image declared
        // that way.
        std::string parts = format.empty() ? "" : ", " + format;
        if (context.TargetApi == 1) parts = ", set = " + Str(image.Set) + parts;
        context.AppendLine("layout (binding = " + Str(image.Binding) + parts + ") uniform " + typeName + " " +
                           image.Name + ArrayPart(image.ArrayLength) + ";");
    }
}

// A count of 3 gives "vec3"; a count outside 2 to 4, including 0, gives "float".
std::string VectorOfCount(int32_t count) { return count >= 2 && count <= 4 ? "vec" + Str(count) : "float"; }

// Throws when there is no capture table or the entry lies outside it, since the vector's own
// operator[] would not check.
const Translation::TransformFeedbackOutput& FeedbackEntry(const CodeGenContext& context, int32_t entry) {
    const auto& outputs = context.Definitions.TransformFeedbackOutputs;
    if (!outputs || entry < 0 || static_cast<size_t>(entry) >= outputs->size()) {
        throw Common::IndexOutOfRangeException();
    }
    return (*outputs)[static_cast<size_t>(entry)];
}

// The result starts with a comma so that it can follow the location inside the same layout list.
// An entry that is not valid gives an empty string, and the output is then declared without being
// captured.
std::string CapturePart(const CodeGenContext& context, int32_t entry) {
    const Translation::TransformFeedbackOutput& output = FeedbackEntry(context, entry);
    if (!output.Valid) return "";
    return ", xfb_buffer = " + Str(output.Buffer) + ", xfb_offset = " + Str(output.Offset) +
           ", xfb_stride = " + Str(output.Stride);
}

// Declares one user input in one of two shapes. With transform feedback on, a fragment input is
// split by the same component count that DeclareOutputAttribute uses, because the two sides of a
// stage interface have to match: a lone component becomes a float of its own, and a longer run
// becomes one vector. In all other cases the whole location is one variable of its user-defined
// type.
void DeclareInputAttribute(CodeGenContext& context, int32_t location, int32_t component) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    std::string suffix = IsArrayAttributeGlsl(definitions.Stage, false) ? "[]" : "";
    std::string qualifier;
    if (definitions.Stage == ShaderStage::Fragment) {
        if (location < 0 || location >= static_cast<int32_t>(definitions.ImapTypes.size())) {
            throw Common::IndexOutOfRangeException();
        }
        // Only flat and noperspective need a word; with no qualifier GLSL interpolates with
        // perspective correction.
        PixelImap type = definitions.ImapTypes[static_cast<size_t>(location)].GetFirstUsedType();
        if (type == PixelImap::Flat) qualifier = "flat ";
        if (type == PixelImap::NoPerspective) qualifier = "noperspective ";
    }
    std::string name = "in_attr" + Str(location);
    if (definitions.TransformFeedbackEnabled && definitions.Stage == ShaderStage::Fragment) {
        if (definitions.GetTransformFeedbackOutputComponents(location, component) == 1) {
            // Component 1 of location 2 is declared as in_attr2_y. The mask keeps the index within
            // the four letters.
            context.AppendLine("layout (location = " + Str(location) + ", component = " + Str(component) + ") " +
                               qualifier + "in float " + name + "_" + "xyzw"[component & 3] + suffix + ";");
        } else {
            // The layout names no component, so the vector starts at component 0 and takes the
            // count found there as its width.
            int32_t count = definitions.GetTransformFeedbackOutputComponents(location, 0);
            context.AppendLine("layout (location = " + Str(location) + ") in " + VectorOfCount(count) + " " + name +
                               ";");
        }
        return;
    }
    // Masking the location with 31 keeps the shift inside the 32 bits of 1u, as a longer shift is
    // undefined in C++. The qualifier also needs host support, the same condition under which
    // DeclareExtensions enables its extension.
    bool passthrough = (context.AttributeUsage.PassthroughAttributeMask & (1u << (location & 31))) != 0 &&
                       context.HostCapabilities.SupportsGeometryShaderPassthrough;
    std::string type = GetVarTypeName(context, definitions.GetUserDefinedType(location, false), false);
    context.AppendLine("layout (" + std::string(passthrough ? "passthrough, " : "") + "location = " + Str(location) +
                       ") " + qualifier + "in " + type + " " + name + suffix + ";");
}

// Declares one user output. Only the stage that ends the vertex pipeline carries the capture
// layout, and there the output is split into floats or a vector by its component count. Otherwise
// it is a single variable covering the location.
void DeclareOutputAttribute(CodeGenContext& context, int32_t location, int32_t component) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    std::string name = "out_attr" + Str(location);
    std::string arraySuffix = IsArrayAttributeGlsl(definitions.Stage, true) ? "[]" : "";
    if (definitions.TransformFeedbackEnabled && definitions.EndsVertexPipeline) {
        if (definitions.GetTransformFeedbackOutputComponents(location, component) == 1) {
            // Component 1 of location 2 reads entry 32 + 4 * 2 + 1 = 41.
            std::string capture = CapturePart(context, 32 + 4 * location + component);
            context.AppendLine("layout (location = " + Str(location) + ", component = " + Str(component) + capture +
                               ") out float " + name + "_" + "xyzw"[component & 3] + arraySuffix + ";");
        } else {
            // A vector is captured as a whole, so the entry of its component 0 gives buffer,
            // offset and stride; for location 2 that is entry 40.
            std::string capture = CapturePart(context, 32 + 4 * location);
            int32_t count = definitions.GetTransformFeedbackOutputComponents(location, 0);
            context.AppendLine("layout (location = " + Str(location) + capture + ") out " + VectorOfCount(count) + " " +
                               name + arraySuffix + ";");
        }
        return;
    }
    // Fragment outputs take the type of their colour target; other stages declare a full vec4.
    std::string type = definitions.Stage == ShaderStage::Fragment
                           ? GetVarTypeName(context, definitions.GetFragmentOutputColorType(location), false)
                           : "vec4";
    // GLSL does not promise that equal expressions in two different shaders give equal results
    // unless the output is invariant. The qualifier is added just for location 0 of a vertex
    // shader at reduced precision.
    if (context.HostCapabilities.ReducedPrecision && definitions.Stage == ShaderStage::Vertex && location == 0) {
        context.AppendLine("layout (location = 0) invariant out " + type + " " + name + arraySuffix + ";");
    } else {
        context.AppendLine("layout (location = " + Str(location) + ") out " + type + " " + name + arraySuffix + ";");
    }
}

// Returns copies in program order, so a caller may sort them without disturbing the program info.
std::vector<IoDefinition> Filter(const StructuredProgramInfo& info, StorageKind kind, IoVariable variable) {
    std::vector<IoDefinition> found;
    for (const IoDefinition& definition : info.IoDefinitions) {
        if (definition.StorageKind == kind && definition.IoVariable == variable) found.push_back(definition);
    }
    return found;
}

// The sort is stable, so components that share a location stay in the order the program listed
// them.
void SortByLocation(std::vector<IoDefinition>& definitions) {
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const IoDefinition& a, const IoDefinition& b) { return a.Location < b.Location; });
}

void DeclareInputAttributes(CodeGenContext& context, std::vector<IoDefinition> inputs) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    // Indexed inputs become one vec4 array that starts at location 0 and covers MaxAttributes
    // locations. The single definitions are skipped, as they would claim the same locations again.
    if (definitions.InputsIndexed) {
        // The vertex dimension comes first, so an element is reached by vertex and then by
        // location.
        std::string perVertex = IsArrayAttributeGlsl(definitions.Stage, false) ? "[]" : "";
        context.AppendLine("layout (location = 0) in vec4 in_attr" + perVertex + "[" + Str(MaxAttributes) + "];");
        context.AppendLine();
        return;
    }
    SortByLocation(inputs);
    for (const IoDefinition& input : inputs) DeclareInputAttribute(context, input.Location, input.Component);
    if (!inputs.empty()) context.AppendLine();
}

void DeclareOutputAttributes(CodeGenContext& context, std::vector<IoDefinition> outputs) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    if (definitions.OutputsIndexed) {
        std::string perVertex = IsArrayAttributeGlsl(definitions.Stage, true) ? "[]" : "";
        context.AppendLine("layout (location = 0) out vec4 out_attr" + perVertex + "[" + Str(MaxAttributes) + "];");
        context.AppendLine();
        return;
    }
    SortByLocation(outputs);
    size_t first = 0;
    // Dual-source blending takes two colours from one location, told apart by index. With the
    // first output at location 0, out_attr0 gets index 0 and out_attr1 gets index 1, both at
    // location 0. The two lines are written even if the program lists fewer outputs, and an empty
    // list falls back to location 0.
    if (definitions.Stage == ShaderStage::Fragment && definitions.GraphicsState.DualSourceBlendEnable) {
        int32_t location = outputs.empty() ? 0 : outputs[0].Location;
        context.AppendLine("layout (location = " + Str(location) + ", index = 0) out vec4 out_attr" + Str(location) +
                           ";");
        context.AppendLine("layout (location = " + Str(location) + ", index = 1) out vec4 out_attr" +
                           Str(location + 1) + ";");
        // The two lines above replace the first two outputs in the list; std::min keeps the loop's
        // start within a shorter list.
        first = std::min<size_t>(2, outputs.size());
    }
    for (size_t i = first; i < outputs.size(); i++) {
        DeclareOutputAttribute(context, outputs[i].Location, outputs[i].Component);
    }
    if (outputs.size() > first) context.AppendLine();
}

// The layout takes the location that AttributeUsage assigns to the patch attribute, while the
// variable name keeps the definition's own location. Code that refers to the variable must
// therefore use the unmapped number.
void DeclarePerPatch(CodeGenContext& context, std::vector<IoDefinition> definitions, bool isOutput) {
    // Inputs are put in order of location; outputs stay in the order of the program's definitions.
    if (!isOutput) SortByLocation(definitions);
    for (const IoDefinition& definition : definitions) {
        int32_t location = context.AttributeUsage.GetPerPatchAttributeLocation(definition.Location);
        context.AppendLine("layout (location = " + Str(location) + ") patch " + (isOutput ? "out" : "in") +
                           " vec4 patch_attr_" + Str(definition.Location) + ";");
    }
    if (!definitions.empty()) context.AppendLine();
}

// Must run before anything else is appended, because GLSL accepts only comments and white space
// ahead of the version line. The extensions are asked for with "enable", which makes a compiler
// warn about one it lacks, where "require" would fail.
void DeclareExtensions(CodeGenContext& context) {
    const Translation::HostCapabilities& host = context.HostCapabilities;
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    context.AppendLine(context.TargetApi == 1 ? "#version 460 core" : "#version 450 core");
    context.AppendLine("#extension GL_ARB_gpu_shader_int64 : enable");
    // AppendHelperFunction picks the subgroup names in the helper texts by this same flag, so the
    // two choices have to change together.
    if (host.SupportsShaderBallot) {
        context.AppendLine("#extension GL_ARB_shader_ballot : enable");
    } else {
        context.AppendLine("#extension GL_KHR_shader_subgroup_basic : enable");
        context.AppendLine("#extension GL_KHR_shader_subgroup_ballot : enable");
    }
    // Shuffles by a per-invocation index and the relative shuffles exist only in these forms.
    context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle : enable");
    context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle_relative : enable");
    context.AppendLine("#extension GL_ARB_shader_group_vote : enable");
    context.AppendLine("#extension GL_EXT_shader_image_load_formatted : enable");
    context.AppendLine("#extension GL_EXT_texture_shadow_lod : enable");

    switch (definitions.Stage) {
    case ShaderStage::Compute: context.AppendLine("#extension GL_ARB_compute_shader : enable"); break;
    case ShaderStage::Fragment:
        // The ARB interlock wins when the host has both; the Intel ordering extension is the
        // fallback.
        if (host.SupportsFragmentShaderInterlock) {
            context.AppendLine("#extension GL_ARB_fragment_shader_interlock : enable");
        } else if (host.SupportsFragmentShaderOrderingIntel) {
            context.AppendLine("#extension GL_INTEL_fragment_shader_ordering : enable");
        }
        break;
    case ShaderStage::Vertex:
        context.AppendLine("#extension GL_ARB_shader_draw_parameters : enable");
        context.AppendLine("#extension GL_ARB_shader_viewport_layer_array : enable");
        break;
    case ShaderStage::TessellationControl:
    case ShaderStage::TessellationEvaluation:
    case ShaderStage::Geometry: context.AppendLine("#extension GL_ARB_shader_viewport_layer_array : enable"); break;
    default: break;
    }
    if (definitions.GeometryPassthrough && host.SupportsGeometryShaderPassthrough) {
        context.AppendLine("#extension GL_NV_geometry_shader_passthrough : enable");
    }
    if (host.SupportsViewportMask) context.AppendLine("#extension GL_NV_viewport_array2 : enable");
    context.AppendLine("#pragma optionNV(fastmath off)");
    context.AppendLine();
    context.AppendLine("const int undef = 0;");
    context.AppendLine();
}

// Writes the layout lines that belong to the stage itself. Vertex and fragment shaders have none
// here and fall through to the default.
void DeclareStageLayout(CodeGenContext& context) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    const GpuGraphicsState& state = definitions.GraphicsState;
    switch (definitions.Stage) {
    case ShaderStage::Geometry:
        context.AppendLine("layout (invocations = " + Str(definitions.ThreadsPerInputPrimitive) + ", " +
                           InputTopologyExtensions::GlslString(state.Topology) + ") in;");
        // A passthrough geometry shader hands the incoming vertices on unchanged, so it redeclares
        // the built-in input block and states no output topology or vertex limit.
        if (definitions.GeometryPassthrough && context.HostCapabilities.SupportsGeometryShaderPassthrough) {
            context.AppendLine("layout (passthrough) in gl_PerVertex");
            context.EnterScope();
            context.AppendLine("vec4 gl_Position;");
            context.AppendLine("float gl_PointSize;");
            context.AppendLine("float gl_ClipDistance[];");
            context.LeaveScope(";");
        } else {
            context.AppendLine("layout (" + OutputTopologyExtensions::GlslString(definitions.OutputTopology) +
                               ", max_vertices = " + Str(definitions.MaxOutputVertices) + ") out;");
        }
        context.AppendLine();
        break;
    case ShaderStage::TessellationControl:
        // A tessellation control shader runs once per output vertex, so the thread count is also
        // the patch's vertex count.
        context.AppendLine("layout (vertices = " + Str(definitions.ThreadsPerInputPrimitive) + ") out;");
        context.AppendLine();
        break;
    case ShaderStage::TessellationEvaluation: {
        bool clockwise = state.TessellationClockwise;
        // Vulkan's tessellation domain has its origin at the other corner.
        if (context.TargetApi == 1) clockwise = !clockwise;
        context.AppendLine("layout (" + TessPatchTypeExtensions::Glsl(state.TessellationPatchType) + ", " +
                           TessSpacingExtensions::Glsl(state.TessellationSpacing) + ", " + (clockwise ? "cw" : "ccw") +
                           ") in;");
        context.AppendLine();
        break;
    }
    default: break;
    }
}

// Fragment shaders record their user outputs as FragmentOutputColor and the other stages as
// UserDefined, so the variable to look for depends on the stage.
bool IsUserDefinedOutput(ShaderStage stage, const IoDefinition& definition) {
    IoVariable wanted = stage == ShaderStage::Fragment ? IoVariable::FragmentOutputColor : IoVariable::UserDefined;
    return definition.StorageKind == StorageKind::Output && definition.IoVariable == wanted;
}

// Redeclares gl_PerVertex to attach the capture layout to gl_Position. It writes nothing unless
// this stage ends the vertex pipeline with transform feedback on and the position's entry is
// valid; the built-in declaration then stays in force.
void DeclareTransformFeedbackPosition(CodeGenContext& context) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    if (!definitions.TransformFeedbackEnabled || !definitions.EndsVertexPipeline) return;
    const Translation::TransformFeedbackOutput& position = FeedbackEntry(context, PositionEntry);
    if (!position.Valid) return;
    context.AppendLine("layout (xfb_buffer = " + Str(position.Buffer) + ", xfb_offset = " + Str(position.Offset) +
                       ", xfb_stride = " + Str(position.Stride) + ") out gl_PerVertex");
    context.EnterScope();
    context.AppendLine("vec4 gl_Position;");
    // Tessellation control writes its built-in outputs through the array gl_out, one element per
    // vertex, so the redeclared block has to be that array.
    context.LeaveScope(definitions.Stage == ShaderStage::TessellationControl ? " gl_out[];" : ";");
}

} // namespace

void Declare(CodeGenContext& context, const StructuredProgramInfo& info) {
    const Translation::ShaderDefinitions& definitions = context.Definitions;
    DeclareExtensions(context);

    DeclareBuffers(context, context.Properties.ConstantBuffers(), "uniform");
    DeclareBuffers(context, context.Properties.StorageBuffers(), "buffer");
    DeclareMemories(context, context.Properties.LocalMemories(), false);
    DeclareMemories(context, context.Properties.SharedMemories(), true);
    DeclareSamplers(context);
    DeclareImages(context);

    // A compute shader has no user inputs or outputs, so its workgroup size replaces the whole
    // stage interface.
    if (definitions.Stage == ShaderStage::Compute) {
        context.AppendLine("layout (local_size_x = " + NumberFormatter::FormatInt(definitions.ComputeLocalSizeX) +
                           ", local_size_y = " + NumberFormatter::FormatInt(definitions.ComputeLocalSizeY) +
                           ", local_size_z = " + NumberFormatter::FormatInt(definitions.ComputeLocalSizeZ) + ") in;");
        context.AppendLine();
    } else {
        DeclareStageLayout(context);
        DeclareInputAttributes(context, Filter(info, StorageKind::Input, IoVariable::UserDefined));
        std::vector<IoDefinition> outputs;
        for (const IoDefinition& definition : info.IoDefinitions) {
            if (IsUserDefinedOutput(definitions.Stage, definition)) outputs.push_back(definition);
        }
        DeclareOutputAttributes(context, std::move(outputs));
        DeclarePerPatch(context, Filter(info, StorageKind::InputPerPatch, IoVariable::UserDefined), false);
        DeclarePerPatch(context, Filter(info, StorageKind::OutputPerPatch, IoVariable::UserDefined), true);
        DeclareTransformFeedbackPosition(context);
    }

    if (definitions.Stage == ShaderStage::Fragment) {
        // Moves the depth and stencil tests ahead of the shader, so a fragment that fails them has
        // no side effects such as image or buffer writes.
        if (definitions.GraphicsState.EarlyFragmentTests) {
            context.AppendLine("layout (early_fragment_tests) in;");
            context.AppendLine();
        }
        // By default GLSL puts the origin of gl_FragCoord at the lower left; the redeclaration
        // moves it to the upper left.
        if (definitions.GraphicsState.OriginUpperLeft) {
            context.AppendLine("layout (origin_upper_left) in vec4 gl_FragCoord;");
            context.AppendLine();
        }
    }

    // A helper's text is an embedded resource, looked up by the container's name, a slash and its
    // own path.
    const std::string container = std::string(Common::EmbeddedResources::DefaultContainerName) + "/";
    if (Common::HasFlag(info.UsedHelpers, StructuredIr::UsedHelperFlags::MultiplyHighS32)) {
        AppendHelperFunction(context, container + std::string(HelperFunctionTexts::MultiplyHighS32));
    }
    if (Common::HasFlag(info.UsedHelpers, StructuredIr::UsedHelperFlags::MultiplyHighU32)) {
        AppendHelperFunction(context, container + std::string(HelperFunctionTexts::MultiplyHighU32));
    }
    if (Common::HasFlag(info.UsedHelpers, StructuredIr::UsedHelperFlags::SwizzleAdd)) {
        AppendHelperFunction(context, container + std::string(HelperFunctionTexts::SwizzleAdd));
    }
}

// Splits the type into element bits and count bits: the element gives the scalar name and a vector
// prefix, and the count chooses between them. Any further bit, such as Array, or an element
// without a name here ends in an ArgumentException, so callers with an array strip that flag
// first.
std::string GetVarTypeName(const CodeGenContext& context, AggregateType type, bool precise) {
    // Reduced precision overrides the caller's wish for "precise".
    if (context.HostCapabilities.ReducedPrecision) precise = false;
    AggregateType element = type & AggregateType::ElementTypeMask;
    AggregateType count = type & AggregateType::ElementCountMask;
    bool valid = (type & ~(AggregateType::ElementTypeMask | AggregateType::ElementCountMask)) == AggregateType{};
    std::string base;
    std::string vectorPrefix;
    switch (element) {
    // There is no vector of void, so any other count leaves the base empty and is rejected below.
    case AggregateType::Void: base = count == AggregateType::Scalar ? "void" : ""; break;
    case AggregateType::Bool:
        base = "bool";
        vectorPrefix = "bvec";
        break;
    case AggregateType::FP32:
        base = precise ? "precise float" : "float";
        vectorPrefix = precise ? "precise vec" : "vec";
        break;
    case AggregateType::FP64:
        base = "double";
        vectorPrefix = "dvec";
        break;
    case AggregateType::S32:
        base = "int";
        vectorPrefix = "ivec";
        break;
    case AggregateType::U32:
        base = "uint";
        vectorPrefix = "uvec";
        break;
    default: break;
    }
    if (!valid || base.empty()) {
        throw Common::ArgumentException("Invalid variable type \"" + Common::ToString(type) + "\".");
    }
    if (count == AggregateType::Scalar) return base;
    // The count field holds the number of components less one: a stored 3 gives 4, and FP32
    // becomes "vec4".
    int32_t components = (Common::ToUnderlying(count) >> Common::ToUnderlying(AggregateType::ElementCountShift)) + 1;
    return vectorPrefix + Str(components);
}

// Tessellation and geometry stages see all vertices of a patch or primitive at once, so their
// inputs have a vertex dimension. Of the outputs, only those of tessellation control do.
bool IsArrayAttributeGlsl(ShaderStage stage, bool isOutput) {
    if (isOutput) return stage == ShaderStage::TessellationControl;
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

// Reads a helper's text, fills in its subgroup placeholders for the host and appends it.
// AppendLine indents just the first line of what it is given, so a text of several lines lines up
// only when written at level 0.
void AppendHelperFunction(CodeGenContext& context, std::string_view path) {
    std::string text = HelperFunctionTexts::Read(path);
    auto replaceAll = [&text](std::string_view from, std::string_view to) {
        // The search goes on behind the inserted text, so a replacement is not scanned again and
        // the loop ends.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    // Four spaces match the step of GetIndentation.
    replaceAll("\t", "    ");
    bool arb = context.HostCapabilities.SupportsShaderBallot;
    replaceAll("$SUBGROUP_INVOCATION$", arb ? "gl_SubGroupInvocationARB" : "gl_SubgroupInvocationID");
    replaceAll("$SUBGROUP_BROADCAST$", arb ? "readInvocationARB" : "subgroupBroadcast");
    context.AppendLine(text);
    context.AppendLine();
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Declarations
