/*
 * Splits the bytes of a descriptor into lines. Next consumes buffer_ from begin_ to end_ and calls
 * Fill only when nothing is left there, so Fill may overwrite the whole buffer. The end of input
 * and an error are remembered, and later calls report them again without reading.
 */
#include "brem_xlate/LineReader.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace QeltXlate {

LineReader::LineReader(int fd, size_t maxLength) : fd_(fd), maxLength_(maxLength), buffer_(64 * 1024) {}

bool LineReader::Fill() {
    if (ended_ || error_ != 0) return false;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            begin_ = 0;
            end_ = static_cast<size_t>(n);
            return true;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // An input left non-blocking by whoever started us: wait for it as a blocking one would.
            pollfd wait{fd_, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        error_ = errno;
        return false;
    }
}

LineReader::Result LineReader::Next(std::string& line) {
    line.clear();
    bool tooLong = false;
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            if (error_ != 0) return Result::Error;
            if (tooLong) return Result::TooLong;
            return any ? Result::Line : Result::End;
        }
        if (skipLineFeed_) {
            // The CR already ended the previous line, perhaps in an earlier call, so its LF is
            // dropped here instead of counting as an empty line.
            skipLineFeed_ = false;
            if (buffer_[begin_] == '\n') {
                begin_++;
                continue;
            }
        }
        const char* start = buffer_.data() + begin_;
        const char* stop = buffer_.data() + end_;
        const char* lineEnd = std::find_if(start, stop, [](char c) { return c == '\n' || c == '\r'; });
        auto count = static_cast<size_t>(lineEnd - start);
        any = any || count != 0;
        // A line of exactly maxLength_ bytes still fits. Beyond that, the swap frees what was
        // gathered and the rest is only skipped.
        if (!tooLong && line.size() + count > maxLength_) {
            tooLong = true;
            std::string().swap(line);
        }
        if (!tooLong) line.append(start, count);
        begin_ += count;
        if (lineEnd != stop) {
            skipLineFeed_ = *lineEnd == '\r';
            begin_++;
            return tooLong ? Result::TooLong : Result::Line;
        }
    }
}

} // namespace QeltXlate
