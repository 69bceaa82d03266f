#pragma once
// The settings store's own write goes in a turn of the event loop that has done little
// else, and not while its owner still applies a big change. QSettings posts that write
// at the first change after the last one; run in the same turn as a repaint or beside a
// drain tick, the write (a whole file, a few milliseconds) made one long pause of them.
// What is still unwritten when the store closes, the store writes itself.
//
// Values that change all the time and matter little (when the last latency answer came)
// are kept in memory: read back through the store like any value, they reach the file
// only with the next write a real change asks for, or when the store closes. Written on
// their own, every answer rewrote the whole file while the program sat idle.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QSettings;

namespace tarvex {

class QuietSettingsWrite : public QObject {
    Q_OBJECT
public:
    // A child of `settings`, watching it. `busy` says when the owner's work comes first.
    QuietSettingsWrite(QSettings* settings, std::function<bool()> busy);
    ~QuietSettingsWrite() override;

    // Sets `key` on the store without asking for a write. A store that has no
    // QuietSettingsWrite takes the value as any other.
    static void keep_in_memory(QSettings& settings, const QString& key, const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write_when_quiet();

    QSettings* settings_;
    // A second handle on the same file: handles of one file in a process share what is
    // not yet written, so its values are read through `settings_` and go into the file with
    // `settings_`'s next write. The write it asks for itself is never made.
    std::unique_ptr<QSettings> memory_;
    std::function<bool()> busy_;
    QTimer timer_;
};

}  // namespace tarvex
