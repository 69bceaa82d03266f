/*
 * Builds a window on fake services and lends it a client that a wire harness has already logged
 * in. make_window() has to run before go_online(), which writes straight into the window. Prompts,
 * clock and audio are passed as pointers to the fixture's own members, so they have to outlive the
 * window.
 */
#include "support/ui/channel_window_fixture.h"

#include "support/ui/test_window_services.h"

namespace tarvex::test {

void ChannelWindowFixture::set_up()
{
    temp = std::make_unique<TempSettings>();
    prompts = FakePrompts();
}

void ChannelWindowFixture::tear_down()
{
    if (wire && window) {
        std::swap(window->client, wire->client);
    }
    window.reset();
    wire.reset();
    temp.reset();
}

void ChannelWindowFixture::make_window(const QVariantMap& account, const ChannelWindowOptions& options)
{
    WindowServices services = test_window_services();
    services.prompts = options.prompts ? options.prompts : &prompts;
    if (options.fake_clock) {
        services.clock = &clock;
    }
    services.audio = &audio;
    services.schedule_first_connection = false;
    window = std::make_unique<TarvexWindow>(account, QStringLiteral("token"), services);
    if (options.stop_event_timer) {
        window->server.event_timer->stop();
    }
}

bool ChannelWindowFixture::go_online(const std::function<void(WireHarness&)>& before_login)
{
    wire = std::make_unique<WireHarness>();
    if (before_login) {
        before_login(*wire);
    }
    if (!wire->login()) {
        return false;
    }
    // Swapping leaves both sides holding a client. The flag is set by hand because the login ran
    // on the harness.
    std::swap(window->client, wire->client);
    window->connection.is_connected = true;
    return true;
}

}  // namespace tarvex::test
