#pragma once

#include <QString>

namespace tarvex {
class ChannelJoinToggle;
class TarvexWindow;
}  // namespace tarvex

namespace tarvex::test {

// The JOIN switch of a channel's row on the Dashboard, as a user finds it; null when the
// channel has no row.
ChannelJoinToggle* join_switch(TarvexWindow& window, const QString& channel_id);

}  // namespace tarvex::test
