#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace Ferrow::Common {

// A text compiled into the program, under its path inside its container ("A/B.glsl").
struct EmbeddedResource {
    std::string_view Path;
    std::string_view Text;
};

// A named group of stored texts; a library registers its own once, before reading from it.
struct ResourceContainer {
    std::string_view Name;
    std::span<const EmbeddedResource> Resources;
};

namespace EmbeddedResources {

// The container of paths that name none: the translator library's.
inline constexpr std::string_view DefaultContainerName = "Ferrow.Graphics.Shader";

// Makes the container findable by name; registering the same name again replaces it.
void RegisterContainer(const ResourceContainer& container);

// The default container, or null while none of that name is registered.
const ResourceContainer* DefaultContainer();

// "Container/rest/of/path" names a registered container; any other path lies in the default one.
// Empty parts are dropped, so a leading "/" changes nothing.
std::pair<const ResourceContainer*, std::string> ResolveManifestPath(std::string_view path);

// The stored bytes, or nothing when the container does not hold the path.
std::optional<std::string_view> GetStream(const ResourceContainer* container, std::string_view path);

// The whole text without a UTF-8 byte-order mark, or nothing when it is not stored.
std::optional<std::string> ReadAllText(const ResourceContainer* container, std::string_view path);
std::optional<std::string> ReadAllText(std::string_view path);

} // namespace EmbeddedResources

} // namespace Ferrow::Common
