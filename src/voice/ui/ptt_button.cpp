#include "voice/ui/ptt_button.h"

#include "session/literal_text.h"
#include "session/ui_scale.h"
#include "voice/ui/level_meter.h"

#include <QSizePolicy>
#include <QStyle>

namespace tarvex {

namespace {
const QString ICON_COLOUR = QStringLiteral("#ffffff");
}  // namespace

PttButton::PttButton(QWidget* parent)
    : ElidingPushButton(parent)
{
    // "WAITING FOR <station>" may elide a long callsign; its own texts always show whole.
    setText(QStringLiteral("TX PTT"));
    set_whole_texts(ptt_button_own_texts());
    setObjectName(QStringLiteral("PttButton"));
    show_icon();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(scaled_px(42));
    setMaximumHeight(scaled_px(44));
    setEnabled(false);
}

void PttButton::show_icon()
{
    const int side = scaled_px(24);
    if (icon_.isNull() || icon_side_ != side) {
        icon_ = QIcon(microphone_button_pixmap(ICON_COLOUR, side));
        icon_side_ = side;
    }
    if (icon().cacheKey() != icon_.cacheKey()) {
        setIcon(icon_);
    }
    setIconSize(QSize(scaled_px(18), scaled_px(18)));
}

void PttButton::show_floor(const PttFloor& floor, bool connected, bool current_channel_joined,
                           bool on_audio_test_channel)
{
    const QVariant polished_state = property("pttState");
    const PttButtonView view = floor.button(connected, current_channel_joined, on_audio_test_channel);
    setProperty("pttState", view.state);
    setText(literal_ampersands(view.text));
    setEnabled(view.enabled);
    show_icon();
    // Only the pttState selectors need the style read again; the pseudo-states
    // (:disabled, :hover) are resolved when painting.
    if (property("pttState") != polished_state) {
        style()->unpolish(this);
        style()->polish(this);
    }
    update();
}

}  // namespace tarvex
