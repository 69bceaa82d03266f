#include "voice/ui/active_speaker_overlay.h"

namespace tarvex {

ActiveSpeakerOverlay::ActiveSpeakerOverlay(TarvexWindow& window)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), window_(window)
{
    setObjectName(QStringLiteral("ActiveSpeakerOverlay"));
}

void ActiveSpeakerOverlay::clear_state()
{
    hide();
}

void ActiveSpeakerOverlay::apply_settings() {}

}  // namespace tarvex
