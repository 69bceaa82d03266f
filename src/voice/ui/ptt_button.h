#pragma once
// The dashboard's push-to-talk button. It builds itself and shows the floor: its
// `pttState` (the style sheet's colour), its text and whether it may be pressed all come
// from PttFloor::button, in this one place.

#include "voice/ptt_floor.h"
#include "window/ui/eliding_widgets.h"

#include <QIcon>

namespace tarvex {

class PttButton : public ElidingPushButton {
public:
    // Disabled and reading "TX PTT" until the floor is first shown.
    explicit PttButton(QWidget* parent = nullptr);

    // Shows `floor` as the station sees it now; the style is read again only when the
    // state changed.
    void show_floor(const PttFloor& floor, bool connected, bool current_channel_joined,
                    bool on_audio_test_channel);

private:
    void show_icon();

    // Shown on every floor and activity change: the picture is drawn once per size.
    QIcon icon_;
    int icon_side_ = 0;
};

}  // namespace tarvex
