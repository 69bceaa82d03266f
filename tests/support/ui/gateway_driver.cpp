/*
 * Reads three status texts from the panel's widgets, giving a null string where a widget does not
 * exist, and sets the panel's VOX input state by hand.
 */
#include "support/ui/gateway_driver.h"

#include "gateway/ui/detection_method_selector.h"
#include "window/ui/symbol_icons.h"
#include "window/ui/tarvex_window.h"

#include <QLabel>
#include <QPushButton>

namespace tarvex::test {

GatewayDriver::GatewayDriver(TarvexWindow& window) : p_(*window.gateway_panel)
{
}

QString GatewayDriver::ptt_test_text() const
{
    return p_.gateway_ui.gateway_ptt_test ? p_.gateway_ui.gateway_ptt_test->text() : QString();
}

QString GatewayDriver::test_status() const
{
    return p_.gateway_ui.gateway_test_status ? p_.gateway_ui.gateway_test_status->text() : QString();
}

QString GatewayDriver::vox_status() const
{
    return p_.gateway_ui.gateway_vox_status ? p_.gateway_ui.gateway_vox_status->text() : QString();
}

// Only the running flag and the stream pointer are written; nothing here starts the monitor or
// opens the stream.
void GatewayDriver::feed_vox_from(QIODevice* stream) const
{
    p_.gateway_state.vox_monitor_running = true;
    p_.gateway_state.vox_audio_input_io = stream;
}

}  // namespace tarvex::test
