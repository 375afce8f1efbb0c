#include "Graphics.Shader/Translation/Translator.h"

#include <algorithm>
#include <limits>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Decoder.h"

namespace Ferrow::Graphics::Shader::Translation {

namespace {

int32_t CodeSize(const Decoders::DecodedProgram& program, uint64_t headerSize) {
    uint64_t size = 0;
    for (const Decoders::DecodedFunction* function : program) {
        for (const Decoders::Block* block : function->Blocks()) {
            size = std::max(size, block->EndAddress);
        }
    }
    size += headerSize;
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        throw Common::OverflowException("The shader code is larger than 2 GiB.");
    }
    return static_cast<int32_t>(size);
}

// The header must be whole before it is read: the code after it starts at address + 80.
void CheckHeader(IGpuAccessor& gpuAccessor, uint64_t address) {
    if (address > std::numeric_limits<uint64_t>::max() - ShaderHeader::SizeInBytes) {
        throw Common::IndexOutOfRangeException("The program header address is outside the code.");
    }
    std::span<const uint64_t> code = gpuAccessor.GetCode(address, ShaderHeader::SizeInBytes);
    if (code.size() * 8 < static_cast<uint64_t>(ShaderHeader::SizeInBytes)) {
        throw Common::IndexOutOfRangeException("The program header is cut short: the code has " +
                                               std::to_string(code.size() * 8) + " of its 80 bytes.");
    }
}

} // namespace

std::unique_ptr<TranslatorContext> Translator::DecodeShader(uint64_t address, IGpuAccessor& gpuAccessor,
                                                            const TranslationOptions& options) {
    auto arena = std::make_unique<Common::Arena>();
    Common::ArenaScope scope(*arena);

    bool isCompute = Common::HasFlag(options.Flags, TranslationFlags::Compute);
    std::optional<ShaderDefinitions> definitions;
    int32_t localMemorySize;
    uint64_t codeAddress = address;
    if (isCompute) {
        definitions.emplace(CreateComputeDefinitions(gpuAccessor));
        localMemorySize = gpuAccessor.QueryComputeLocalMemorySize();
    } else {
        CheckHeader(gpuAccessor, address);
        ShaderHeader header(gpuAccessor, address);
        definitions.emplace(CreateGraphicsDefinitions(gpuAccessor, header));
        localMemorySize = GetLocalMemorySize(header);
        codeAddress = address + ShaderHeader::SizeInBytes;
    }

    Decoders::DecodedProgram program = Decoders::Decoder::Decode(*definitions, gpuAccessor, codeAddress);
    int32_t size = CodeSize(program, isCompute ? 0 : ShaderHeader::SizeInBytes);

    return std::make_unique<TranslatorContext>(std::move(arena), std::move(*definitions), gpuAccessor, address,
                                               localMemorySize, size, std::move(program), options);
}

ShaderDefinitions Translator::CreateComputeDefinitions(IGpuAccessor& gpuAccessor) {
    int32_t x = gpuAccessor.QueryWorkgroupSizeX();
    int32_t y = gpuAccessor.QueryWorkgroupSizeY();
    int32_t z = gpuAccessor.QueryWorkgroupSizeZ();
    return ShaderDefinitions(ShaderStage::Compute, x, y, z);
}

ShaderDefinitions Translator::CreateGraphicsDefinitions(IGpuAccessor& gpuAccessor, const ShaderHeader& header) {
    TransformFeedbackInfo transformFeedback = GetTransformFeedbackOutputs(gpuAccessor);
    GpuGraphicsState graphicsState = gpuAccessor.QueryGraphicsState();
    bool passthrough = header.Stage == ShaderStage::Geometry && header.GeometryPassthrough;
    bool supportsScaledVertexFormats = gpuAccessor.QueryHostSupportsScaledVertexFormats();
    return ShaderDefinitions(header.Stage, graphicsState, passthrough, header.ThreadsPerInputPrimitive,
                             header.OutputTopology, header.MaxOutputVertexCount, header.ImapTypes, header.OmapTargets,
                             header.OmapSampleMask, header.OmapDepth, supportsScaledVertexFormats,
                             transformFeedback.VecMap, std::move(transformFeedback.Outputs));
}

Translator::TransformFeedbackInfo Translator::GetTransformFeedbackOutputs(IGpuAccessor& gpuAccessor) {
    if (gpuAccessor.QueryTransformFeedbackEnabled()) {
        // The accessor has no way to describe the outputs, so a shader that needs them cannot be
        // translated.
        throw Common::NotSupportedException("Transform feedback is not supported.");
    }
    return TransformFeedbackInfo{};
}

int32_t Translator::GetLocalMemorySize(const ShaderHeader& header) {
    return header.LocalMemoryLowSize + header.LocalMemoryHighSize + header.ReturnStackSize / 32;
}

} // namespace Ferrow::Graphics::Shader::Translation
