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
    enum class Kind {
        Failed,      // anything else, a recording file cut short by a full disk included
        Unwritable,  // the folder or index refuses writes (permissions, a read-only file system)
        Damaged,     // the index is not a sound SQLite database
        Full,        // no room for the index to open or grow (disk, quota or file size limit): it can still be read
    };

    // `cause` is the short reason for the user ("No space left on device"); what()
    // says which file or statement failed.
    explicit RecordingFileError(const std::string& what, std::string cause = {}, Kind kind = Kind::Failed)
        : std::runtime_error(what), cause_(std::move(cause)), kind_(kind)
    {
    }
    explicit RecordingFileError(const char* what) : RecordingFileError(std::string(what)) {}

    // The short reason, or the whole message when none was named.
    std::string cause() const { return cause_.empty() ? std::string(what()) : cause_; }
    Kind kind() const { return kind_; }

private:
    std::string cause_;
    Kind kind_;
};

// A file read back is not of the expected form ("Invalid Ogg recording",
// "Incomplete Ogg recording").
class InvalidRecordingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tarvex
