// An image's bands read ahead on a thread of their own, so that decoding
// the next rows overlaps the work on these.
#ifndef ZIZAVAZ_TOOLS_FORMATS_BANDS_AHEAD_H
#define ZIZAVAZ_TOOLS_FORMATS_BANDS_AHEAD_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/image_stream.h"

class BandsAhead {
public:
    // Reads `reader`'s rows in bands of `bandRows`, at most `ahead` bands
    // before the one being worked on.
    BandsAhead(ImageReader* reader, uint32_t bandRows, unsigned ahead = 2);
    // Stops reading (after the band under way) and joins the thread.
    ~BandsAhead();
    BandsAhead(const BandsAhead&) = delete;
    BandsAhead& operator=(const BandsAhead&) = delete;

    // The next band, its height the rows it holds (the last may hold fewer
    // than bandRows); nullptr after the last. Rethrows what reading threw.
    // The band is the caller's until the next call.
    Image* Next();

private:
    void Read();
    ImageReader* reader_;
    uint32_t bandRows_;
    std::vector<Image> bands_;
    std::deque<size_t> free_;   // bands for the thread to fill
    std::deque<size_t> ready_;  // bands read, in order
    size_t held_ = SIZE_MAX;    // the caller's band
    bool stop_ = false;
    bool ended_ = false;  // the thread has read the last band, or failed
    std::exception_ptr failure_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
};

#endif
