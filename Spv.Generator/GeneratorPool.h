#pragma once
// Hands out pre-made objects in order from chunks it keeps for its whole life; Reset rewinds it so
// the next module reuses the same objects. Objects are never returned one by one.
#include <memory>
#include <vector>

namespace Spv::Generator {

template <class T>
class GeneratorPool {
public:
    GeneratorPool(int chunkCountHint, int chunkSize) : chunkSize_(chunkSize) {
        chunks_.reserve(static_cast<size_t>(2 * chunkCountHint));
        AddChunkIfNeeded();
    }
    GeneratorPool(const GeneratorPool&) = delete;
    GeneratorPool& operator=(const GeneratorPool&) = delete;

    T* Allocate() {
        if (next_ == end_) AddChunkIfNeeded();
        return next_++;
    }

    // Moves on to the next chunk, made the first time it is needed.
    void AddChunkIfNeeded() {
        chunkIndex_++;
        if (static_cast<size_t>(chunkIndex_) == chunks_.size()) {
            chunks_.push_back(std::make_unique<T[]>(static_cast<size_t>(chunkSize_)));
        }
        StartChunk();
    }

    void Reset() {
        chunkIndex_ = 0;
        StartChunk();
    }

    int ChunkIndex() const { return chunkIndex_; }
    // The index of the last object handed out in the current chunk; -1 before the first.
    int PoolIndex() const { return static_cast<int>(next_ - chunks_[static_cast<size_t>(chunkIndex_)].get()) - 1; }
    int ChunkSize() const { return chunkSize_; }
    size_t ChunkCount() const { return chunks_.size(); }

private:
    void StartChunk() {
        next_ = chunks_[static_cast<size_t>(chunkIndex_)].get();
        end_ = next_ + chunkSize_;
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    int chunkIndex_ = -1;
    int chunkSize_;
    // The current chunk's next free object and its end: handing out an object is a compare and
    // an increment.
    T* next_ = nullptr;
    T* end_ = nullptr;
};

} // namespace Spv::Generator
