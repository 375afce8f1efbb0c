#pragma once
// The memory of one translation. Every IR and structured-program node of a translation is made
// here and lives until the arena is dropped; nodes point at each other with plain pointers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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
        return result;
    }

    size_t BytesAllocated() const { return bytesAllocated_; }

    // The arena of the translation running on this thread; factories that take no arena
    // argument allocate here. Throws InvalidOperationException when no scope is open.
    static Arena& Current();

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
    void AddDestructor(void* object, DestroyFunction destroy) {
        if (destructors_ == nullptr || destructors_->count == DestructorBlock::Capacity) NewDestructorBlock();
        destructors_->entries[destructors_->count++] = {object, destroy};
    }
    void NewDestructorBlock();

    static constexpr size_t ChunkSize = 64 * 1024;
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* cursor_ = nullptr;
    size_t remaining_ = 0;
    size_t bytesAllocated_ = 0;
    DestructorBlock* destructors_ = nullptr;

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
