#include "log_capture.h"

#include <mutex>

namespace tarvex::test {

namespace {
std::mutex capture_lock;
QStringList captured;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard guard(capture_lock);
    captured.append(message);
}
}  // namespace

LogCapture::LogCapture()
{
    {
        std::lock_guard guard(capture_lock);
        captured.clear();
    }
    previous_ = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
}

QStringList LogCapture::messages() const
{
    std::lock_guard guard(capture_lock);
    return captured;
}

bool LogCapture::contains(const QString& text) const
{
    for (const QString& line : messages()) {
        if (line.contains(text)) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvex::test
