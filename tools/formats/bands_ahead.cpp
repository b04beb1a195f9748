/*
 * Passes a fixed pool of bands round a cycle by their index: free, filled by the thread, ready,
 * held by the caller, then free again. The queues and flags are shared under one mutex, and one
 * condition variable wakes either side when they change.
 */
#include "formats/bands_ahead.h"

#include <algorithm>
#include <cstdint>

BandsAhead::BandsAhead(ImageReader* reader, uint32_t bandRows, unsigned ahead) : reader_(reader), bandRows_(bandRows) {
    // `ahead` bands filled or being filled, and the caller's.
    for (unsigned i = 0; i <= ahead; ++i) {
        bands_.push_back(BandOf(reader->header(), bandRows));
        free_.push_back(i);
    }
    thread_ = std::thread([this] { Read(); });
}

BandsAhead::~BandsAhead() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BandsAhead::Read() {
    const uint32_t height = reader_->header().height;
    std::unique_lock<std::mutex> held(lock_);
    while (true) {
        changed_.wait(held, [&] { return stop_ || !free_.empty(); });
        if (stop_ || reader_->rowsRead() >= height) break;
        const size_t slot = free_.front();
        free_.pop_front();
        // Decoding runs unlocked so that Next can go on meanwhile. The slot is in neither queue
        // now, so the caller cannot be handed this band.
        held.unlock();
        Image& band = bands_[slot];
        band.height = std::min(bandRows_, height - reader_->rowsRead());
        std::exception_ptr failure;
        try {
            reader_->Read(&band, 0, band.height);
        } catch (...) {
            failure = std::current_exception();
        }
        held.lock();
        if (failure) {
            failure_ = failure;
            break;
        }
        ready_.push_back(slot);
        changed_.notify_all();
    }
    ended_ = true;
    changed_.notify_all();
}

Image* BandsAhead::Next() {
    std::unique_lock<std::mutex> held(lock_);
    if (held_ != SIZE_MAX) {
        free_.push_back(held_);
        held_ = SIZE_MAX;
        changed_.notify_all();
    }
    changed_.wait(held, [&] { return !ready_.empty() || ended_; });
    // Bands read before a failure are still delivered; the exception comes once they run out.
    if (ready_.empty()) {
        if (failure_) std::rethrow_exception(failure_);
        return nullptr;
    }
    held_ = ready_.front();
    ready_.pop_front();
    return &bands_[held_];
}
