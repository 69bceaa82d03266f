#pragma once
// Errors of the recording files and the recording index. Both derive from
// std::runtime_error so callers that only log can catch that.

#include <stdexcept>
#include <string>

namespace tarvex {

// A folder, file, rename or database operation failed, or a file cannot be written in
// its container (a packet too large for one page, a WAV past 4 GiB).
class RecordingFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file read back is not of the expected form ("Invalid Ogg recording",
// "Incomplete Ogg recording").
class InvalidRecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tarvex
