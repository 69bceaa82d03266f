// libFuzzer target: arbitrary bytes as they would arrive from the voice server, cut
// into lines by the client's reader and handed to the translation of every message
// type, exactly as the worker's read loop does after the login.
#include "session/client_event.h"
#include "session/line_reader.h"
#include "session/wire_connection.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tarvex;

namespace {

class FixedClock final : public Clock {
public:
    double monotonic() const override { return 1000.0; }
    qint64 monotonic_ns() const override { return 1000000000000; }
    double wall_time() const override { return 1.7e9; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto queue = std::make_shared<EventQueue>();
    static const auto context =
        std::make_shared<ClientContext>(queue, QStringLiteral("0123456789abcdef0123456789abcdef"),
                                        WireOptions{std::make_shared<FixedClock>(), WireTimings()});
    context->set_current_channel_id(DEFAULT_CHANNEL_ID);
    const auto connection = std::make_shared<WireConnection>(context);

    LineReader reader;
    reader.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (;;) {
        LineReader::Result next = reader.next();
        if (next.status != LineReader::Status::Message) {
            break;
        }
        try {
            connection->_handle_message(next.message);
        } catch (const WireFailure&) {
            break;  // the worker ends the connection here
        }
    }
    // Touch every event the way the dispatcher will, so a malformed payload shows up here.
    for (const ClientEvent& event : queue->take_all()) {
        (void)event.event_type.size();
        (void)event.data.isValid();
    }
    return 0;
}
