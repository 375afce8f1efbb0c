/*
 * Hands out memory by moving a cursor through 64 KiB chunks and takes it back only as a whole. The
 * inline Allocate serves what fits in the current chunk and leaves the rest to AllocateInNewChunk.
 * Destructor records lie in the same memory as the objects they destroy, so Reset and the
 * destructor run them before that memory goes. ArenaScope sets the per-thread arena that
 * Arena::Current returns.
 */
#include "Common/Arena.h"

#include <algorithm>
#include <cstdint>

#include "Common/Exceptions.h"

namespace Ferrow::Common {

Arena::~Arena() {
    RunDestructors();
    // Chunks go back to the heap unpoisoned, or the heap's next user would fault on them.
    for (auto& chunk : chunks_) FERROW_ARENA_UNPOISON(chunk.get(), ChunkSize);
}

void Arena::RunDestructors() {
    DestructorBlock* block = destructors_;
    destructors_ = nullptr;
    for (; block != nullptr; block = block->previous) {
        // Backwards within a block and from newest block to oldest, so an object goes before those
        // recorded earlier.
        for (size_t i = block->count; i-- > 0;) block->entries[i].destroy(block->entries[i].object);
    }
}

size_t Arena::BytesReserved() const { return chunks_.size() * ChunkSize + largeBytes_; }

void Arena::Reset() {
    RunDestructors();
    large_.clear();
    largeBytes_ = 0;
    // 4 MiB of 64 KiB chunks, so at most 64 stay.
    size_t kept = std::min(chunks_.size(), KeptBytes / ChunkSize);
    for (size_t i = kept; i < chunks_.size(); i++) FERROW_ARENA_UNPOISON(chunks_[i].get(), ChunkSize);
    chunks_.resize(kept);
    for (auto& chunk : chunks_) FERROW_ARENA_POISON(chunk.get(), ChunkSize);
    bytesAllocated_ = 0;
    cursor_ = nullptr;
    remaining_ = 0;
    current_ = 0;
    if (!chunks_.empty()) EnterChunk(0);
}

void Arena::EnterChunk(size_t index) {
    current_ = index;
    cursor_ = chunks_[index].get();
    remaining_ = ChunkSize;
}

void* Arena::AllocateInNewChunk(size_t size, size_t alignment) {
    if (size + alignment > ChunkSize) {
        // The request gets a chunk of its own, and the cursor stays where it is.
        size_t chunkSize = size + alignment;
        large_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunkSize));
        largeBytes_ += chunkSize;
        std::byte* start = large_.back().get();
        bytesAllocated_ += size;
        // Rounds up to the alignment: a start ending in 0x10 with alignment 64 skips 48 bytes. The
        // extra alignment bytes in chunkSize leave room for this.
        return start + ((0 - reinterpret_cast<uintptr_t>(start)) & (alignment - 1));
    }
    if (cursor_ == nullptr || current_ + 1 == chunks_.size()) {
        chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(ChunkSize));
        FERROW_ARENA_POISON(chunks_.back().get(), ChunkSize);
        EnterChunk(chunks_.size() - 1);
    } else {
        EnterChunk(current_ + 1);
    }
    // Cannot come back here: size + alignment fits a whole chunk, and padding is below alignment.
    return Allocate(size, alignment);
}

void Arena::NewDestructorBlock() {
    auto* block = static_cast<DestructorBlock*>(Allocate(sizeof(DestructorBlock), alignof(DestructorBlock)));
    block->previous = destructors_;
    block->count = 0;
    destructors_ = block;
}

void Arena::ThrowNoCurrent() { throw InvalidOperationException("No translation arena is active on this thread."); }

ArenaScope::ArenaScope(Arena& arena) : previous_(Arena::currentArena_) { Arena::currentArena_ = &arena; }

// Scopes nest, so they must close in reverse order of opening.
ArenaScope::~ArenaScope() { Arena::currentArena_ = previous_; }

} // namespace Ferrow::Common
