#pragma once
// Collects the program's log messages from every thread while alive, instead of
// printing them; restores the previous handler when destroyed.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tarvex::test {

class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Entry> entries() const;
    // Messages of `type` that start with `prefix`.
    int count(QtMsgType type, const QString& prefix) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QList<Entry> entries_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace tarvex::test
