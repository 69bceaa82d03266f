// The client-to-server senders of TarvexClient. Each builds its line with the
// fields in the server's documented order and goes through send_json, which owns
// the not-connected guard, the size cap and the reporting of a failed write.
#include "session/ui_thread.h"
#include "session/wire_client.h"

#include <QUuid>

namespace tarvex {

QString chat_length_limit_text()
{
    return QStringLiteral("Chat messages are limited to %1 characters").arg(MAX_CHAT_LENGTH);
}

QString new_message_id()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Walks the UTF-16 units and skips the second half of each proper pair, so an emoji costs one, not
// two: an emoji followed by "a" has size 3 and counts as 2.
qsizetype code_point_count(const QString& text)
{
    qsizetype count = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // The bound check comes before at(i + 1), so a text that ends in a high surrogate is not
        // read past its end.
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

// An empty id is refused without an event, so false means either that or a failed send. The method
// does not set the current channel itself: true says the request was written, not that the station
// has moved.
bool TarvexClient::join_channel(const QString& channel_id)
{
    Q_ASSERT(on_ui_thread());
    if (channel_id.isEmpty()) {
        return false;
    }
    return send_json(JsonObject{{"type", "join_channel"}, {"channel_id", channel_id}}, JOIN_CHANNEL_FAILED_TEXT).sent();
}

// Unlike join_channel, an empty id is not refused here but sent as it is.
bool TarvexClient::leave_channel(const QString& channel_id)
{
    Q_ASSERT(on_ui_thread());
    return send_json(JsonObject{{"type", "leave_channel"}, {"channel_id", channel_id}}, LEAVE_CHANNEL_FAILED_TEXT).sent();
}

void TarvexClient::send_ptt(bool pressed)
{
    Q_ASSERT(on_ui_thread());
    // The channel is read anew at each call, so start and stop each name the channel that is
    // current at their own moment.
    send_json(JsonObject{{"type", pressed ? "ptt_start" : "ptt_stop"}, {"channel_id", current_channel_id()}},
              PTT_FAILED_TEXT);
}

// Puts the type in first, then copies the caller's fields in the order values.fields() gives them.
// The whole SendResult is returned, so a caller can tell a missing connection from an oversized
// line or a failed socket.
SendResult TarvexClient::send_station_action(const QString& message_type, const JsonObject& values)
{
    Q_ASSERT(on_ui_thread());
    JsonObject message{{"type", message_type}};
    for (const auto& [key, value] : values.fields()) {
        message.set(key, value);
    }
    return send_json(message, STATION_ACTION_FAILED_TEXT);
}

bool TarvexClient::set_echo_test(bool enabled)
{
    Q_ASSERT(on_ui_thread());
    return send_json(JsonObject{{"type", enabled ? "echo_test_enable" : "echo_test_disable"}}, ECHO_TEST_FAILED_TEXT)
        .sent();
}

// Does not assert the UI thread as the other senders do; the work is done by the link's own
// method, which needs nothing from this client object.
bool TarvexClient::send_voice_packet(const QByteArray& packet, qint64 sequence, const QString& codec)
{
    return voice_link().send_voice_packet(packet, sequence, codec);
}

// Sends over the context and connection the link holds. The size limit is for the raw packet,
// before base64 turns every 3 bytes into 4 characters: 300 bytes become 400 in the line.
bool VoiceLink::send_voice_packet(const QByteArray& packet, qint64 sequence, const QString& codec) const
{
    if (!context_ || packet.isEmpty() || packet.size() > MAX_VOICE_PACKET_BYTES) {
        return false;
    }
    const JsonObject message{{"type", "voice"},
                             {"sequence", sequence},
                             {"codec", codec},
                             {"channel_id", context_->current_channel_id()},
                             {"audio", QString::fromLatin1(packet.toBase64())}};
    // Base64 is plain ASCII, so the Latin-1 conversion above loses nothing.
    return send_on_connection(*context_, connection_, message, VOICE_PACKET_FAILED_TEXT).sent();
}

namespace {

// The length rule applies only to a connected client, after the other guards.
bool chat_text_fits(const TarvexClient& client, const QString& trimmed)
{
    // A text of exactly MAX_CHAT_LENGTH code points still passes. It is counted after trimming, so
    // blanks at the ends don't use up the limit.
    if (code_point_count(trimmed) <= MAX_CHAT_LENGTH) {
        return true;
    }
    // The refusal is posted locally as a server_error event; nothing has been sent to the server
    // at this point.
    client._emit(QStringLiteral("server_error"), chat_length_limit_text());
    return false;
}

}  // namespace

bool TarvexClient::send_chat(const QString& text, const QString& message_id)
{
    Q_ASSERT(on_ui_thread());
    const QString trimmed = text.trimmed();
    // The tests stop at the first refusal and only the last one posts an event, so blank text or a
    // missing connection is turned down silently.
    if (trimmed.isEmpty() || !connected() || !chat_text_fits(*this, trimmed)) {
        return false;
    }
    // An id made here is not handed back. A caller that must find its message again later, for a
    // reaction say, has to pass its own.
    const JsonObject message{{"type", "chat"},
                             {"text", trimmed},
                             {"channel_id", current_channel_id()},
                             {"message_id", message_id.isEmpty() ? new_message_id() : message_id}};
    return send_json(message, CHAT_FAILED_TEXT).sent();
}

bool TarvexClient::send_private_chat(const QString& target, const QString& text, const QString& message_id)
{
    Q_ASSERT(on_ui_thread());
    // The target is trimmed and upper-cased before the empty check, so " ab1cd " is sent as
    // "AB1CD" and a target of blanks is refused.
    const QString callsign = target.trimmed().toUpper();
    const QString trimmed = text.trimmed();
    if (callsign.isEmpty() || trimmed.isEmpty() || !connected() || !chat_text_fits(*this, trimmed)) {
        return false;
    }
    const JsonObject message{{"type", "private_chat"},
                             {"target", callsign},
                             {"text", trimmed},
                             {"message_id", message_id.isEmpty() ? new_message_id() : message_id}};
    return send_json(message, PRIVATE_CHAT_FAILED_TEXT).sent();
}

// Goes through send_station_action, so a failed write is reported with STATION_ACTION_FAILED_TEXT,
// not a chat text. The id, reaction and target are passed on unchecked, and the target is not
// normalised as in send_private_chat.
bool TarvexClient::send_chat_reaction(const QString& message_id, const QString& reaction, bool is_private,
                                      const QString& target, bool active)
{
    Q_ASSERT(on_ui_thread());
    return send_station_action(QStringLiteral("chat_reaction"), JsonObject{{"message_id", message_id},
                                                                          {"reaction", reaction},
                                                                          {"private", is_private},
                                                                          {"target", target},
                                                                          {"active", active}})
        .sent();
}

}  // namespace tarvex
