// Runs a compute module once on the Vulkan device with the buffers a differential test dumped,
// and prints the storage buffers afterwards as that test's expected.txt holds them:
//   DifferentialModuleRun DIR [MODULE]   (MODULE defaults to DIR/module.spv)
// Exit status 0 when it ran, 1 when the device or the module failed, 2 for unusable arguments.
// Comparing its output across drivers, or with a module's optimised form, is how reduce.sh
// tells a miscomputing driver from a miscomputing module.
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Support/VulkanCompute.h"

namespace {

using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::VulkanCompute;

std::vector<char> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint32_t> ReadWords(const std::filesystem::path& path) {
    std::vector<char> bytes = ReadFile(path);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// bindings.txt: one "set binding storage|uniform file" line per buffer.
std::vector<BufferBinding> ReadBindings(const std::filesystem::path& dir) {
    std::ifstream list(dir / "bindings.txt");
    if (!list) throw std::runtime_error("cannot read " + (dir / "bindings.txt").string());
    std::vector<BufferBinding> bindings;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        BufferBinding b;
        std::string kind, name;
        if (!(fields >> b.set >> b.binding >> kind >> name) || (kind != "storage" && kind != "uniform")) {
            throw std::runtime_error("not a binding: " + line);
        }
        b.kind = kind == "storage" ? DescriptorKind::StorageBuffer : DescriptorKind::UniformBuffer;
        std::vector<char> bytes = ReadFile(dir / name);
        b.bytes.resize(bytes.size());
        if (!bytes.empty()) std::memcpy(b.bytes.data(), bytes.data(), bytes.size());
        bindings.push_back(std::move(b));
    }
    return bindings;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: DifferentialModuleRun DIR [MODULE]\n";
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::vector<BufferBinding> bindings;
    std::vector<uint32_t> module;
    try {
        bindings = ReadBindings(dir);
        module = ReadWords(argc == 3 ? std::filesystem::path(argv[2]) : dir / "module.spv");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    VulkanCompute* compute = VulkanCompute::Instance();
    if (compute == nullptr) {
        std::cerr << VulkanCompute::UnavailableReason() << "\n";
        return 1;
    }
    try {
        compute->Run(module, bindings, {1, 1, 1});
    } catch (const std::exception& e) {
        std::cerr << "the device cannot run the module: " << e.what() << "\n";
        return 1;
    }
    for (const BufferBinding& b : bindings) {
        if (b.kind != DescriptorKind::StorageBuffer) continue;
        std::cout << "binding " << b.binding << ":" << std::hex;
        for (uint32_t w : b.As<uint32_t>()) std::cout << " " << w;
        std::cout << std::dec << "\n";
    }
    return 0;
}
