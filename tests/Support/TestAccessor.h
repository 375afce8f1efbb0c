/*
 * Stands in for a real GPU accessor in three phases: a test fills the setters and public fields,
 * the code under test asks its questions through the IGpuAccessor overrides, and the test then
 * reads the public record vectors. Most overrides just return the current value of a field, so a
 * change made between two queries shows in the second. Answers about textures come from maps keyed
 * by handle with a default beside them, and the four binding requests all pass through Reserve,
 * which ties them to one shared counter.
 */
#pragma once
// An accessor for tests: answers from code words and constant-buffer-1 bytes held in memory,
// with every other answer a plain field a test can set. It hands out bindings the way the
// command line's accessor does and keeps every logged message.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Graphics.Shader/IGpuAccessor.h"

namespace Ferrow::Tests {

// The host questions, starting at the interface's default answers.
struct HostAnswers {
    // Each field is returned unchanged by the QueryHost or QueryHas override of the same name. A
    // new host question needs both a field here and an override below that forwards it.
    bool SupportsShaderFloat64 = true;
    int32_t GatherBiasPrecision = 0;
    bool ReducedPrecision = false;
    bool HasUnalignedStorageBuffer = false;
    int32_t StorageBufferOffsetAlignment = 16;
    int32_t SubgroupSize = 32;
    bool SupportsScaledVertexFormats = true;
    bool SupportsDepthTransform = true;
    bool SupportsGeometryShaderPassthrough = true;
    bool SupportsBgraOutputs = true;
    bool InvertsFrontFacing = false;
    bool SupportsLayerInVertexStages = true;
    bool SupportsViewportIndexInVertexStages = true;
    bool SupportsViewportMask = true;
    bool SupportsImageLoadFormatted = true;
    bool SupportsSeparateSamplers = true;
    bool NeedsVectorComponentSelect = false;
    bool SupportsFragmentShaderInterlock = true;
    bool SupportsFragmentShaderOrderingIntel = false;
    bool SupportsShaderBallot = true;
    bool SupportsBarrierInDivergentFlow = true;
    bool SupportsNonUniformIndexing = false;
    bool SupportsTextureShadowLod = true;
};

class TestAccessor final : public Graphics::Shader::IGpuAccessor {
public:
    // Says which Reserve method was called. It labels the record and does not select a number
    // range, since all kinds draw on NextBinding.
    enum class BindingKind { ConstantBuffer, StorageBuffer, Texture, Image };

    // One call to a Reserve method. Count is 1 for the two buffer kinds, and the caller's own
    // count for textures and images.
    struct Reservation {
        BindingKind Kind;
        int32_t Binding;
        int32_t Count;
    };

    // The arguments of one texture query, used by both query lists. The slot is kept here even
    // though the preset answers are looked up by handle alone, so a test can still check which
    // slot was asked about.
    struct TextureQuery {
        int32_t Handle;
        int32_t CbufSlot;
    };

    TestAccessor();
    // Explicit, so that a span of words is not silently turned into an accessor where one is
    // expected.
    explicit TestAccessor(std::span<const uint64_t> codeWords);

    // The shader in memory, from address 0. Replacing it invalidates spans GetCode gave out.
    void SetCode(std::span<const uint64_t> codeWords);
    // Takes bytes instead of words, which allows code whose length is not a multiple of 8. It is
    // passed by value, so a caller that is done with its vector can move it in.
    void SetCodeBytes(std::vector<uint8_t> bytes);
    // The reference is to the live member, so it shows whatever code was set last and must not
    // outlive the accessor.
    const std::vector<uint8_t>& CodeBytes() const { return code_; }

    // Replaces the whole buffer; nothing of the earlier contents is merged in.
    void SetConstantBuffer1(std::vector<uint8_t> bytes) { cb1_ = std::move(bytes); }
    void SetConstantBuffer1Words(std::span<const uint32_t> words);

    // Per-handle answers for any constant-buffer slot; other handles get the defaults.
    void SetSamplerType(int32_t handle, Graphics::Shader::SamplerType type) { samplerTypes_[handle] = type; }
    // Setting the same handle again overwrites the earlier answer, so the last call wins.
    void SetTextureFormat(int32_t handle, Graphics::Shader::TextureFormat format) { formats_[handle] = format; }
    Graphics::Shader::SamplerType DefaultSamplerType = Graphics::Shader::SamplerType::Texture2D;
    Graphics::Shader::TextureFormat DefaultTextureFormat = Graphics::Shader::TextureFormat::R8G8B8A8Unorm;

    // Starts as the interface's default state.
    Graphics::Shader::GpuGraphicsState GraphicsState;
    // In the order X, Y, Z, which the three workgroup queries index as 0, 1 and 2.
    std::array<int32_t, 3> WorkgroupSize{1, 1, 1};
    int32_t SharedMemorySize = 0;
    int32_t LocalMemorySize = 4096;
    bool TransformFeedbackEnabled = false;
    HostAnswers Host;

    // One counter from 1 for all four kinds: +1 per buffer, +count per texture or image.
    int32_t NextBinding = 1;

    // What the translator did through the accessor.
    std::vector<std::string> Messages;
    // Holds calls of all four kinds in one list, so a test can check their order across kinds as
    // well as within one.
    std::vector<Reservation> Reservations;
    std::vector<TextureQuery> SamplerTypeQueries;
    std::vector<TextureQuery> TextureFormatQueries;
    std::vector<int32_t> ConstantBuffer1MissedOffsets;

    // True when some logged message contains the text.
    bool Logged(std::string_view text) const;

    // The span points into storage the accessor owns. Words are kept per byte phase because an
    // address need not be a multiple of 8: address 12 has phase 12 % 8 = 4, so its words straddle
    // those of phase 0.
    std::span<const uint64_t> GetCode(uint64_t address, int32_t minimumSize) override;
    uint32_t ConstantBuffer1Read(int32_t offset) override;
    // Copies the text, so the caller's buffer may go away once the call returns.
    void Log(std::string_view message) override { Messages.emplace_back(message); }

    int32_t QueryWorkgroupSizeX() override { return WorkgroupSize[0]; }
    int32_t QueryWorkgroupSizeY() override { return WorkgroupSize[1]; }
    int32_t QueryWorkgroupSizeZ() override { return WorkgroupSize[2]; }
    int32_t QueryComputeSharedMemorySize() override { return SharedMemorySize; }
    int32_t QueryComputeLocalMemorySize() override { return LocalMemorySize; }
    // Returns a copy: the caller cannot change GraphicsState through it, and a later change to the
    // field is seen only by a new query.
    Graphics::Shader::GpuGraphicsState QueryGraphicsState() override { return GraphicsState; }
    Graphics::Shader::SamplerType QuerySamplerType(int32_t handle, int32_t cbufSlot) override;
    Graphics::Shader::TextureFormat QueryTextureFormat(int32_t handle, int32_t cbufSlot) override;
    bool QueryTransformFeedbackEnabled() override { return TransformFeedbackEnabled; }

    // The host questions are not recorded, unlike the texture queries, so a test cannot tell from
    // this object whether one was asked.
    bool QueryHostSupportsShaderFloat64() override { return Host.SupportsShaderFloat64; }
    int32_t QueryHostGatherBiasPrecision() override { return Host.GatherBiasPrecision; }
    bool QueryHostReducedPrecision() override { return Host.ReducedPrecision; }
    bool QueryHasUnalignedStorageBuffer() override { return Host.HasUnalignedStorageBuffer; }
    int32_t QueryHostStorageBufferOffsetAlignment() override { return Host.StorageBufferOffsetAlignment; }
    int32_t QueryHostSubgroupSize() override { return Host.SubgroupSize; }
    bool QueryHostSupportsScaledVertexFormats() override { return Host.SupportsScaledVertexFormats; }
    bool QueryHostSupportsDepthTransform() override { return Host.SupportsDepthTransform; }
    bool QueryHostSupportsGeometryShaderPassthrough() override { return Host.SupportsGeometryShaderPassthrough; }
    bool QueryHostSupportsBgraOutputs() override { return Host.SupportsBgraOutputs; }
    bool QueryHostInvertsFrontFacing() override { return Host.InvertsFrontFacing; }
    bool QueryHostSupportsLayerInVertexStages() override { return Host.SupportsLayerInVertexStages; }
    bool QueryHostSupportsViewportIndexInVertexStages() override { return Host.SupportsViewportIndexInVertexStages; }
    bool QueryHostSupportsViewportMask() override { return Host.SupportsViewportMask; }
    bool QueryHostSupportsImageLoadFormatted() override { return Host.SupportsImageLoadFormatted; }
    bool QueryHostSupportsSeparateSamplers() override { return Host.SupportsSeparateSamplers; }
    bool QueryHostNeedsVectorComponentSelect() override { return Host.NeedsVectorComponentSelect; }
    bool QueryHostSupportsFragmentShaderInterlock() override { return Host.SupportsFragmentShaderInterlock; }
    bool QueryHostSupportsFragmentShaderOrderingIntel() override { return Host.SupportsFragmentShaderOrderingIntel; }
    bool QueryHostSupportsShaderBallot() override { return Host.SupportsShaderBallot; }
    bool QueryHostSupportsBarrierInDivergentFlow() override { return Host.SupportsBarrierInDivergentFlow; }
    bool QueryHostSupportsNonUniformIndexing() override { return Host.SupportsNonUniformIndexing; }
    bool QueryHostSupportsTextureShadowLod() override { return Host.SupportsTextureShadowLod; }

    // The interface gives buffers no count, so each buffer request is passed on as a count of 1.
    int32_t ReserveConstantBufferBinding() override { return Reserve(BindingKind::ConstantBuffer, 1); }
    int32_t ReserveStorageBufferBinding() override { return Reserve(BindingKind::StorageBuffer, 1); }
    // The count is passed on as given, so an array of textures takes that many consecutive
    // numbers.
    int32_t ReserveTextureBinding(int32_t count) override { return Reserve(BindingKind::Texture, count); }
    int32_t ReserveImageBinding(int32_t count) override { return Reserve(BindingKind::Image, count); }

private:
    // The shared path of the four overrides above. Starting from 1, a constant buffer, a texture
    // of 3 and then a storage buffer get 1, 2 and 5, because the texture uses up 2, 3 and 4.
    int32_t Reserve(BindingKind kind, int32_t count);

    // The shader as bytes, with index 0 at address 0. The words in codeWords_ derive from it, so
    // the two must be changed together.
    std::vector<uint8_t> code_;
    // The code as words from each byte phase 0..7, built on first use so that spans stay valid.
    std::array<std::optional<std::vector<uint64_t>>, 8> codeWords_;
    std::vector<uint8_t> cb1_;
    // Holds just the handles a test has set. A missing key means the default answer, so a lookup
    // has to tell absent from present.
    std::unordered_map<int32_t, Graphics::Shader::SamplerType> samplerTypes_;
    std::unordered_map<int32_t, Graphics::Shader::TextureFormat> formats_;
};

} // namespace Ferrow::Tests
