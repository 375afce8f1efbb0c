#pragma once
// One dispatch of a compute module: every object it creates, destroyed in reverse order however
// the dispatch ends.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Support/VulkanCompute.h"
#include "Support/VulkanDevice.h"

namespace Ferrow::Tests {

class VulkanDispatch {
public:
    explicit VulkanDispatch(const VulkanDevice& device) : context_(device), device_(device.device) {}
    VulkanDispatch(const VulkanDispatch&) = delete;
    VulkanDispatch& operator=(const VulkanDispatch&) = delete;
    ~VulkanDispatch();

    void BuildPipeline(const std::vector<uint32_t>& spirv, std::span<const BufferBinding> buffers,
                       std::span<const ImageBinding> images, std::string_view entryPoint);
    // Creates a host-visible buffer per binding, fills it and points its descriptor at it.
    void Upload(std::span<const BufferBinding> buffers);
    // Creates each image with its view (and sampler), or each texel buffer with its view, copies its
    // contents in and points its descriptor at it.
    void UploadImages(std::span<const ImageBinding> images);
    // Runs the module and waits for it.
    void Execute(WorkgroupCount groups);
    // Reads every buffer back, in the order Upload was given them.
    void Download(std::span<BufferBinding> buffers);
    // Reads the storage images and storage texel buffers back, in the order UploadImages was given
    // them.
    void DownloadImages(std::span<ImageBinding> images);

private:
    void CreateSetLayout(uint32_t set, std::span<const BufferBinding> buffers, std::span<const ImageBinding> images);
    // A host-visible buffer (for copies to and from images, or a texel buffer); its memory is the
    // last of memories_.
    VkBuffer CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage);
    // Fills memories_[index] with bytes, and the reverse.
    void WriteMemory(size_t index, const std::vector<std::byte>& bytes);
    void ReadMemory(size_t index, std::vector<std::byte>& bytes);
    VkBufferView UploadTexelBuffer(const ImageBinding& image);
    // Points the image's descriptor at the image view (with its sampler) or at the texel buffer view.
    void WriteImageDescriptor(const ImageBinding& image, const VkDescriptorImageInfo* imageInfo,
                              const VkBufferView* texelBufferView);
    VkCommandBuffer BeginCommands();
    void SubmitAndWait(VkCommandBuffer commands);
    // Copies between the staging buffer and every level of the image, in the layout of ImageBinding.
    void CopyLevels(VkCommandBuffer commands, const ImageBinding& image, VkImage handle, VkBuffer staging,
                    bool toImage);
    void AllocateSets();
    VkDeviceMemory CreateBuffer(const BufferBinding& buffer);
    VkCommandBuffer RecordCommands(WorkgroupCount groups);

    const VulkanDevice& context_;
    VkDevice device_;
    VkShaderModule module_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts_;
    uint32_t uniformCount_ = 0;
    uint32_t storageCount_ = 0;
    uint32_t textureCount_ = 0;
    uint32_t storageImageCount_ = 0;
    uint32_t uniformTexelCount_ = 0;
    uint32_t storageTexelCount_ = 0;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets_;
    std::vector<VkBuffer> buffers_;
    std::vector<VkDeviceMemory> memories_;
    std::vector<bool> coherent_;
    std::vector<VkImage> images_;       // one per image given to UploadImages; null for a texel buffer
    std::vector<size_t> texelMemories_; // per image the same: index into memories_ of a texel buffer
    std::vector<VkBufferView> bufferViews_;
    std::vector<VkImageView> views_;
    std::vector<VkSampler> samplers_;
    std::vector<VkDeviceMemory> imageMemories_;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
};

} // namespace Ferrow::Tests
