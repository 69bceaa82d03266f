#pragma once
// What the development server received, for tests to look at from their own thread:
// the voice-server lines (with the station that sent them; login tickets blanked) and
// the web API calls (method, path and answer status; bodies are never kept, since
// they hold passwords and tokens). Thread-safe. A long-running server turns it off.

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarvex::test {

class DevTraffic {
public:
    struct Line {
        QString station;  // empty before the login
        QJsonObject message;
    };
    struct Call {
        QString method;
        QString path;
        int status = 0;
    };

    void set_enabled(bool enabled);
    void record_line(const QString& station, QJsonObject message);
    void record_call(const QString& method, const QString& path, int status);
    // Wakes waiters after a change that is not a recorded line (a connection closed).
    void notify();

    // Lines of this type, from this station when one is given (any case).
    QList<QJsonObject> messages(const QString& type, const QString& station = QString()) const;
    int count(const QString& type, const QString& station = QString()) const
    {
        return static_cast<int>(messages(type, station).size());
    }
    QList<Call> calls(const QString& path = QString()) const;
    // The types of this station's lines, in the order they arrived.
    QStringList types(const QString& station) const;
    void clear();

    // Polls the condition until it holds or the time runs out; changes wake it early.
    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 5000) const;
    bool wait_for_message(const QString& type, const QString& station = QString(), int how_many = 1,
                          int timeout_ms = 5000) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool enabled_ = true;
    QList<Line> lines_;
    QList<Call> calls_;
};

}  // namespace tarvex::test
