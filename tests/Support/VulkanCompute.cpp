#include "VulkanCompute.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Common/Exceptions.h"
#include "Support/SpirvResources.h"

namespace Ferrow::Tests {

using Common::ArgumentException;
using Common::ArgumentOutOfRangeException;
using Common::InvalidOperationException;

namespace {

// A zeroed Vulkan structure of the given type.
template <class T>
T Info(VkStructureType type) {
    T info{};
    info.sType = type;
    return info;
}

constexpr uint64_t FenceTimeoutNs = 60ull * 1000 * 1000 * 1000;

void Check(VkResult result, const char* call) {
    if (result != VK_SUCCESS) {
        throw InvalidOperationException(std::string(call) + " failed: " + VulkanCompute::ResultText(result));
    }
}

// The software device first, so results never depend on the machine's GPU; ties go by name so
// the choice is the same whatever order the loader lists the drivers in.
int TypeRank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 0;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 3;
        default: return 4;
    }
}

// Lavapipe keeps a buffer of its one-time setup, run while the loader first lists devices, in a
// global of the driver; the loader unloads the driver when the instance goes, and LeakSanitizer
// then counts the buffer as lost. Frame-pointer stacks through the unloaded driver are too short
// for a suppression file to match, so what the driver allocates while listing is not tracked.
VkResult EnumeratePhysicalDevices(VkInstance instance, uint32_t* count, VkPhysicalDevice* devices) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler driverSetup;
#endif
    return vkEnumeratePhysicalDevices(instance, count, devices);
}

std::optional<uint32_t> ComputeQueueFamily(VkPhysicalDevice device) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (uint32_t i = 0; i < count; ++i) {
        if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) return i;
    }
    return std::nullopt;
}

}  // namespace

struct VulkanCompute::State {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceSubgroupProperties subgroup{};
    VkPhysicalDeviceMemoryProperties memory{};
    VkPhysicalDeviceFeatures2 features{};
    VkPhysicalDeviceVulkan11Features features11{};
    VkPhysicalDeviceVulkan12Features features12{};

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (device != VK_NULL_HANDLE) vkDestroyDevice(device, nullptr);
        if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
    }

    // Returns why no device is usable, or an empty string once the device is ready.
    std::string Create() {
        uint32_t loaderVersion = VK_API_VERSION_1_0;
        if (vkEnumerateInstanceVersion(&loaderVersion) != VK_SUCCESS || loaderVersion < VK_API_VERSION_1_1) {
            return "no Vulkan device: the Vulkan loader is older than 1.1";
        }
        uint32_t apiVersion = loaderVersion >= VK_API_VERSION_1_2 ? VK_API_VERSION_1_2 : VK_API_VERSION_1_1;
        auto app = Info<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
        app.pApplicationName = "ferrow-tests";
        app.apiVersion = apiVersion;
        auto instanceInfo = Info<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        instanceInfo.pApplicationInfo = &app;
        VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance);
        if (result != VK_SUCCESS) {
            instance = VK_NULL_HANDLE;
            return "no Vulkan device: vkCreateInstance failed: " + ResultText(result);
        }
        if (!PickPhysicalDevice()) return "no Vulkan device: no Vulkan 1.1 device with a compute queue";

        vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
        subgroup = Info<decltype(subgroup)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
        auto properties2 = Info<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        properties2.pNext = &subgroup;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
        properties = properties2.properties;

        // Everything the device offers is enabled, so translated modules may use any capability it has.
        features = Info<decltype(features)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
        features11 = Info<decltype(features11)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
        features12 = Info<decltype(features12)>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
        if (apiVersion >= VK_API_VERSION_1_2 && properties.apiVersion >= VK_API_VERSION_1_2) {
            features.pNext = &features11;
            features11.pNext = &features12;
        }
        vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

        float priority = 1.0f;
        auto queueInfo = Info<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        queueInfo.queueFamilyIndex = queueFamily;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        auto deviceInfo = Info<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
        deviceInfo.pNext = &features;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        result = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device);
        if (result != VK_SUCCESS) {
            device = VK_NULL_HANDLE;
            return "no Vulkan device: vkCreateDevice failed: " + ResultText(result);
        }
        vkGetDeviceQueue(device, queueFamily, 0, &queue);
        return {};
    }

    bool PickPhysicalDevice() {
        uint32_t count = 0;
        if (EnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0) return false;
        std::vector<VkPhysicalDevice> devices(count);
        if (EnumeratePhysicalDevices(instance, &count, devices.data()) < 0) return false;
        devices.resize(count);

        struct Candidate {
            int rank;
            std::string name;
            VkPhysicalDevice device;
            uint32_t family;
        };
        std::vector<Candidate> candidates;
        for (VkPhysicalDevice candidate : devices) {
            VkPhysicalDeviceProperties props;
            vkGetPhysicalDeviceProperties(candidate, &props);
            std::optional<uint32_t> family = ComputeQueueFamily(candidate);
            if (props.apiVersion < VK_API_VERSION_1_1 || !family) continue;
            candidates.push_back({TypeRank(props.deviceType), props.deviceName, candidate, *family});
        }
        if (candidates.empty()) return false;
        const Candidate& best = *std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return std::tie(a.rank, a.name) < std::tie(b.rank, b.name);
        });
        physicalDevice = best.device;
        queueFamily = best.family;
        return true;
    }

    uint32_t HostVisibleMemoryType(uint32_t allowedTypes) const {
        // Coherent memory first; other host-visible memory is flushed and invalidated by hand.
        const VkMemoryPropertyFlags choices[] = {
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
        };
        for (VkMemoryPropertyFlags wanted : choices) {
            for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
                if ((allowedTypes & (1u << i)) && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
            }
        }
        throw InvalidOperationException("The Vulkan device has no host-visible memory for a buffer.");
    }
};

namespace {

// Every object one dispatch creates, destroyed in reverse order whatever way the dispatch ends.
struct Dispatch {
    VkDevice device;
    VkShaderModule module = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    std::vector<VkBuffer> buffers;
    std::vector<VkDeviceMemory> memories;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    explicit Dispatch(VkDevice device) : device(device) {}
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    ~Dispatch() {
        if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
        if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(device, commandPool, nullptr);
        for (VkBuffer buffer : buffers) vkDestroyBuffer(device, buffer, nullptr);
        for (VkDeviceMemory memory : memories) vkFreeMemory(device, memory, nullptr);
        if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
        if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
        if (pipelineLayout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
        for (VkDescriptorSetLayout layout : setLayouts) vkDestroyDescriptorSetLayout(device, layout, nullptr);
        if (module != VK_NULL_HANDLE) vkDestroyShaderModule(device, module, nullptr);
    }
};

VkDescriptorType DescriptorType(DescriptorKind kind) {
    return kind == DescriptorKind::UniformBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

const char* KindText(DescriptorKind kind) {
    return kind == DescriptorKind::UniformBuffer ? "uniform buffer" : "storage buffer";
}

std::string Where(uint32_t set, uint32_t binding) {
    return "set " + std::to_string(set) + " binding " + std::to_string(binding);
}

// Without validation layers a mismatch between the module and its buffers is undefined
// behaviour inside the driver (in this very process), so it is caught here instead.
void CheckBuffers(const std::vector<uint32_t>& spirv, std::span<const BufferBinding> buffers,
                  std::string_view entryPoint, const VkPhysicalDeviceLimits& limits) {
    std::map<std::pair<uint32_t, uint32_t>, DescriptorKind> given;
    for (const BufferBinding& buffer : buffers) {
        if (buffer.set >= limits.maxBoundDescriptorSets) {
            throw ArgumentOutOfRangeException("The device binds at most " + std::to_string(limits.maxBoundDescriptorSets) +
                                                  " descriptor sets; " + Where(buffer.set, buffer.binding) + " is out of range.",
                                              "buffers");
        }
        if (buffer.bytes.empty() || buffer.bytes.size() % 4 != 0) {
            throw ArgumentException("The buffer at " + Where(buffer.set, buffer.binding) +
                                        " must hold a non-zero multiple of 4 bytes.",
                                    "buffers");
        }
        if (buffer.kind == DescriptorKind::UniformBuffer && buffer.bytes.size() > limits.maxUniformBufferRange) {
            throw ArgumentOutOfRangeException("The uniform buffer at " + Where(buffer.set, buffer.binding) +
                                                  " is larger than the device allows.",
                                              "buffers");
        }
        if (!given.emplace(std::pair{buffer.set, buffer.binding}, buffer.kind).second) {
            throw ArgumentException("Two buffers are bound at " + Where(buffer.set, buffer.binding) + ".", "buffers");
        }
    }

    SpirvResources resources = SpirvResources::Read(spirv);
    if (!resources.HasComputeEntryPoint(entryPoint)) {
        throw ArgumentException("The module has no compute entry point named \"" + std::string(entryPoint) + "\".",
                                "entryPoint");
    }
    for (const SpirvResources::Resource& resource : resources.Resources()) {
        auto found = given.find({resource.set, resource.binding});
        if (found == given.end()) {
            throw ArgumentException("The module uses " + Where(resource.set, resource.binding) +
                                        " but no buffer is bound there.",
                                    "buffers");
        }
        DescriptorKind wanted = resource.storage ? DescriptorKind::StorageBuffer : DescriptorKind::UniformBuffer;
        if (found->second != wanted) {
            throw ArgumentException("The module declares a " + std::string(KindText(wanted)) + " at " +
                                        Where(resource.set, resource.binding) + " but a " + KindText(found->second) +
                                        " is bound there.",
                                    "buffers");
        }
    }
}

void CheckGroups(WorkgroupCount groups, const VkPhysicalDeviceLimits& limits) {
    uint32_t counts[3] = {groups.x, groups.y, groups.z};
    for (int i = 0; i < 3; ++i) {
        if (counts[i] == 0 || counts[i] > limits.maxComputeWorkGroupCount[i]) {
            throw ArgumentOutOfRangeException("The workgroup count " + std::to_string(counts[i]) +
                                                  " is zero or above the device's limit.",
                                              "groups");
        }
    }
}

}  // namespace

struct VulkanCompute::Shared {
    std::unique_ptr<VulkanCompute> compute;
    std::string reason;
};

VulkanCompute::VulkanCompute(std::unique_ptr<State> state) : state_(std::move(state)) {}

VulkanCompute::~VulkanCompute() = default;

VulkanCompute::Shared& VulkanCompute::TheShared() {
    // Created on first use; destroyed at exit after every test has run.
    static Shared shared = [] {
        Shared created;
        auto state = std::make_unique<State>();
        created.reason = state->Create();
        if (created.reason.empty()) created.compute.reset(new VulkanCompute(std::move(state)));
        return created;
    }();
    return shared;
}

VulkanCompute* VulkanCompute::Instance() {
    return TheShared().compute.get();
}

const std::string& VulkanCompute::UnavailableReason() {
    return TheShared().reason;
}

std::string VulkanCompute::DeviceName() const {
    return state_->properties.deviceName;
}

VkPhysicalDeviceType VulkanCompute::DeviceType() const {
    return state_->properties.deviceType;
}

uint32_t VulkanCompute::SubgroupSize() const {
    return state_->subgroup.subgroupSize;
}

VkSubgroupFeatureFlags VulkanCompute::SubgroupOperations() const {
    return state_->subgroup.supportedOperations;
}

VkShaderStageFlags VulkanCompute::SubgroupStages() const {
    return state_->subgroup.supportedStages;
}

const VkPhysicalDeviceLimits& VulkanCompute::Limits() const {
    return state_->properties.limits;
}

const VkPhysicalDeviceFeatures& VulkanCompute::Features() const {
    return state_->features.features;
}

void VulkanCompute::Run(const std::vector<uint32_t>& spirv, std::span<BufferBinding> buffers, WorkgroupCount groups,
                        std::string_view entryPoint) {
    const State& s = *state_;
    CheckBuffers(spirv, buffers, entryPoint, s.properties.limits);
    CheckGroups(groups, s.properties.limits);
    Dispatch d(s.device);

    auto moduleInfo = Info<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    moduleInfo.codeSize = spirv.size() * sizeof(uint32_t);
    moduleInfo.pCode = spirv.data();
    Check(vkCreateShaderModule(s.device, &moduleInfo, nullptr, &d.module), "vkCreateShaderModule");

    // One layout per set up to the highest one used; sets in between stay empty.
    uint32_t setCount = 0;
    for (const BufferBinding& buffer : buffers) setCount = std::max(setCount, buffer.set + 1);
    uint32_t uniformCount = 0;
    uint32_t storageCount = 0;
    for (uint32_t set = 0; set < setCount; ++set) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const BufferBinding& buffer : buffers) {
            if (buffer.set != set) continue;
            bindings.push_back({buffer.binding, DescriptorType(buffer.kind), 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
            ++(buffer.kind == DescriptorKind::UniformBuffer ? uniformCount : storageCount);
        }
        auto layoutInfo = Info<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        layoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
        layoutInfo.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        Check(vkCreateDescriptorSetLayout(s.device, &layoutInfo, nullptr, &layout), "vkCreateDescriptorSetLayout");
        d.setLayouts.push_back(layout);
    }

    auto pipelineLayoutInfo = Info<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    pipelineLayoutInfo.setLayoutCount = setCount;
    pipelineLayoutInfo.pSetLayouts = d.setLayouts.data();
    Check(vkCreatePipelineLayout(s.device, &pipelineLayoutInfo, nullptr, &d.pipelineLayout), "vkCreatePipelineLayout");

    std::string entryName(entryPoint);
    auto pipelineInfo = Info<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    pipelineInfo.stage = Info<decltype(pipelineInfo.stage)>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = d.module;
    pipelineInfo.stage.pName = entryName.c_str();
    pipelineInfo.layout = d.pipelineLayout;
    Check(vkCreateComputePipelines(s.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &d.pipeline),
          "vkCreateComputePipelines");

    std::vector<VkDescriptorSet> sets(setCount, VK_NULL_HANDLE);
    if (setCount > 0) {
        VkDescriptorPoolSize poolSizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::max(uniformCount, 1u)},
                                             {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, std::max(storageCount, 1u)}};
        auto poolInfo = Info<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        poolInfo.maxSets = setCount;
        poolInfo.poolSizeCount = 2;
        poolInfo.pPoolSizes = poolSizes;
        Check(vkCreateDescriptorPool(s.device, &poolInfo, nullptr, &d.descriptorPool), "vkCreateDescriptorPool");
        auto allocateInfo = Info<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocateInfo.descriptorPool = d.descriptorPool;
        allocateInfo.descriptorSetCount = setCount;
        allocateInfo.pSetLayouts = d.setLayouts.data();
        Check(vkAllocateDescriptorSets(s.device, &allocateInfo, sets.data()), "vkAllocateDescriptorSets");
    }

    std::vector<bool> coherent;
    for (const BufferBinding& buffer : buffers) {
        auto bufferInfo = Info<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        bufferInfo.size = buffer.bytes.size();
        bufferInfo.usage = buffer.kind == DescriptorKind::UniformBuffer ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                                                        : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer handle = VK_NULL_HANDLE;
        Check(vkCreateBuffer(s.device, &bufferInfo, nullptr, &handle), "vkCreateBuffer");
        d.buffers.push_back(handle);

        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(s.device, handle, &requirements);
        auto memoryInfo = Info<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        memoryInfo.allocationSize = requirements.size;
        memoryInfo.memoryTypeIndex = s.HostVisibleMemoryType(requirements.memoryTypeBits);
        VkDeviceMemory memory = VK_NULL_HANDLE;
        Check(vkAllocateMemory(s.device, &memoryInfo, nullptr, &memory), "vkAllocateMemory");
        d.memories.push_back(memory);
        Check(vkBindBufferMemory(s.device, handle, memory, 0), "vkBindBufferMemory");
        coherent.push_back(s.memory.memoryTypes[memoryInfo.memoryTypeIndex].propertyFlags &
                           VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);

        void* mapped = nullptr;
        Check(vkMapMemory(s.device, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
        std::memcpy(mapped, buffer.bytes.data(), buffer.bytes.size());
        if (!coherent.back()) {
            VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 0, VK_WHOLE_SIZE};
            Check(vkFlushMappedMemoryRanges(s.device, 1, &range), "vkFlushMappedMemoryRanges");
        }
        vkUnmapMemory(s.device, memory);

        VkDescriptorBufferInfo descriptorBuffer{handle, 0, VK_WHOLE_SIZE};
        auto write = Info<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = sets[buffer.set];
        write.dstBinding = buffer.binding;
        write.descriptorCount = 1;
        write.descriptorType = DescriptorType(buffer.kind);
        write.pBufferInfo = &descriptorBuffer;
        vkUpdateDescriptorSets(s.device, 1, &write, 0, nullptr);
    }

    auto commandPoolInfo = Info<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    commandPoolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    commandPoolInfo.queueFamilyIndex = s.queueFamily;
    Check(vkCreateCommandPool(s.device, &commandPoolInfo, nullptr, &d.commandPool), "vkCreateCommandPool");
    auto commandInfo = Info<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = d.commandPool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    Check(vkAllocateCommandBuffers(s.device, &commandInfo, &commands), "vkAllocateCommandBuffers");

    auto beginInfo = Info<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(commands, &beginInfo), "vkBeginCommandBuffer");
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, d.pipeline);
    if (setCount > 0) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, d.pipelineLayout, 0, setCount, sets.data(), 0,
                                nullptr);
    }
    vkCmdDispatch(commands, groups.x, groups.y, groups.z);
    auto toHost = Info<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                         nullptr, 0, nullptr);
    Check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");

    auto fenceInfo = Info<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    Check(vkCreateFence(s.device, &fenceInfo, nullptr, &d.fence), "vkCreateFence");
    auto submit = Info<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    Check(vkQueueSubmit(s.queue, 1, &submit, d.fence), "vkQueueSubmit");
    VkResult waited = vkWaitForFences(s.device, 1, &d.fence, VK_TRUE, FenceTimeoutNs);
    if (waited == VK_TIMEOUT) {
        // The objects are still in use by the device, so neither throwing (which destroys them) nor
        // going on is safe: a module that never ends stops the test program here.
        std::fprintf(stderr, "VulkanCompute: the dispatch did not finish within %llu s\n",
                     static_cast<unsigned long long>(FenceTimeoutNs / 1000000000ull));
        std::abort();
    }
    Check(waited, "vkWaitForFences");

    for (size_t i = 0; i < buffers.size(); ++i) {
        void* mapped = nullptr;
        Check(vkMapMemory(s.device, d.memories[i], 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory");
        if (!coherent[i]) {
            VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, d.memories[i], 0, VK_WHOLE_SIZE};
            Check(vkInvalidateMappedMemoryRanges(s.device, 1, &range), "vkInvalidateMappedMemoryRanges");
        }
        std::memcpy(buffers[i].bytes.data(), mapped, buffers[i].bytes.size());
        vkUnmapMemory(s.device, d.memories[i]);
    }
}

std::string VulkanCompute::ResultText(VkResult result) {
    const char* name = nullptr;
    switch (result) {
#define FERROW_VK_RESULT(r) \
    case r: name = #r; break;
        FERROW_VK_RESULT(VK_SUCCESS)
        FERROW_VK_RESULT(VK_NOT_READY)
        FERROW_VK_RESULT(VK_TIMEOUT)
        FERROW_VK_RESULT(VK_EVENT_SET)
        FERROW_VK_RESULT(VK_EVENT_RESET)
        FERROW_VK_RESULT(VK_INCOMPLETE)
        FERROW_VK_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
        FERROW_VK_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        FERROW_VK_RESULT(VK_ERROR_INITIALIZATION_FAILED)
        FERROW_VK_RESULT(VK_ERROR_DEVICE_LOST)
        FERROW_VK_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
        FERROW_VK_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
        FERROW_VK_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
        FERROW_VK_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
        FERROW_VK_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
        FERROW_VK_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
        FERROW_VK_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
        FERROW_VK_RESULT(VK_ERROR_FRAGMENTED_POOL)
        FERROW_VK_RESULT(VK_ERROR_UNKNOWN)
        FERROW_VK_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
        FERROW_VK_RESULT(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        FERROW_VK_RESULT(VK_ERROR_FRAGMENTATION)
        FERROW_VK_RESULT(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        FERROW_VK_RESULT(VK_PIPELINE_COMPILE_REQUIRED)
        FERROW_VK_RESULT(VK_ERROR_INVALID_SHADER_NV)
#undef FERROW_VK_RESULT
        default: break;
    }
    std::string text = name != nullptr ? name : "VkResult";
    return text + " (" + std::to_string(static_cast<int>(result)) + ")";
}

}  // namespace Ferrow::Tests
