#pragma once
// Disks that refuse bytes, for the tests of the recording archive: a mount over a folder
// (a small tmpfs, or the folder bound read-only over itself) and a folder whose disk
// has no room left. Mounting needs the right to mount; such tests skip where it is not
// given. A test that mounts calls private_mounts() first, before any thread starts, so
// nothing it mounts shows elsewhere or outlives it.

#include <QString>
#include <memory>
#include <sys/resource.h>

namespace tarvex::test {

// Gives this process a mount namespace of its own where the system allows it; mounts
// made afterwards are still undone by their owners where it does not.
void private_mounts();

// A mount over `dir` for as long as it lives.
class Mount {
public:
    // A tmpfs of `bytes` bytes.
    static std::unique_ptr<Mount> tmpfs(const QString& dir, qint64 bytes);
    // `dir` itself, bound over itself and remounted read-only.
    static std::unique_ptr<Mount> read_only_view(const QString& dir);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool ok() const { return mounted_; }
    QString why_not() const;
    void release();

private:
    explicit Mount(const QString& dir);
    QByteArray path_;
    bool mounted_ = false;
    QString error_;
};

// Leaves no room for a new byte in a folder while it is full: a tmpfs mounted over the
// folder and filled to its last page, or (where nothing can be mounted) a file size
// limit on this whole process with SIGXFSZ ignored, so that every write that would
// grow a file past it fails (EFBIG) as it does on a full disk (ENOSPC). A limit above
// 0 lets small files such as the settings be written while the index, which needs
// 32 KiB of shared memory to be opened at all, and larger recordings cannot.
class FullDisk {
public:
    enum class How { Tmpfs, SizeLimit };

    // Before anything is made in `root`: the tmpfs is mounted over it.
    FullDisk(How how, const QString& root, qint64 size_limit = 0);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool ok() const;
    QString why_not() const;
    // The system's words for a write refused ("No space left on device", "File too large").
    QString reason() const;

    // Takes the last free byte; false when that failed.
    bool fill();
    // Room again.
    void release();

private:
    How how_;
    QString root_;
    qint64 size_limit_ = 0;
    std::unique_ptr<Mount> mount_;
    rlimit limit_before_{};
    void (*previous_handler_)(int) = nullptr;
    bool limited_ = false;
};

}  // namespace tarvex::test
