#pragma once
// The one object that touches the radio gateway's serial port: opens and closes it, keys
// and releases the transmitter by the chosen method, bounds every keying with a transmit
// time-out that fires on a timer thread, and probes an Icom radio over CI-V.
//
// Keying, releasing and closing hold one re-entrant lock, which the time-out thread takes
// to release the radio. `ptt_active()` and `tot_deadline()` are atomics so the UI thread
// may read them at any time. Signals are emitted on the thread that did the work.
//
// A release whose OFF did not get through leaves the radio marked keyed with its time-out
// running, since the transmitter may still be on the air; the time-out then retries the
// release until it gets through. A port whose device went away is dropped and reported by
// `port_lost`: with the device gone the controller holds nothing on the radio any more,
// except that a radio keyed by CAT stays keyed by itself: its OFF is sent first thing when
// a port opens again.

#include "gateway/gateway_error.h"
#include "gateway/serial_port.h"
#include "gateway/timeout_timer.h"
#include "session/clock.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvex {

inline const QString PTT_METHOD_RTS = QStringLiteral("RTS");
inline const QString PTT_METHOD_DTR = QStringLiteral("DTR");
inline const QString PTT_METHOD_SERIAL_BYTES = QStringLiteral("Serial Bytes");
// Older name of "Serial Bytes", still found in saved settings.
inline const QString PTT_METHOD_EXTERNAL_SERIAL = QStringLiteral("External Serial Controller");
inline const QString PTT_METHOD_CAT = QStringLiteral("CAT Command");
inline const QString PTT_METHOD_VOX = QStringLiteral("VOX");

inline constexpr double GATEWAY_DEFAULT_TIMEOUT_SECONDS = 180.0;
inline constexpr double GATEWAY_MAX_TIMEOUT_SECONDS = 600.0;
inline constexpr double GATEWAY_MIN_TIMEOUT_SECONDS = 1.0;
inline constexpr double CIV_PROBE_SECONDS = 1.0;
// How soon a time-out whose release failed tries again.
inline constexpr double GATEWAY_RELEASE_RETRY_SECONDS = 2.0;

inline const QString PORT_NOT_CONNECTED_ERROR = QStringLiteral("Connect the selected serial port first.");
inline const QString SERIAL_SUPPORT_MISSING_ERROR =
    QStringLiteral("Serial port support is not installed, so the radio gateway cannot open a port.");
inline const QString CAT_PTT_UNSUPPORTED_ERROR = QStringLiteral("This radio profile does not support PTT through CAT.");
inline const QString CAT_PROTOCOL_PTT_ERROR = QStringLiteral("This CAT protocol does not yet support PTT.");

class RadioGatewayController : public QObject {
    Q_OBJECT

public:
    // Uses this platform's serial facility, real timer threads and the system clock.
    explicit RadioGatewayController(QObject* parent = nullptr);
    // A null facility behaves as a program without serial support.
    RadioGatewayController(std::shared_ptr<SerialFacility> facility, TimeoutTimerFactory timers, Clock& clock,
                           QObject* parent = nullptr);
    // Releases a keyed radio (without signals), stops the time-out and joins its thread.
    ~RadioGatewayController() override;

    bool connected() const;
    bool ptt_active() const { return ptt_active_.load(); }
    // Monotonic seconds at which the running time-out fires; 0.0 while none runs.
    double tot_deadline() const { return tot_deadline_.load(); }

    // All of these raise GatewayError.
    void connect_serial(const QString& port, int baud);
    void disconnect_serial();  // never raises
    void key_ptt(bool active, double timeout_seconds = GATEWAY_DEFAULT_TIMEOUT_SECONDS);
    void release_ptt(bool force = false);
    void manual_ppt_press(double timeout_seconds = GATEWAY_DEFAULT_TIMEOUT_SECONDS);
    void manual_ppt_release();
    bool test_civ_radio_response();

    // The time-out actually used for a requested one: 0 means the maximum, then 1..600.
    static double effective_timeout_seconds(double requested);

    // Values the gateway page pushes before each use.
    QString method() const;
    void set_method(const QString& value);
    QString on_command() const;
    void set_on_command(const QString& value);
    QString off_command() const;
    void set_off_command(const QString& value);
    QString command_mode() const;
    void set_command_mode(const QString& value);
    QString cat_manufacturer() const;
    void set_cat_manufacturer(const QString& value);
    QString cat_model() const;
    void set_cat_model(const QString& value);
    QString cat_protocol() const;
    void set_cat_protocol(const QString& value);
    QString civ_radio_address() const;
    void set_civ_radio_address(const QString& value);
    QString civ_controller_address() const;
    void set_civ_controller_address(const QString& value);

    // The lock held by keying, releasing and closing; a caller may hold it to make several
    // calls one step as far as the time-out thread is concerned.
    std::recursive_mutex& keying_lock() const { return lock_; }

signals:
    void log(const QString& text);
    void state_changed();
    void tot_expired();
    // The open port's device went away during an operation; the port is closed and PTT
    // marked released. `port` is the name the port was opened under.
    void port_lost(const QString& port);

private:
    struct Settings {
        QString method = PTT_METHOD_RTS;
        QString on_command = QStringLiteral("01");
        QString off_command = QStringLiteral("00");
        QString command_mode = QStringLiteral("HEX");
        QString cat_manufacturer = QStringLiteral("Icom");
        QString cat_model = QStringLiteral("ID-5100");
        QString cat_protocol = QStringLiteral("CI-V");
        QString civ_radio_address = QStringLiteral("B2");
        QString civ_controller_address = QStringLiteral("E0");
    };

    bool serial_bytes_method() const;
    bool port_open_locked() const;
    void lines_off_at_open_locked(SerialPort& port, const QString& name) const;
    void set_keying_line_locked(bool rts, bool on);
    void drive_ptt_locked(bool active);
    void release_locked(bool force);
    bool drop_lost_port_locked();
    void note_cat_off_owed_locked();
    void send_owed_cat_off_locked(const std::shared_ptr<SerialPort>& opened);
    void announce_lost_port_locked();
    void unkey_after_failed_keying_locked();
    void send_command_locked(const QString& command);
    void send_cat_ptt_locked(bool active);
    void start_timeout_locked(double seconds);
    void cancel_timeout_locked();
    void reap_timers_locked();
    void on_timeout_expired(quint64 generation);

    std::shared_ptr<SerialFacility> facility_;
    TimeoutTimerFactory timer_factory_;
    Clock& clock_;

    mutable std::recursive_mutex lock_;
    std::shared_ptr<SerialPort> port_;
    QString port_name_;             // what port_ was opened as
    bool port_lost_pending_ = false;  // port_name_ was dropped as lost; port_lost not emitted yet
    bool cat_off_owed_ = false;       // a CAT-keyed radio lost its port before its OFF got through
    Settings settings_;
    std::atomic<bool> ptt_active_{false};
    std::atomic<double> tot_deadline_{0.0};
    std::unique_ptr<TimeoutTimer> timer_;
    // Cancelled timers whose threads may still be finishing; joined once they are done.
    std::vector<std::unique_ptr<TimeoutTimer>> retired_timers_;
    // Bumped whenever a time-out starts or stops; an expiry of another generation is stale.
    quint64 timeout_generation_ = 0;
};

}  // namespace tarvex
