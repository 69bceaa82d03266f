#include "support/log_capture.h"

namespace tarvex::test {
namespace {
// Guards the pointer too, so a message from another thread never reaches a capture
// that is being destroyed.
std::mutex capture_mutex;
LogCapture* active_capture = nullptr;
}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard lock(capture_mutex);
    active_capture = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(capture_mutex);
    qInstallMessageHandler(previous_);
    active_capture = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(capture_mutex);
    if (active_capture)
        active_capture->entries_.append({type, message});
}

QList<LogCapture::Entry> LogCapture::entries() const
{
    std::lock_guard lock(capture_mutex);
    // A list of its own, copied under the lock: one still shared with entries_ would be
    // read by the caller and grown in place by a logging thread unordered, as Qt reads
    // the sharing count without ordering.
    QList<Entry> copy = entries_;
    copy.detach();
    return copy;
}

int LogCapture::count(QtMsgType type, const QString& prefix) const
{
    std::lock_guard lock(capture_mutex);
    int n = 0;
    for (const Entry& e : entries_)
        n += (e.type == type && e.message.startsWith(prefix)) ? 1 : 0;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(capture_mutex);
    entries_.clear();
}

}  // namespace tarvex::test
