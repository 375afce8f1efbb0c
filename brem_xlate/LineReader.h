#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace QeltXlate {

// Reads the request lines of serve mode from a file descriptor. Lines end at LF, CR or CR LF; a
// CR ends its line at once, so a driver that sends CR alone is answered without waiting. A line
// longer than the limit is skipped to its end without being held, and a read error is a result,
// not an exception: serve mode reports it and stops.
class LineReader {
public:
    enum class Result { Line, TooLong, End, Error };

    LineReader(int fd, size_t maxLength);

    // The next line into `line`. Line: a line (possibly empty); TooLong: a line over the limit
    // was skipped; End: the input ended; Error: reading failed, with ErrorNumber() telling why.
    Result Next(std::string& line);

    int ErrorNumber() const { return error_; }

private:
    // More input into the buffer; false at the end of input or on an error.
    bool Fill();

    int fd_;
    size_t maxLength_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool skipLineFeed_ = false;
    bool ended_ = false;
    int error_ = 0;
};

} // namespace QeltXlate
