#pragma once
// A small pool of whole objects shared between threads: idle objects are handed out again,
// and a factory makes new ones when none is idle. At most Size idle objects are kept
// (a negative Size keeps all).
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Ferrow::Common {

template <class T>
class ObjectPool {
public:
    ObjectPool(std::function<std::unique_ptr<T>()> factory, int size) : factory_(std::move(factory)), size_(size) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    std::unique_ptr<T> Allocate() {
        {
            std::lock_guard<std::mutex> guard(itemsLock_);
            if (!items_.empty()) {
                std::unique_ptr<T> item = std::move(items_.back());
                items_.pop_back();
                return item;
            }
        }
        return factory_();
    }

    void Release(std::unique_ptr<T> item) {
        std::lock_guard<std::mutex> guard(itemsLock_);
        if (size_ >= 0 && items_.size() >= static_cast<size_t>(size_)) return;
        items_.push_back(std::move(item));
    }

    int Size() const { return size_; }
    size_t IdleCount() const {
        std::lock_guard<std::mutex> guard(itemsLock_);
        return items_.size();
    }

private:
    std::function<std::unique_ptr<T>()> factory_;
    // Only the idle list is guarded; the pool holds no lock across a factory call.
    mutable std::mutex itemsLock_;
    std::vector<std::unique_ptr<T>> items_;
    int size_;
};

} // namespace Ferrow::Common
