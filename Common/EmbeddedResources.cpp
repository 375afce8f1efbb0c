/*
 * Keeps a process-wide, mutex-guarded list of named text containers and reads texts from them by
 * path. ReadAllText with a bare path runs the whole chain: ResolveManifestPath picks the container
 * and the inner path, GetStream finds the bytes, and the text is copied out without its byte-order
 * mark. A container must be registered before a path can resolve to it. A missing container or
 * text comes back as an empty optional, not as an exception.
 */
#include "Common/EmbeddedResources.h"

#include <deque>
#include <mutex>

namespace Ferrow::Common::EmbeddedResources {

namespace {

struct Registry {
    std::mutex Lock;
    std::deque<ResourceContainer> Containers; // a deque keeps handed-out pointers valid
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

const ResourceContainer* Find(std::string_view name) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Lock);
    for (const ResourceContainer& container : registry.Containers) {
        if (container.Name == name) return &container;
    }
    return nullptr;
}

} // namespace

void RegisterContainer(const ResourceContainer& container) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.Lock);
    for (ResourceContainer& existing : registry.Containers) {
        if (existing.Name == container.Name) {
            // Overwritten in place, so pointers handed out earlier stay valid and show the new
            // contents.
            existing = container;
            return;
        }
    }
    registry.Containers.push_back(container);
}

const ResourceContainer* DefaultContainer() { return Find(DefaultContainerName); }

// With "Lib" registered, "/Lib//A/B.glsl" gives Lib and "A/B.glsl". If it is not registered, the
// default container gets "Lib//A/B.glsl": only the leading slashes are dropped. A path without a
// second part, such as "A.glsl", goes straight to the default.
std::pair<const ResourceContainer*, std::string> ResolveManifestPath(std::string_view path) {
    size_t first = path.find_first_not_of('/');
    if (first != std::string_view::npos) {
        size_t end = path.find('/', first);
        if (end != std::string_view::npos) {
            size_t rest = path.find_first_not_of('/', end);
            if (rest != std::string_view::npos) {
                if (const ResourceContainer* container = Find(path.substr(first, end - first))) {
                    return {container, std::string(path.substr(rest))};
                }
            }
        }
    }
    return {DefaultContainer(), std::string(first == std::string_view::npos ? path : path.substr(first))};
}

std::optional<std::string_view> GetStream(const ResourceContainer* container, std::string_view path) {
    // ResolveManifestPath passes on null while no default container is registered; that counts as
    // not stored.
    if (container == nullptr) return std::nullopt;
    // Stored names join the container and the path with dots, so "A/B.glsl" and "A.B.glsl" are one.
    auto dotted = [](std::string_view text) {
        std::string name(text);
        for (char& c : name) {
            if (c == '/') c = '.';
        }
        return name;
    };
    std::string wanted = dotted(path);
    for (const EmbeddedResource& resource : container->Resources) {
        // The view refers to the registered text itself, without a copy.
        if (dotted(resource.Path) == wanted) return resource.Text;
    }
    return std::nullopt;
}

std::optional<std::string> ReadAllText(const ResourceContainer* container, std::string_view path) {
    std::optional<std::string_view> bytes = GetStream(container, path);
    if (!bytes) return std::nullopt;
    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return std::string(text);
}

std::optional<std::string> ReadAllText(std::string_view path) {
    auto [container, inner] = ResolveManifestPath(path);
    return ReadAllText(container, inner);
}

} // namespace Ferrow::Common::EmbeddedResources
