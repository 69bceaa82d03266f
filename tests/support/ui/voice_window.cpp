/*
 * Builds a window on fakes and lends it the harness's logged-in client by swapping the two client
 * pointers, so what the window sends reaches the loopback server. That client still reports to the
 * harness's queue, not the window's, so the connected state and a loss are passed to the window by
 * hand. go_online() comes before lose_connection(); reading back what was sent relies on a marker
 * message sent last.
 */
#include "support/ui/voice_window.h"

#include "session/json_writer.h"
#include "support/ui/server_lines.h"
#include "support/ui/test_window_services.h"
#include "voice/recording_settings.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QTest>

namespace tarvex::test {

namespace {
const QString MARKER = QStringLiteral("test_marker");
}

VoiceWindow::VoiceWindow(const std::function<void(QSettings&)>& settings_before, bool real_audio,
                         bool transmit_thread)
{
    {
        auto store = temp.settings();
        store->setValue(AUDIO_HISTORY_LOCATION_KEY, recordings.path());
        store->setValue(QStringLiteral("audioHistory/saveAudio"), false);
        // Runs after the defaults above, so a test can override them, and before sync(), which
        // writes the values out for the window to read.
        if (settings_before) {
            settings_before(*store);
        }
        store->sync();
    }
    audio.set_inputs({FakeAudioBackend::input("mic-1", "Desk microphone")}, FakeAudioBackend::input("mic-1", "Desk microphone"));
    audio.set_outputs({FakeAudioBackend::output("spk-1", "Desk speaker")}, FakeAudioBackend::output("spk-1", "Desk speaker"));
    WindowServices services = test::test_window_services();
    services.prompts = &prompts;
    services.clock = &clock;
    services.audio = real_audio ? nullptr : &audio;
    services.schedule_first_connection = false;
    services.tone_player = real_audio ? nullptr : &tones;
    // The tests tick the jitter buffer by hand on the fake clock.
    services.receive_thread = false;
    services.transmit_thread = transmit_thread;
    const QVariantMap account{{"callsign", "k1abc"}, {"account_id", "42"}};
    window = std::make_unique<TarvexWindow>(account, QStringLiteral("token"), services);
}

VoiceWindow::~VoiceWindow()
{
    if (window) {
        if (swapped_) {
            // The harness's destructor disconnects and waits on wire.client, so the logged-in
            // client has to be back there; otherwise the window would destroy it.
            std::swap(window->client, wire.client);
        }
        window.reset();
    }
}

void VoiceWindow::go_online(const QString& channel)
{
    // start() works on wire.client, so after a loss the dead client goes back first. If the client
    // is still connected, no login happens and only the channel and the UI state below are set
    // anew.
    if (swapped_ && !window->client->connected()) {
        std::swap(window->client, wire.client);
        swapped_ = false;
    }
    if (!swapped_) {
        // A second login finds the first one's "connected" among the events: wait for the
        // connection itself.
        if (!wire.client->connected()
            && (!wire.start() || !wire.voice.wait_for([this]() { return wire.client->connected(); }))) {
            QFAIL("the wire client could not log in to the fake server");
        }
        std::swap(window->client, wire.client);
        swapped_ = true;
    }
    window->server.current_channel_id = channel;
    window->client->set_current_channel_id(channel);
    window->channels.dashboard_joined_channel_ids = {channel};
    window->_set_connected_ui(true);
    window->_refresh_audio_devices();
    window->_refresh_ptt_button_style();
}

void VoiceWindow::lose_connection()
{
    wire.voice.close_client();
    if (!wire.voice.wait_for([this]() { return !window->client->connected(); })) {
        QFAIL("the client did not notice the closed connection");
    }
    client_reports(*window, QStringLiteral("connection_lost"), QStringLiteral("Connection lost"));
    window->_stop_reconnect_timers();
}

QList<QJsonObject> VoiceWindow::sent()
{
    TarvexClient& client = *window->client;
    if (client.connected()) {
        client.send_json(JsonObject{{QStringLiteral("type"), MARKER}}, QStringLiteral("marker"));
        ++markers_;
        // Messages arrive in order, so once the marker is in, so is everything sent before it.
        // Earlier markers count too, hence the running total: the third marker sent is awaited as
        // number three. Offline, none is sent.
        wire.voice.wait_for_message(MARKER, markers_);
    }
    QList<QJsonObject> result;
    for (const QByteArray& line : wire.voice.lines()) {
        const QJsonObject message = QJsonDocument::fromJson(line).object();
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type != MARKER && type != QLatin1String("login") && type != QLatin1String("ping")) {
            result << message;
        }
    }
    return result;
}

QStringList VoiceWindow::sent_types()
{
    QStringList types;
    for (const QJsonObject& message : sent()) {
        types << message.value(QStringLiteral("type")).toString();
    }
    return types;
}

QList<QJsonObject> VoiceWindow::sent_of(const QString& type)
{
    // Goes through sent(), so it too sends a marker and waits while connected.
    QList<QJsonObject> of;
    for (const QJsonObject& message : sent()) {
        if (message.value(QStringLiteral("type")).toString() == type) {
            of << message;
        }
    }
    return of;
}

}  // namespace tarvex::test
