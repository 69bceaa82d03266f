#include "voice/ui/active_speaker_overlay.h"

namespace tarvex {

ActiveSpeakerOverlay::ActiveSpeakerOverlay(TarvexWindow& window)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), window_(window)
{
    setObjectName(QStringLiteral("ActiveSpeakerOverlay"));
}

void ActiveSpeakerOverlay::clear_state()
{
    state_.clear();
    _viewing_channel_id.clear();
    hide();
}

void ActiveSpeakerOverlay::set_state(const QVariantMap& state)
{
    state_ = state;
    _viewing_channel_id = state.value(QStringLiteral("channel_id")).toString();
}

void ActiveSpeakerOverlay::apply_settings() {}

}  // namespace tarvex
