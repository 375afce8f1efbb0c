#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.Shader/IGpuAccessor.h"
#include "brem_xlate/JsonRead.h"

namespace QeltXlate {

// Answers the translator's questions about one shader from its job and the shader file's bytes.
// Guesses it has to make become notes for the result file; so do the translator's diagnostics,
// so a job that lost work does not look clean.
class Accessor final : public Ferrow::Graphics::Shader::IGpuAccessor {
public:
    // `job` must outlive the accessor. Fails with FormatException on a malformed "c1".
    Accessor(std::vector<uint8_t> code, const Json& job);

    const std::vector<uint8_t>& Code() const { return code_; }
    const Json& Job() const { return job_; }
    const std::vector<std::string>& Notes() const { return notes_; }
    const std::set<int32_t>& TexQueried() const { return texQueried_; }
    const std::set<int32_t>& ImgQueried() const { return imgQueried_; }
    const std::vector<uint8_t>& C1() const { return c1_; }
    int32_t NextBinding() const { return nextBinding_; }

    // The texture or image slot a handle names (isImage tells which), or -1.
    static int32_t TexSlot(int32_t handle, int32_t cbufSlot, bool& isImage);

    // The type string of the job's `member` entry for a slot, or nothing.
    std::optional<std::string> Get(std::string_view member, int32_t slot) const;

    // Workgroup size along one axis: element `index` of "local", 1 when there is none. Fails
    // with ArgumentOutOfRangeException when the sizes exceed what the console runs.
    int32_t Local(int32_t index) const;

    static Ferrow::Graphics::Shader::AttributeType Attr(const std::optional<std::string>& type);

    void Log(std::string_view message) override;

    std::span<const uint64_t> GetCode(uint64_t address, int32_t minimumSize) override;
    uint32_t ConstantBuffer1Read(int32_t offset) override;

    int32_t QueryWorkgroupSizeX() override { return Local(0); }
    int32_t QueryWorkgroupSizeY() override { return Local(1); }
    int32_t QueryWorkgroupSizeZ() override { return Local(2); }
    int32_t QueryComputeSharedMemorySize() override;
    int32_t QueryComputeLocalMemorySize() override { return 4096; }

    Ferrow::Graphics::Shader::GpuGraphicsState QueryGraphicsState() override;
    Ferrow::Graphics::Shader::SamplerType QuerySamplerType(int32_t handle, int32_t cbufSlot) override;
    Ferrow::Graphics::Shader::TextureFormat QueryTextureFormat(int32_t handle, int32_t cbufSlot) override;

    bool QueryHostSupportsShaderFloat64() override;
    int32_t QueryHostGatherBiasPrecision() override;
    bool QueryHostReducedPrecision() override;
    bool QueryHasUnalignedStorageBuffer() override;
    int32_t QueryHostStorageBufferOffsetAlignment() override;
    int32_t QueryHostSubgroupSize() override;

    int32_t ReserveConstantBufferBinding() override { return Reserve(1); }
    int32_t ReserveStorageBufferBinding() override { return Reserve(1); }
    int32_t ReserveTextureBinding(int32_t count) override { return Reserve(count); }
    int32_t ReserveImageBinding(int32_t count) override { return Reserve(count); }

private:
    int32_t Reserve(int32_t count);

    std::vector<uint8_t> code_;
    const Json& job_;
    std::vector<std::string> notes_;
    std::set<int32_t> texQueried_;
    std::set<int32_t> imgQueried_;
    std::vector<uint8_t> c1_;
    // Binding 0 is the support buffer's.
    int32_t nextBinding_ = 1;
    // The code as words, converted once for each byte offset within a word that an address has
    // (only 0 for sound code); GetCode hands out views into them, valid while the accessor lives.
    std::array<std::optional<std::vector<uint64_t>>, 8> codeWords_;
};

} // namespace QeltXlate
