// Translation of server messages into client events, on the worker thread. Each wire
// type has one translator in the table; types without one are ignored, so a newer
// server may add types freely. A field that must be a number and is not ends the
// connection (WireFailure); a wrong type where a record or list is expected drops the
// message or the item; everything else converts leniently as text or flag.
#include "session/server_messages.h"

#include "session/record_fields.h"
#include "session/server_records.h"
#include "session/wire_connection.h"

#include <QHash>
#include <QJsonArray>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex {

namespace {

// One message being translated, with the conversions its fields go through.
class Message {
public:
    // Stores references only, to the connection, the JSON object and the type text, so a Message
    // must not outlive the call that built it. Translators use it while they run and must not keep
    // it; what they emit is built as separate values.
    Message(WireConnection& connection, const QJsonObject& fields, const QString& type)
        : connection_(connection), fields_(fields), type_(type)
    {
    }

    const QString& type() const { return type_; }
    WireConnection& connection() const { return connection_; }
    const QJsonObject& fields() const { return fields_; }

    bool has(QLatin1String key) const { return fields_.contains(key); }
    // An absent key gives an undefined QJsonValue, for which isArray, isObject and isString are
    // all false. Callers that must tell absent from wrongly typed need has() as well.
    QJsonValue value(QLatin1String key) const { return fields_.value(key); }

    QString text(QLatin1String key, const QString& fallback = QString()) const
    {
        const auto it = fields_.constFind(key);
        if (it == fields_.constEnd()) {
            return fallback;
        }
        // A string skips the round trip through QVariant. Other types go through field_text, so a
        // present null gives empty text and not the fallback.
        return it->isString() ? it->toString() : field_text(it->toVariant());
    }

    // There are three outcomes: absent gives the fallback, a convertible value gives its whole
    // number, and anything else throws. A position of "3" reads as 3 and 2.8 as 2, while null or
    // "x" raises WireFailure.
    qint64 whole_number(QLatin1String key, qint64 fallback) const
    {
        const auto it = fields_.constFind(key);
        if (it == fields_.constEnd()) {
            return fallback;
        }
        if (const std::optional<qint64> converted = field_whole_number(it->toVariant())) {
            return *converted;
        }
        throw WireFailure(not_a_number(key));
    }

    // Same contract as whole_number, but fractions are kept. A text such as "1e999" also throws,
    // because field_number refuses values that are not finite.
    double number(QLatin1String key, double fallback) const
    {
        const auto it = fields_.constFind(key);
        if (it == fields_.constEnd()) {
            return fallback;
        }
        if (const std::optional<double> converted = field_number(it->toVariant())) {
            return *converted;
        }
        throw WireFailure(not_a_number(key));
    }

    bool flag(QLatin1String key, bool fallback = false) const
    {
        const auto it = fields_.constFind(key);
        return it == fields_.constEnd() ? fallback : field_flag(it->toVariant());
    }

    // As sent, except that a list of texts only is a QStringList: a busy channel's
    // activity order holds thousands, which the UI thread then takes without a copy.
    QVariant texts_as_sent(QLatin1String key, const QVariant& fallback) const
    {
        const auto it = fields_.constFind(key);
        if (it == fields_.constEnd()) {
            return fallback;
        }
        if (it->isArray()) {
            const QJsonArray items = it->toArray();
            QStringList texts;
            texts.reserve(items.size());
            for (const QJsonValue& item : items) {
                // One item that is not a string sends the whole array back in its generic form, so
                // the list is never half converted. An empty array comes out as an empty
                // QStringList.
                if (!item.isString()) {
                    return it->toVariant();
                }
                texts.append(item.toString());
            }
            return texts;
        }
        return it->toVariant();
    }

    // The record; an empty record when absent; nothing for a present non-object.
    std::optional<QVariantMap> object_or_empty(QLatin1String key) const
    {
        // Callers test the optional and not the record: an absent key still leads to an event with
        // an empty record, while a present null or list suppresses it.
        const auto it = fields_.constFind(key);
        if (it == fields_.constEnd()) {
            return QVariantMap();
        }
        if (!it->isObject()) {
            return std::nullopt;
        }
        return it->toObject().toVariantMap();
    }

    // The value unchanged, whatever its JSON type; the fallback when absent.
    QVariant as_sent(QLatin1String key, const QVariant& fallback = QVariant()) const
    {
        const auto it = fields_.constFind(key);
        // A present null is passed on as a null variant; the fallback does not replace it.
        return it == fields_.constEnd() ? fallback : it->toVariant();
    }

    QVariantMap whole() const { return fields_.toVariantMap(); }
    // Read from the context at the moment of translation, so a channel_joined handled earlier
    // already shows here.
    QString current_channel() const { return connection_.context().current_channel_id(); }
    double now() const { return connection_.context().clock().wall_time(); }

    // For events whose name differs from the wire type, such as ptt_state, which goes out as
    // remote_ptt. The others use emit_same.
    void emit_event(const QString& event_type, const QVariant& data = QVariant()) const
    {
        connection_._emit(event_type, data);
    }
    // The event named after the wire type.
    void emit_same(const QVariant& data = QVariant()) const { connection_._emit(type_, data); }

private:
    // Names both the field and the wire type, for example "Invalid server message: position of
    // ptt_queued is not a number".
    QString not_a_number(QLatin1String key) const
    {
        return QStringLiteral("Invalid server message: %1 of %2 is not a number").arg(key, type_);
    }

    WireConnection& connection_;
    const QJsonObject& fields_;
    const QString& type_;
};

using Translator = void (*)(const Message&);

// Stands in for an absent channel id in channel_list, channel_joined, ptt_state and voice. Chat
// and station_list fall back to the current channel instead, so the two defaults are not
// interchangeable.
const QString kWorldwide = DEFAULT_CHANNEL_ID;

// Makes a view of the characters without copying them, so the argument must outlive the result;
// string literals do.
QLatin1String key(const char* name)
{
    return QLatin1String(name);
}

// Connection and preferences.

// A login_ok after the one that confirmed the login: the server re-announces the role
// and the stored preferences.
void translate_login_ok(const Message& m)
{
    // One message yields two events, the role first. Without stored preferences the second event
    // still goes out with an empty record; only a value that is not an object holds it back.
    m.emit_event(QStringLiteral("network_role"), m.text(key("network_role"), QStringLiteral("user")));
    if (const auto preferences = m.object_or_empty(key("client_preferences"))) {
        m.emit_event(QStringLiteral("client_preferences"), *preferences);
    }
}

// Emits no event itself: the raw fields go straight to the connection.
void translate_pong(const Message& m)
{
    m.connection()._handle_pong(m.fields());
}

// Goes out as server_error, the same event that translate_private_chat_error uses, so listeners
// can't tell the two apart by name.
void translate_error(const Message& m)
{
    m.emit_event(QStringLiteral("server_error"), m.text(key("message"), QStringLiteral("Server error")));
}

void translate_session_replaced(const Message& m)
{
    const QString text = m.text(key("message"), SESSION_REPLACED_TEXT);
    // Whoever ends the connection first reports it: after a disconnect of our own the
    // takeover notice is not news, and the worker's ending stays silent either way.
    if (m.connection()._close_socket().first) {
        m.emit_same(text);
    }
}

void translate_client_preferences(const Message& m)
{
    // The record sits under "preferences" here but under "client_preferences" in login_ok; both
    // lead to the same event.
    if (const auto preferences = m.object_or_empty(key("preferences"))) {
        m.emit_same(*preferences);
    }
}

// Channels.

void translate_channel_list(const Message& m)
{
    // A missing or wrongly typed list still produces the event, with no channels in it, so the
    // current channel id reaches the listeners either way.
    const QJsonValue channels = m.value(key("channels"));
    m.emit_same(QVariantMap{
        {QStringLiteral("channels"), channels.isArray() ? channels.toArray().toVariantList() : QVariantList()},
        {QStringLiteral("current_channel_id"), m.text(key("current_channel_id"), kWorldwide)},
    });
}

// Serves both channel_created and channel_updated. emit_same keeps them apart, because it names
// the event after the type that arrived.
void translate_record_field_channel(const Message& m)
{
    if (const auto channel = m.object_or_empty(key("channel"))) {
        m.emit_same(*channel);
    }
}

void translate_channel_counts(const Message& m)
{
    if (const auto counts = m.object_or_empty(key("counts"))) {
        m.emit_same(*counts);
    }
}

void translate_channel_joined(const Message& m)
{
    const auto channel = m.object_or_empty(key("channel"));
    if (!channel) {
        return;
    }
    // The context is updated before the event goes out, so a listener that asks for the current
    // channel finds the new one, as do later messages that default to it. A record without
    // channel_id, the empty one included, selects kWorldwide.
    m.connection().context().set_current_channel_id(text_field(*channel, QStringLiteral("channel_id"), kWorldwide));
    m.emit_same(*channel);
}

// The data is the bare id and not a record, and it is empty when the server sends none. The
// current channel in the context is left as it was.
void translate_channel_left(const Message& m)
{
    m.emit_same(m.text(key("channel_id")));
}

void translate_channel_admin_updated(const Message& m)
{
    const auto channel = m.object_or_empty(key("channel"));
    if (!channel) {
        return;
    }
    // The default title and message apply only to absent keys; an empty text from the server stays
    // empty.
    m.emit_same(QVariantMap{
        {QStringLiteral("channel"), *channel},
        {QStringLiteral("title"), m.text(key("title"), QStringLiteral("Your channel was updated"))},
        {QStringLiteral("message"), m.text(key("message"), QStringLiteral("A Tarvex administrator updated your channel."))},
        {QStringLiteral("updated_at"), m.text(key("updated_at"))},
    });
}

void translate_channel_action_error(const Message& m)
{
    m.emit_same(QVariantMap{
        {QStringLiteral("action"), m.text(key("action"))},
        {QStringLiteral("message"), m.text(key("message"), QStringLiteral("The channel could not be saved."))},
    });
}

// The message passes whole, "type" included.
void translate_whole_message(const Message& m)
{
    // Nothing is converted or checked, so no field of such a message can raise WireFailure here;
    // its readers do their own conversions.
    m.emit_same(m.whole());
}

// Push-to-talk and voice.

void translate_ptt_ack(const Message& m)
{
    // The state keeps its JSON type, and an absent one goes out as an invalid QVariant.
    m.emit_same(m.as_sent(key("state")));
}

// Shared by ptt_queued and ptt_overridden. An absent position means 1, but a present one that is
// not a number ends the connection.
void translate_ptt_place(const Message& m)
{
    m.emit_same(QVariantMap{
        {QStringLiteral("station"), m.text(key("station"))},
        {QStringLiteral("position"), m.whole_number(key("position"), 1)},
    });
}

void translate_ptt_queue_state(const Message& m)
{
    // The current channel is passed along because read_ptt_queue_state gets only the message and
    // has no access to the context.
    m.emit_same(read_ptt_queue_state(m.whole(), m.current_channel()));
}

void translate_ptt_state(const Message& m)
{
    // An absent channel_id becomes kWorldwide, but an absent source_channel_id stays empty, so
    // listeners can see that no source was given.
    m.emit_event(QStringLiteral("remote_ptt"),
                 QVariantMap{
                     {QStringLiteral("station"), m.text(key("station"))},
                     {QStringLiteral("display_name"), m.text(key("display_name"))},
                     {QStringLiteral("active"), m.flag(key("active"))},
                     {QStringLiteral("channel_id"), m.text(key("channel_id"), kWorldwide)},
                     {QStringLiteral("source_channel_id"), m.text(key("source_channel_id"))},
                     {QStringLiteral("via_channel_link"), m.flag(key("via_channel_link"))},
                     {QStringLiteral("activity_order"), m.texts_as_sent(key("activity_order"), QVariantList())},
                 });
}

void translate_ptt_denied(const Message& m)
{
    m.emit_same(QVariantMap{
        {QStringLiteral("reason"), m.text(key("reason"), QStringLiteral("Channel busy"))},
        {QStringLiteral("station"), m.text(key("station"))},
    });
}

void translate_tx_timeout(const Message& m)
{
    m.emit_same(m.text(key("reason"), QStringLiteral("Transmission stopped after the 10-minute limit.")));
}

void translate_echo_test_state(const Message& m)
{
    // The constant fills in only for an absent max_seconds; null or other unconvertible values
    // throw.
    m.emit_same(QVariantMap{
        {QStringLiteral("enabled"), m.flag(key("enabled"))},
        {QStringLiteral("max_seconds"), m.whole_number(key("max_seconds"), ECHO_TEST_MAX_SECONDS)},
    });
}

void translate_echo_test_playback_start(const Message& m)
{
    m.emit_same(m.whole_number(key("packet_count"), 0));
}

void translate_echo_test_playback_end(const Message& m)
{
    // The event carries no data: listeners get an invalid QVariant.
    m.emit_same();
}

void translate_voice(const Message& m)
{
    const QJsonValue audio = m.value(key("audio"));
    // Bad audio drops this one packet without ending the connection. The check comes first, so no
    // other field is converted for a packet that will not be emitted.
    if (!audio.isString()) {
        return;
    }
    const std::optional<QByteArray> packet = decode_voice_audio(audio.toString());
    if (!packet) {
        return;
    }
    // The sequence is passed as sent and not through whole_number, so an odd value there does not
    // raise WireFailure. The packet holds decoded bytes, not the Base64 text.
    m.emit_same(QVariantMap{
        {QStringLiteral("station"), m.text(key("station"))},
        {QStringLiteral("sequence"), m.as_sent(key("sequence"))},
        {QStringLiteral("codec"), m.text(key("codec"), QStringLiteral("opus"))},
        {QStringLiteral("channel_id"), m.text(key("channel_id"), kWorldwide)},
        {QStringLiteral("packet"), *packet},
    });
}

// Stations.

QStringList item_texts(const QJsonArray& items)
{
    QStringList out;
    out.reserve(items.size());
    for (const QJsonValue& item : items) {
        out.append(item.isString() ? item.toString() : field_text(item.toVariant()));
    }
    return out;
}

void translate_station_list(const Message& m)
{
    const QJsonValue stations = m.value(key("stations"));
    // Tells absent from wrongly typed: without the key the event goes out with no stations, while
    // a present null or object drops the message, so a malformed list can't pass for an empty
    // channel.
    if (m.has(key("stations")) && !stations.isArray()) {
        return;
    }
    m.emit_same(QVariantMap{
        {QStringLiteral("channel_id"), m.text(key("channel_id"), m.current_channel())},
        {QStringLiteral("stations"), item_texts(stations.toArray())},
        {QStringLiteral("profiles"), m.as_sent(key("profiles"), QVariantMap())},
        {QStringLiteral("linked_channels"), m.as_sent(key("linked_channels"), QVariantList())},
        {QStringLiteral("activity_order"), m.texts_as_sent(key("activity_order"), QVariantList())},
    });
}

void translate_linked_channel_station_list(const Message& m)
{
    // More lenient than station_list: a "stations" value that is not an array counts as empty and
    // the event still goes out. A missing channel_id stays empty and does not become the current
    // channel, since this list is about a linked one.
    m.emit_same(QVariantMap{
        {QStringLiteral("channel_id"), m.text(key("channel_id"))},
        {QStringLiteral("stations"), item_texts(m.value(key("stations")).toArray())},
        {QStringLiteral("profiles"), m.as_sent(key("profiles"), QVariantMap())},
    });
}

// Chat.

void translate_chat(const Message& m)
{
    // has() decides between the server's time and the local clock, so the 0.0 passed to number()
    // never takes effect. A present timestamp that is not a number, null included, throws.
    m.emit_same(QVariantMap{
        {QStringLiteral("station"), m.text(key("station"), QStringLiteral("Unknown"))},
        {QStringLiteral("text"), m.text(key("text"))},
        {QStringLiteral("timestamp"), m.has(key("timestamp")) ? m.number(key("timestamp"), 0.0) : m.now()},
        {QStringLiteral("channel_id"), m.text(key("channel_id"), m.current_channel())},
        {QStringLiteral("message_id"), m.text(key("message_id"))},
    });
}

void translate_private_chat(const Message& m)
{
    // Has the same timestamp rule as chat, but carries a target and no channel id.
    m.emit_same(QVariantMap{
        {QStringLiteral("station"), m.text(key("station"), QStringLiteral("Unknown"))},
        {QStringLiteral("target"), m.text(key("target"))},
        {QStringLiteral("text"), m.text(key("text"))},
        {QStringLiteral("timestamp"), m.has(key("timestamp")) ? m.number(key("timestamp"), 0.0) : m.now()},
        {QStringLiteral("message_id"), m.text(key("message_id"))},
    });
}

void translate_private_chat_error(const Message& m)
{
    m.emit_event(QStringLiteral("server_error"),
                 m.text(key("message"), QStringLiteral("Private message could not be delivered")));
}

// Notices.

void translate_system_announcement(const Message& m)
{
    const QJsonValue announcement = m.value(key("announcement"));
    // An absent announcement drops the message as well, since an undefined value is not an object;
    // object_or_empty would have emitted an empty record.
    if (announcement.isObject()) {
        m.emit_same(announcement.toObject().toVariantMap());
    }
}

void translate_system_announcement_cancelled(const Message& m)
{
    m.emit_same(m.whole_number(key("announcement_id"), 0));
}

// Built on the first call and shared from then on. A namespace-scope table at this point would be
// initialized before WHOLE_MESSAGE_TYPES, which is defined further down, and would miss its
// entries.
const QHash<QString, Translator>& translators()
{
    static const QHash<QString, Translator> table = [] {
        QHash<QString, Translator> t = {
            {QStringLiteral("login_ok"), translate_login_ok},
            {QStringLiteral("pong"), translate_pong},
            {QStringLiteral("error"), translate_error},
            {QStringLiteral("session_replaced"), translate_session_replaced},
            {QStringLiteral("client_preferences"), translate_client_preferences},

            {QStringLiteral("channel_list"), translate_channel_list},
            {QStringLiteral("channel_counts"), translate_channel_counts},
            {QStringLiteral("channel_joined"), translate_channel_joined},
            {QStringLiteral("channel_left"), translate_channel_left},
            {QStringLiteral("channel_created"), translate_record_field_channel},
            {QStringLiteral("channel_updated"), translate_record_field_channel},
            {QStringLiteral("channel_admin_updated"), translate_channel_admin_updated},
            {QStringLiteral("channel_action_error"), translate_channel_action_error},

            {QStringLiteral("ptt_ack"), translate_ptt_ack},
            {QStringLiteral("ptt_queued"), translate_ptt_place},
            {QStringLiteral("ptt_overridden"), translate_ptt_place},
            {QStringLiteral("ptt_queue_state"), translate_ptt_queue_state},
            {QStringLiteral("ptt_state"), translate_ptt_state},
            {QStringLiteral("ptt_denied"), translate_ptt_denied},
            {QStringLiteral("tx_timeout"), translate_tx_timeout},
            {QStringLiteral("echo_test_state"), translate_echo_test_state},
            {QStringLiteral("echo_test_playback_start"), translate_echo_test_playback_start},
            {QStringLiteral("echo_test_playback_end"), translate_echo_test_playback_end},
            {QStringLiteral("voice"), translate_voice},

            {QStringLiteral("station_list"), translate_station_list},
            {QStringLiteral("linked_channel_station_list"), translate_linked_channel_station_list},

            {QStringLiteral("chat"), translate_chat},
            {QStringLiteral("private_chat"), translate_private_chat},
            {QStringLiteral("chat_reaction"), translate_whole_message},
            {QStringLiteral("private_chat_error"), translate_private_chat_error},

            {QStringLiteral("system_announcement"), translate_system_announcement},
            {QStringLiteral("system_announcement_cancelled"), translate_system_announcement_cancelled},
        };
        // insert replaces an existing entry, so a type that is also in the table above would lose
        // its own translator.
        for (const QString& type : WHOLE_MESSAGE_TYPES) {
            t.insert(type, translate_whole_message);
        }
        return t;
    }();
    return table;
}

// Standard alphabet only: "-" and "_" of the URL variant are refused, and so is "=", which
// decode_voice_audio counts separately.
bool is_base64_digit(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

}  // namespace

// Listing a type here is enough to have it passed on whole, because translators() adds each entry
// to its table.
const QStringList WHOLE_MESSAGE_TYPES = {
    // Channel administration and links.
    QStringLiteral("channel_invitation"),
    QStringLiteral("channel_invitation_sent"),
    QStringLiteral("channel_invitation_resolved"),
    QStringLiteral("channel_admin_invitation"),
    QStringLiteral("channel_admin_invitation_resolved"),
    QStringLiteral("channel_ownership_transferred"),
    QStringLiteral("channel_management_state"),
    QStringLiteral("verified_account_search_results"),
    QStringLiteral("channel_link_request"),
    QStringLiteral("channel_link_created"),
    QStringLiteral("channel_link_updated"),
    QStringLiteral("channel_link_action_applied"),
    QStringLiteral("manual_channel_link_request"),
    QStringLiteral("manual_channel_link_updated"),
    // Friends, search and moderation.
    QStringLiteral("friend_state"),
    QStringLiteral("friend_request"),
    QStringLiteral("action_result"),
    QStringLiteral("moderation_notice"),
    QStringLiteral("user_search_results"),
};

QStringList translated_server_message_types()
{
    QStringList types = translators().keys();
    // QHash returns its keys in no fixed order; sorting makes the result the same from run to run.
    types.sort();
    return types;
}

std::optional<QByteArray> decode_voice_audio(const QString& audio)
{
    // Strict standard Base64: the alphabet, at most two "=" and only at the end, and a
    // length that is a multiple of four (Qt's strict mode alone accepts missing padding).
    const qsizetype size = audio.size();
    // Bounds the size before any scanning or decoding. Four characters hold at most three bytes,
    // and padding takes off up to two, hence the +2: 8 characters count as 6 bytes but decode to 4
    // with "==". The exact limit is checked after decoding. A size of at least 4 also keeps the
    // padding loop inside the text.
    if (size == 0 || size % 4 != 0 || size / 4 * 3 > MAX_VOICE_PACKET_BYTES + 2) {
        return std::nullopt;
    }
    qsizetype padding = 0;
    // Stops at two, so a third "=" is left to the digit check and fails there: "A===" is refused,
    // while "QUI=" has one padding character and decodes to two bytes.
    while (padding < 2 && audio.at(size - 1 - padding) == u'=') {
        ++padding;
    }
    for (qsizetype i = 0; i < size - padding; ++i) {
        if (!is_base64_digit(audio.at(i).unicode())) {
            return std::nullopt;
        }
    }
    // By default fromBase64 skips characters it does not know, so the scan above is what rejects
    // them. After that scan the text is pure ASCII and toLatin1 loses nothing.
    const QByteArray packet = QByteArray::fromBase64(audio.toLatin1());
    if (packet.isEmpty() || packet.size() > MAX_VOICE_PACKET_BYTES) {
        return std::nullopt;
    }
    return packet;
}

// Entry point for one message: finds its type, looks up the translator and runs it before
// returning. WireFailure is not caught here, so it reaches the caller.
void WireConnection::_handle_message(const QJsonObject& message)
{
    const auto type = message.constFind(QLatin1String("type"));
    if (type == message.constEnd()) {
        return;
    }
    const QString type_text = type->isString() ? type->toString() : field_text(type->toVariant());
    // For an unknown type, value() gives a null function pointer, and the message is ignored.
    // `type_text` must be a local that lives through the call, because Message keeps a reference
    // to it.
    if (const Translator translate = translators().value(type_text)) {
        translate(Message(*this, message, type_text));
    }
}

}  // namespace tarvex
