#pragma once
// The memory of one translation. Every IR and structured-program node of a translation is made
// here and lives until the arena is reset or dropped; nodes point at each other with plain
// pointers. A reset arena keeps its chunks for the next translation, so a batch of jobs does not
// give its memory back and ask for it again for every job.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FERROW_ARENA_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define FERROW_ARENA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define FERROW_ARENA_POISON(address, size) ((void)(address), (void)(size))
#define FERROW_ARENA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace Ferrow::Common {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    template <class T, class... Args>
    T* New(Args&&... args) {
        void* memory = Allocate(sizeof(T), alignof(T));
        T* object = ::new (memory) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            AddDestructor(object, [](void* p) { static_cast<T*>(p)->~T(); });
        }
        return object;
    }

    // Uninitialised bytes that live until the arena goes; alignment is a power of two.
    void* Allocate(size_t size, size_t alignment) {
        size_t padding = (0 - reinterpret_cast<uintptr_t>(cursor_)) & (alignment - 1);
        if (padding + size > remaining_ || cursor_ == nullptr) return AllocateInNewChunk(size, alignment);
        std::byte* result = cursor_ + padding;
        cursor_ = result + size;
        remaining_ -= padding + size;
        bytesAllocated_ += size;
        FERROW_ARENA_UNPOISON(result, size);
        return result;
    }

    size_t BytesAllocated() const { return bytesAllocated_; }
    // The bytes of the chunks the arena holds, used or not.
    size_t BytesReserved() const;

    // Destroys every object made here and makes all the memory free again. Chunks are kept, up
    // to KeptBytes, for what comes next; those of oversized requests go. Under AddressSanitizer the
    // freed memory is poisoned, so a pointer kept from before the reset faults when used.
    void Reset();

    static constexpr size_t KeptBytes = 4 * 1024 * 1024;

    // The arena of the translation running on this thread; factories that take no arena
    // argument allocate here. Throws InvalidOperationException when no scope is open. Inline:
    // every node and every arena-backed container asks it.
    static Arena& Current() {
        if (currentArena_ == nullptr) ThrowNoCurrent();
        return *currentArena_;
    }

private:
    using DestroyFunction = void (*)(void*);

    // Destructor records live in the arena too, a block at a time, run last-made first.
    struct DestructorBlock {
        static constexpr size_t Capacity = 254;
        DestructorBlock* previous;
        size_t count;
        struct {
            void* object;
            DestroyFunction destroy;
        } entries[Capacity];
    };

    void* AllocateInNewChunk(size_t size, size_t alignment);
    void EnterChunk(size_t index);
    void RunDestructors();
    void AddDestructor(void* object, DestroyFunction destroy) {
        if (destructors_ == nullptr || destructors_->count == DestructorBlock::Capacity) NewDestructorBlock();
        destructors_->entries[destructors_->count++] = {object, destroy};
    }
    void NewDestructorBlock();

    static constexpr size_t ChunkSize = 64 * 1024;
    // Chunks of ChunkSize bytes, kept over a reset; the cursor is in chunks_[current_] and
    // those after it are free.
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    size_t current_ = 0;
    // A chunk each for requests larger than a chunk; a reset frees them.
    std::vector<std::unique_ptr<std::byte[]>> large_;
    size_t largeBytes_ = 0;
    std::byte* cursor_ = nullptr;
    size_t remaining_ = 0;
    size_t bytesAllocated_ = 0;
    DestructorBlock* destructors_ = nullptr;

    [[noreturn]] static void ThrowNoCurrent();
    static inline constinit thread_local Arena* currentArena_ = nullptr;

    friend class ArenaScope;
};

// Makes an arena the current one of this thread for the scope's lifetime.
class ArenaScope {
public:
    explicit ArenaScope(Arena& arena);
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    Arena* previous_;
};

} // namespace Ferrow::Common
