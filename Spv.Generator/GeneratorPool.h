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
        poolIndex_++;
        if (poolIndex_ >= chunkSize_) {
            AddChunkIfNeeded();
            poolIndex_ = 0;
        }
        return &chunks_[static_cast<size_t>(chunkIndex_)][static_cast<size_t>(poolIndex_)];
    }

    void AddChunkIfNeeded() {
        chunkIndex_++;
        if (static_cast<size_t>(chunkIndex_) < chunks_.size()) return;
        chunks_.push_back(std::make_unique<T[]>(static_cast<size_t>(chunkSize_)));
    }

    void Reset() {
        chunkIndex_ = 0;
        poolIndex_ = -1;
    }

    int ChunkIndex() const { return chunkIndex_; }
    int PoolIndex() const { return poolIndex_; }
    int ChunkSize() const { return chunkSize_; }
    size_t ChunkCount() const { return chunks_.size(); }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    int chunkIndex_ = -1;
    int poolIndex_ = -1;
    int chunkSize_;
};

} // namespace Spv::Generator
