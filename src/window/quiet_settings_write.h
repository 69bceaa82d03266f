#pragma once
// The settings store's own write goes in a turn of the event loop that has done little
// else, and not while its owner still applies a big change. QSettings posts that write
// at the first change after the last one; run in the same turn as a repaint or beside a
// drain tick, the write (a whole file, a few milliseconds) made one long pause of them.
// What is still unwritten when the store closes, the store writes itself.

#include <QObject>
#include <QTimer>
#include <functional>

class QSettings;

namespace tarvex {

class QuietSettingsWrite : public QObject {
    Q_OBJECT
public:
    // A child of `settings`, watching it. `busy` says when the owner's work comes first.
    QuietSettingsWrite(QSettings* settings, std::function<bool()> busy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write_when_quiet();

    QSettings* settings_;
    std::function<bool()> busy_;
    QTimer timer_;
};

}  // namespace tarvex
