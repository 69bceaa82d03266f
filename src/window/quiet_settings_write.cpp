/*
 * Delays the store's automatic write until the event loop has a quiet turn. The event filter
 * intercepts the store's UpdateRequest and starts a timer, whose handler syncs or tries again.
 * Values given to keep_in_memory go through a second QSettings on the same file, whose own write
 * requests are dropped.
 */
#include "window/quiet_settings_write.h"

#include "window/event_loop_turn.h"

#include <QEvent>
#include <QSettings>

namespace tarvex {

// Being a child of the store ties its lifetime to it and lets keep_in_memory find it.
QuietSettingsWrite::QuietSettingsWrite(QSettings* settings, std::function<bool()> busy)
    : QObject(settings), settings_(settings), busy_(std::move(busy))
{
    timer_.setSingleShot(true);
    timer_.setInterval(QUIET_TURN_LOOK_AGAIN_MS);
    connect(&timer_, &QTimer::timeout, this, &QuietSettingsWrite::write_when_quiet);
    settings->installEventFilter(this);
}

QuietSettingsWrite::~QuietSettingsWrite()
{
    // Closing it writes what it holds, unless the store has written it already.
    memory_.reset();
}

void QuietSettingsWrite::keep_in_memory(QSettings& settings, const QString& key, const QVariant& value)
{
    // Without such a child the value is set the ordinary way.
    auto* quiet = settings.findChild<QuietSettingsWrite*>(QString(), Qt::FindDirectChildrenOnly);
    if (!quiet) {
        settings.setValue(key, value);
        return;
    }
    if (!quiet->memory_) {
        // Same file and format, so within the process both objects see the same values.
        quiet->memory_ = std::make_unique<QSettings>(settings.fileName(), settings.format());
        quiet->memory_->installEventFilter(quiet);
    }
    quiet->memory_->setValue(key, value);
}

bool QuietSettingsWrite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest) {
        return false;
    }
    if (memory_ && watched == memory_.get()) {
        // Swallowed without starting the timer: a value set this way causes no write by itself.
        return true;
    }
    if (watched != settings_) {
        return false;
    }
    // Taken from the store: it posts no other until it is written (sync() below).
    timer_.start();
    return true;
}

void QuietSettingsWrite::write_when_quiet()
{
    // An empty busy_ counts as not busy. Retries have no limit, so the write waits as long as the
    // work lasts.
    if (!loop_turn_is_quiet() || (busy_ && busy_())) {
        timer_.start();
        return;
    }
    settings_->sync();
}

}  // namespace tarvex
