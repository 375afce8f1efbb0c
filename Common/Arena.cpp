#include "Common/Arena.h"

#include <cstdint>

#include "Common/Exceptions.h"

namespace Ferrow::Common {

namespace {
thread_local Arena* currentArena = nullptr;
}

Arena::~Arena() {
    for (auto it = destructors_.rbegin(); it != destructors_.rend(); ++it) {
        it->destroy(it->object);
    }
}

void* Arena::Allocate(size_t size, size_t alignment) {
    size_t padding = (alignment - reinterpret_cast<uintptr_t>(cursor_) % alignment) % alignment;
    if (cursor_ == nullptr || padding + size > remaining_) {
        size_t chunkSize = size + alignment > ChunkSize ? size + alignment : ChunkSize;
        chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunkSize));
        cursor_ = chunks_.back().get();
        remaining_ = chunkSize;
        padding = (alignment - reinterpret_cast<uintptr_t>(cursor_) % alignment) % alignment;
    }
    std::byte* result = cursor_ + padding;
    cursor_ = result + size;
    remaining_ -= padding + size;
    bytesAllocated_ += size;
    return result;
}

Arena& Arena::Current() {
    if (currentArena == nullptr) {
        throw InvalidOperationException("No translation arena is active on this thread.");
    }
    return *currentArena;
}

ArenaScope::ArenaScope(Arena& arena) : previous_(currentArena) { currentArena = &arena; }

ArenaScope::~ArenaScope() { currentArena = previous_; }

} // namespace Ferrow::Common
