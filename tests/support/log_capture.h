#pragma once
// Collects the program's log lines (from any thread) while it lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarvex::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const;
    bool contains(const QString& text) const;  // in any line

private:
    QtMessageHandler previous_;
};

}  // namespace tarvex::test
