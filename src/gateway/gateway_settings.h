#pragma once
// The per-identity radio gateway settings record: reading it from stored JSON with its
// restore defaults, writing the full record in its documented order, the merges of the
// debounced and serial-state saves, the CAT profile keys and the PTT command checks.

#include <QJsonObject>
#include <QSettings>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvex {

inline const QStringList& CAT_FIELDS()
{
    static const QStringList fields = {QStringLiteral("manufacturer"), QStringLiteral("model"),
                                       QStringLiteral("protocol"), QStringLiteral("civ_radio_address"),
                                       QStringLiteral("civ_controller_address")};
    return fields;
}

// The CAT radio of a freshly built page: Icom ID-5100, CI-V, B2 / E0.
QVariantMap default_cat_settings();
// The raw CAT profile: Custom / Other, Advanced Raw CAT, Raw CAT, no radio address, E0.
QVariantMap raw_cat_settings();

struct GatewaySettings {
    bool enabled = false;
    QString port;
    QString baud = QStringLiteral("9600");
    QString method = QStringLiteral("RTS");
    QString cmd_mode = QStringLiteral("HEX");
    QString on_cmd = QStringLiteral("01");
    QString off_cmd = QStringLiteral("00");
    bool invert = false;
    int tot = 180;
    int hang = 400;
    QString name = QStringLiteral("Tarvex Gateway");
    QString callsign;
    QString location;
    QString description;
    bool auto_connect = false;
    bool auto_reconnect = false;
    QString rx_mode = QStringLiteral("Manual");
    double vox_activation_db = -55.0;
    double vox_release_db = -58.0;
    int vox_attack = 100;
    int vox_release = 300;
    int vox_anti_trip = 800;
    bool vox_send_live = false;
    QString cos_port;
    QString cos_active_state = QStringLiteral("high");
    QString manual_ptt_shortcut = QStringLiteral("Space");
    QVariantMap cat;  // empty when missing or not a record

    // Armed when any of enabled, auto_connect and auto_reconnect is set.
    bool armed() const { return enabled || auto_connect || auto_reconnect; }
};

// A stored record with the restore defaults for what is missing or of the wrong kind;
// "External Serial Controller" reads as "Serial Bytes"; VOX times go to the nearest
// multiple of 100 (halves up) within 0..1000.
GatewaySettings read_gateway_settings(const QJsonObject& record);
// True when the record still names the method by its older name.
bool gateway_method_needs_migration(const QJsonObject& record);

// The full save's JSON text, every field in its documented order.
QByteArray gateway_settings_json(const GatewaySettings& settings);

// The record a partial save starts from: the identity's record, or the older shared record
// while the identity has none yet (so the first save after an upgrade keeps its fields).
QJsonObject stored_gateway_record(const QSettings& store, const QString& identity_key);
// The debounced save: every page field but enabled, manual_ptt_shortcut and cat.
void merge_page_fields(QJsonObject& record, const GatewaySettings& page);
// The serial-state merge: enabled and both automatic flags, port and baud.
void merge_serial_state(QJsonObject& record, bool enabled, const QString& port, const QString& baud);

// The CAT profile the restore settles on, for the identity: raw CAT for "CAT Command"
// with nothing stored; then per field the identity's key, the record's cat, the older
// key, the fallback; a model the profile table lacks becomes the raw profile, keeping
// the addresses.
QVariantMap restore_cat_settings(const QSettings& store, const QString& identity, const QString& method,
                                 const QVariantMap& record_cat, const QVariantMap& fallback);
void write_cat_settings(QSettings& store, const QString& identity, const QVariantMap& cat);

// The reason a PTT command is refused: a box title and its text.
struct CommandRefusal {
    QString title;
    QString text;
};
// Checks one command typed for the label ("PTT ON command") in the format ("HEX" or
// "ASCII"); nothing when it passes.
std::optional<CommandRefusal> check_gateway_command(const QString& label, const QString& text,
                                                    const QString& format);

// The CAT RADIO card's text of a profile.
QString cat_profile_label(const QVariantMap& cat);

}  // namespace tarvex
