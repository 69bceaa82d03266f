/*
 * Builds a main window on fake services and then redirects its client to the harness's loopback
 * server. make_harness_window fills in the services, constructs the window, stops its event timer
 * and calls use_harness last, because that step needs the window's event queue and its settings
 * fields.
 */
#include "support/ui/harness_window.h"

#include <QLineEdit>
#include <QTimer>

namespace tarvex::test {

QVariantMap account_with_identities()
{
    QVariantList identities;
    identities << QVariantMap{{"callsign", "K1ABC"}, {"role", "user"}, {"display_name", "Ann"}}
               << QVariantMap{{"callsign", "K1ABC-L"}, {"role", "link"}, {"display_name", "Ann Link"}}
               << QVariantMap{{"callsign", "K1ABC-R"}, {"role", "repeater"}, {"display_name", "Ann Repeater"}};
    // The account's callsign is lower case while the identities use K1ABC, so a comparison between
    // them matches only if it ignores case.
    return QVariantMap{{"callsign", "k1abc"},
                       {"full_name", "Ann Operator"},
                       {"email", "ann@example.org"},
                       {"account_id", "42"},
                       {"station_identities", identities}};
}

void use_harness(TarvexWindow& window, WireHarness& harness)
{
    // The client shares the window's event queue, so its events wait where the tests drain them.
    // It takes its time from the harness's clock, whereas make_harness_window gives the window the
    // clock in its services.
    window.client = std::make_unique<TarvexClient>(window.events, WireHarness::DEVICE_ID,
                                                   WireOptions{harness.clock, WireHarness::fast_timings()});
    window.settings_ui.server_input->setText(QStringLiteral("127.0.0.1"));
    window.settings_ui.port_input->setText(QString::number(harness.voice.port()));
}

std::unique_ptr<TarvexWindow> make_harness_window(HarnessWindowServices& services, WireHarness& harness,
                                                  const QVariantMap& account)
{
    WindowServices window_services;
    // Plain pointers to members of services, which must therefore outlive the window.
    window_services.prompts = &services.prompts;
    window_services.clock = &services.clock;
    window_services.audio = &services.audio;
    window_services.serial_facility = services.serial;
    window_services.timeout_timers = services.timeout_timers.factory();
    // Only the fake facility's ports: a test never lists the machine's own.
    window_services.port_info_lister = []() { return QList<SerialPortEntry>(); };
    window_services.schedule_first_connection = false;
    window_services.tone_player = &services.tones;
    window_services.microphone_probe = services.microphone_probe;
    // The tests tick the jitter buffer by hand on the fake clock.
    window_services.receive_thread = false;
    // The tests read the transmit state between chunks (the gateway relay's among them).
    window_services.transmit_thread = false;
    auto window = std::make_unique<TarvexWindow>(account, QStringLiteral("token"), window_services);
    window->server.event_timer->stop();
    use_harness(*window, harness);
    return window;
}

}  // namespace tarvex::test
