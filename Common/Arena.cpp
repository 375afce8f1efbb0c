#include "Common/Arena.h"

#include <cstdint>

#include "Common/Exceptions.h"

namespace Ferrow::Common {

namespace {
thread_local Arena* currentArena = nullptr;
}

Arena::~Arena() {
    for (DestructorBlock* block = destructors_; block != nullptr; block = block->previous) {
        for (size_t i = block->count; i-- > 0;) block->entries[i].destroy(block->entries[i].object);
    }
}

void* Arena::AllocateInNewChunk(size_t size, size_t alignment) {
    size_t chunkSize = size + alignment > ChunkSize ? size + alignment : ChunkSize;
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunkSize));
    cursor_ = chunks_.back().get();
    remaining_ = chunkSize;
    return Allocate(size, alignment);
}

void Arena::NewDestructorBlock() {
    auto* block = static_cast<DestructorBlock*>(Allocate(sizeof(DestructorBlock), alignof(DestructorBlock)));
    block->previous = destructors_;
    block->count = 0;
    destructors_ = block;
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
