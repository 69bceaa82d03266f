/*
 * Makes writes fail for lack of room, either by mounting over a folder or by capping the size of
 * files this process may write. Mount factories return an object even on failure, so callers check
 * ok() before relying on it. FullDisk builds on Mount in tmpfs mode; fill() and release() switch
 * the shortage on and off, and the destructors undo what is left.
 */
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace tarvex::test {

namespace {
QString system_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

void private_mounts()
{
    // A new namespace can still share mount events with its parent, so the whole tree is made
    // private recursively.
    if (::unshare(CLONE_NEWNS) == 0)
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

Mount::Mount(const QString& dir) : path_(QFile::encodeName(dir)) {}

Mount::~Mount()
{
    release();
}

std::unique_ptr<Mount> Mount::tmpfs(const QString& dir, qint64 bytes)
{
    QDir().mkpath(dir);
    // For 1048576 bytes this gives "size=1048576,mode=0755".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    auto m = std::unique_ptr<Mount>(new Mount(dir));
    m->mounted_ = ::mount("tmpfs", m->path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    m->error_ = m->mounted_ ? QString() : system_text(errno);
    return m;
}

std::unique_ptr<Mount> Mount::read_only_view(const QString& dir)
{
    auto m = std::unique_ptr<Mount>(new Mount(dir));
    m->mounted_ = ::mount(m->path_.constData(), m->path_.constData(), nullptr, MS_BIND, nullptr) == 0;
    // A bind mount ignores the read-only flag when first made, so a second call has to set it.
    if (m->mounted_ && ::mount(nullptr, m->path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // Saved before release(), whose unmount could overwrite errno.
        m->error_ = system_text(errno);
        m->release();
    } else if (!m->mounted_) {
        m->error_ = system_text(errno);
    }
    return m;
}

QString Mount::why_not() const
{
    return QStringLiteral("cannot mount here (%1)").arg(error_);
}

void Mount::release()
{
    // Detaching works even while files below are still open.
    if (mounted_)
        ::umount2(path_.constData(), MNT_DETACH);
    mounted_ = false;
}

FullDisk::FullDisk(How how, const QString& root, qint64 size_limit)
    : how_(how), root_(root), size_limit_(size_limit)
{
    if (how == How::Tmpfs)
        mount_ = Mount::tmpfs(root, 1024 * 1024);
    else
        QDir().mkpath(root);
}

FullDisk::~FullDisk()
{
    release();
}

bool FullDisk::ok() const
{
    return how_ == How::SizeLimit || mount_->ok();
}

QString FullDisk::why_not() const
{
    return mount_ ? mount_->why_not() : QString();
}

QString FullDisk::reason() const
{
    return system_text(how_ == How::Tmpfs ? ENOSPC : EFBIG);
}

bool FullDisk::fill()
{
    if (how_ == How::Tmpfs) {
        QFile filler(root_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray chunk(64 * 1024, 'f');
        // Flushing each chunk brings a refusal out of QFile's buffer and ends the loop.
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
        return true;
    }
    // A repeated call must not save the lowered limit as the one to restore.
    if (limited_ || ::getrlimit(RLIMIT_FSIZE, &limit_before_) != 0)
        return limited_;
    // Ignored before the limit drops, since SIGXFSZ kills the process by default.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = limit_before_;
    // Only the soft limit changes, so release() can raise it again without privileges.
    none.rlim_cur = rlim_t(size_limit_);
    limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    return limited_;
}

void FullDisk::release()
{
    if (how_ == How::Tmpfs) {
        // The tmpfs itself stays mounted until mount_ is destroyed.
        QFile::remove(root_ + QStringLiteral("/filler"));
    } else if (limited_) {
        ::setrlimit(RLIMIT_FSIZE, &limit_before_);
        std::signal(SIGXFSZ, previous_handler_);
        limited_ = false;
    }
}

}  // namespace tarvex::test
