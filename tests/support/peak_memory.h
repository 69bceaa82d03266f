#pragma once
// The process's resident memory as Linux reports it, for tests and probes that print
// what a flood costs. -1 where /proc is not there.

#include <QFile>
#include <QList>
#include <QtGlobal>

namespace tarvex::test {

namespace detail {
inline qint64 proc_status_kb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}
}  // namespace detail

inline qint64 resident_kb()
{
    return detail::proc_status_kb("VmRSS:");
}

// The highest resident size since the start or the last reset_peak_resident().
inline qint64 peak_resident_kb()
{
    return detail::proc_status_kb("VmHWM:");
}

// Starts the peak over from the present size; false when the system does not allow it.
inline bool reset_peak_resident()
{
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1;
}

}  // namespace tarvex::test
