#include "gateway/radio_gateway_controller.h"

#include "gateway/cat_profiles.h"
#include "gateway/ptt_commands.h"
#include "session/constants.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace tarvex {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const QByteArray CIV_READ_FREQUENCY("\x03", 1);
constexpr quint8 CIV_END = 0xFD;

QString error_text(const std::exception& error)
{
    if (const auto* gateway = dynamic_cast<const GatewayError*>(&error)) {
        return gateway->text();
    }
    return QString::fromUtf8(error.what());
}

GatewayError cannot_key_error(const QString& port, const QString& line)
{
    return GatewayError(QStringLiteral("The port %1 cannot key by %2: it has no modem-control lines. "
                                       "Key it by serial commands or CAT instead.")
                            .arg(port, line));
}

}  // namespace

RadioGatewayController::RadioGatewayController(QObject* parent)
    : RadioGatewayController(optional_libraries().serial_port ? make_system_serial_facility() : nullptr,
                             thread_timeout_timers(), system_clock(), parent)
{
}

RadioGatewayController::RadioGatewayController(std::shared_ptr<SerialFacility> facility, TimeoutTimerFactory timers,
                                               Clock& clock, QObject* parent)
    : QObject(parent), facility_(std::move(facility)), timer_factory_(std::move(timers)), clock_(clock)
{
}

RadioGatewayController::~RadioGatewayController()
{
    // Whoever owned us is going away: nobody may be called back any more, but a keyed
    // radio must not be left transmitting once its time-out is gone.
    blockSignals(true);
    std::vector<std::unique_ptr<TimeoutTimer>> timers;
    {
        Lock lock(lock_);
        if (ptt_active_.load()) {
            try {
                release_ptt(true);
            } catch (const std::exception&) {
            }
        }
        cancel_timeout_locked();
        timers = std::move(retired_timers_);
        retired_timers_.clear();
        if (port_) {
            port_->close();
        }
    }
    // Outside the lock: a stale expiry waiting for it must be able to finish.
    for (auto& timer : timers) {
        timer->join();
    }
}

bool RadioGatewayController::connected() const
{
    Lock lock(lock_);
    return port_open_locked();
}

bool RadioGatewayController::port_open_locked() const
{
    return port_ && port_->is_open();
}

bool RadioGatewayController::serial_bytes_method() const
{
    return settings_.method == PTT_METHOD_SERIAL_BYTES || settings_.method == PTT_METHOD_EXTERNAL_SERIAL;
}

void RadioGatewayController::connect_serial(const QString& port, int baud)
{
    if (!facility_ || !optional_libraries().serial_port) {
        throw GatewayError(SERIAL_SUPPORT_MISSING_ERROR);
    }
    disconnect_serial();
    std::shared_ptr<SerialPort> opened = facility_->open(port, baud);
    try {
        Lock lock(lock_);
        lines_off_at_open_locked(*opened, port);
        if (serial_bytes_method()) {
            const QByteArray off = command_bytes(settings_.off_command, settings_.command_mode);
            if (!off.isEmpty()) {
                opened->write(off);
            }
            opened->flush();
        }
        if (cat_off_owed_) {
            send_owed_cat_off_locked(opened);
        }
        port_ = std::move(opened);
        port_name_ = port;
    } catch (...) {
        opened->close();
        throw;
    }
    emit log(QStringLiteral("Serial connected: %1 at %2 baud; PTT initialized OFF").arg(port).arg(baud));
    emit state_changed();
}

// Drives RTS and DTR off after opening. A port without modem-control lines (a pty) can
// still key by commands; only a method that keys by the missing line cannot use it.
void RadioGatewayController::lines_off_at_open_locked(SerialPort& port, const QString& name) const
{
    for (const bool rts : {true, false}) {
        try {
            rts ? port.set_rts(false) : port.set_dtr(false);
        } catch (const SerialLineUnsupported&) {
            const QString line = rts ? PTT_METHOD_RTS : PTT_METHOD_DTR;
            if (settings_.method == line) {
                throw cannot_key_error(name, line);
            }
        }
    }
}

void RadioGatewayController::disconnect_serial()
{
    Lock lock(lock_);
    try {
        release_locked(true);
    } catch (const std::exception& error) {
        emit log(QStringLiteral("Serial PTT release during disconnect failed: %1").arg(error_text(error)));
    }
    port_lost_pending_ = false;  // closed on purpose: whoever closes reports it
    if (std::shared_ptr<SerialPort> port = std::move(port_)) {
        port->close();
    }
    if (ptt_active_.load()) {
        // The OFF did not get through, but the port is closed now and nothing is left to
        // retry it through until a port opens again.
        note_cat_off_owed_locked();
        ptt_active_ = false;
        cancel_timeout_locked();
    }
    emit log(QStringLiteral("Serial disconnected"));
    emit state_changed();
}

// A radio keyed by CAT holds its transmitter by itself: unlike an RTS or DTR line, which
// drops with its port, it stays on the air when the port goes without its OFF. The OFF is
// then owed, and is the first thing written when a port opens again.
void RadioGatewayController::note_cat_off_owed_locked()
{
    if (ptt_active_.load() && settings_.method == PTT_METHOD_CAT) {
        cat_off_owed_ = true;
    }
}

void RadioGatewayController::send_owed_cat_off_locked(const std::shared_ptr<SerialPort>& opened)
{
    const CatRadioProfile profile = cat_radio_profile(settings_.cat_manufacturer, settings_.cat_model);
    if (settings_.method != PTT_METHOD_CAT || !(profile.uses_raw_commands || profile.supports_ptt)) {
        // Set up for another way of keying now: this profile cannot send a CAT OFF.
        cat_off_owed_ = false;
        return;
    }
    std::shared_ptr<SerialPort> previous = std::exchange(port_, opened);
    const auto restore = qScopeGuard([&]() { port_ = std::move(previous); });
    send_cat_ptt_locked(false);  // an error fails the opening: the next one tries again
    cat_off_owed_ = false;
}

// After a failed operation: a port that no longer reports itself open lost its device.
// It is dropped, and with it the keyed state, since nothing can be sent through it.
bool RadioGatewayController::drop_lost_port_locked()
{
    if (!port_ || port_->is_open()) {
        return false;
    }
    note_cat_off_owed_locked();
    std::shared_ptr<SerialPort> port = std::move(port_);
    port->close();
    ptt_active_ = false;
    cancel_timeout_locked();
    port_lost_pending_ = true;
    return true;
}

void RadioGatewayController::announce_lost_port_locked()
{
    if (std::exchange(port_lost_pending_, false)) {
        emit port_lost(port_name_);
    }
}

void RadioGatewayController::send_command_locked(const QString& command)
{
    const QByteArray bytes = command_bytes(command, settings_.command_mode);
    if (!bytes.isEmpty()) {
        port_->write(bytes);
    }
    port_->flush();
}

void RadioGatewayController::send_cat_ptt_locked(bool active)
{
    const QString state = active ? QStringLiteral("ON") : QStringLiteral("OFF");
    const CatRadioProfile profile = cat_radio_profile(settings_.cat_manufacturer, settings_.cat_model);
    if (profile.uses_raw_commands) {
        send_command_locked(active ? settings_.on_command : settings_.off_command);
        emit log(QStringLiteral("CAT PTT %1 sent").arg(state));
        return;
    }
    if (!profile.supports_ptt) {
        throw GatewayError(CAT_PTT_UNSUPPORTED_ERROR);
    }
    if (settings_.cat_protocol != CAT_PROTOCOL_CIV) {
        throw GatewayError(CAT_PROTOCOL_PTT_ERROR);
    }
    const quint8 radio = parse_civ_address(settings_.civ_radio_address);
    const quint8 controller = parse_civ_address(settings_.civ_controller_address);
    port_->write(civ_frame(radio, controller, active ? profile.ptt_on : profile.ptt_off));
    port_->flush();
    emit log(QStringLiteral("CAT PTT %1 sent").arg(state));
}

// A line the port lacks altogether (a pty) cannot key the radio at all, and says so.
void RadioGatewayController::set_keying_line_locked(bool rts, bool on)
{
    try {
        rts ? port_->set_rts(on) : port_->set_dtr(on);
    } catch (const SerialLineUnsupported&) {
        throw cannot_key_error(port_name_, rts ? PTT_METHOD_RTS : PTT_METHOD_DTR);
    }
}

// Puts the radio into the requested state by the current method; the port is open
// unless the method is VOX.
void RadioGatewayController::drive_ptt_locked(bool active)
{
    const QString& method = settings_.method;
    if (method == PTT_METHOD_RTS) {
        set_keying_line_locked(true, active);
    } else if (method == PTT_METHOD_DTR) {
        set_keying_line_locked(false, active);
    } else if (serial_bytes_method()) {
        send_command_locked(active ? settings_.on_command : settings_.off_command);
    } else if (method == PTT_METHOD_CAT) {
        send_cat_ptt_locked(active);
    }
}

// A keying that failed may have reached the radio in part (the ON bytes written but the
// flush failed, say). With no time-out behind it, try once to put it back to receive.
void RadioGatewayController::unkey_after_failed_keying_locked()
{
    if (!port_open_locked()) {
        return;
    }
    try {
        drive_ptt_locked(false);
    } catch (const std::exception&) {
    }
}

void RadioGatewayController::key_ptt(bool active, double timeout_seconds)
{
    Lock lock(lock_);
    if (active == ptt_active_.load()) {
        return;
    }
    if (settings_.method != PTT_METHOD_VOX && !port_open_locked()) {
        throw GatewayError(PORT_NOT_CONNECTED_ERROR);
    }
    if (settings_.method != PTT_METHOD_VOX) {
        try {
            drive_ptt_locked(active);
        } catch (...) {
            if (active) {
                unkey_after_failed_keying_locked();
            }
            if (drop_lost_port_locked()) {
                emit state_changed();
                announce_lost_port_locked();
            }
            throw;
        }
    }
    ptt_active_ = active;
    emit log(active ? QStringLiteral("PTT ON") : QStringLiteral("PTT OFF"));
    cancel_timeout_locked();
    if (active) {
        try {
            start_timeout_locked(effective_timeout_seconds(timeout_seconds));
        } catch (const std::exception& error) {
            // Never leave the transmitter keyed without a time-out behind it.
            try {
                release_ptt(true);
            } catch (const std::exception&) {
            }
            throw GatewayError(QStringLiteral("Could not start the transmit time-out: %1")
                                   .arg(QString::fromUtf8(error.what())));
        }
    }
    emit state_changed();
}

void RadioGatewayController::release_ptt(bool force)
{
    Lock lock(lock_);
    try {
        release_locked(force);
    } catch (...) {
        announce_lost_port_locked();
        throw;
    }
}

// An OFF that did not get through may leave the transmitter on the air, so the radio stays
// marked keyed and its time-out keeps running to try again; only a port that lost its
// device lets go of it.
void RadioGatewayController::release_locked(bool force)
{
    const bool was_keyed = ptt_active_.load();
    if (!was_keyed && !force) {
        return;
    }
    if (port_open_locked()) {
        try {
            if (settings_.method == PTT_METHOD_CAT) {
                if (was_keyed) {
                    send_cat_ptt_locked(false);
                }
            } else {
                drive_ptt_locked(false);
            }
        } catch (...) {
            if (drop_lost_port_locked()) {
                emit state_changed();
            }
            throw;
        }
    }
    ptt_active_ = false;
    cancel_timeout_locked();
    emit state_changed();
}

void RadioGatewayController::manual_ppt_press(double timeout_seconds)
{
    key_ptt(true, timeout_seconds);
}

void RadioGatewayController::manual_ppt_release()
{
    release_ptt(false);
}

double RadioGatewayController::effective_timeout_seconds(double requested)
{
    if (requested == 0.0 || std::isnan(requested)) {
        return GATEWAY_MAX_TIMEOUT_SECONDS;
    }
    return std::clamp(requested, GATEWAY_MIN_TIMEOUT_SECONDS, GATEWAY_MAX_TIMEOUT_SECONDS);
}

void RadioGatewayController::start_timeout_locked(double seconds)
{
    reap_timers_locked();
    const quint64 generation = ++timeout_generation_;
    tot_deadline_ = clock_.monotonic() + seconds;
    timer_ = timer_factory_(seconds, [this, generation] { on_timeout_expired(generation); });
}

void RadioGatewayController::cancel_timeout_locked()
{
    ++timeout_generation_;
    tot_deadline_ = 0.0;
    if (timer_) {
        // Only signalled here: this may run on the timer's own thread, inside its expiry.
        timer_->cancel();
        retired_timers_.push_back(std::move(timer_));
    }
}

void RadioGatewayController::reap_timers_locked()
{
    std::erase_if(retired_timers_, [](const std::unique_ptr<TimeoutTimer>& timer) {
        if (!timer->finished()) {
            return false;
        }
        timer->join();
        return true;
    });
}

void RadioGatewayController::on_timeout_expired(quint64 generation)
{
    Lock lock(lock_);
    if (generation != timeout_generation_) {
        return;  // cancelled or replaced while this expiry waited for the lock
    }
    try {
        release_locked(true);
    } catch (const std::exception& error) {
        emit log(QStringLiteral("PTT timeout release error: %1").arg(error_text(error)));
        if (ptt_active_.load()) {
            // Still keyed: the time-out stays in charge and tries again shortly.
            cancel_timeout_locked();
            try {
                start_timeout_locked(GATEWAY_RELEASE_RETRY_SECONDS);
                emit log(QStringLiteral("PTT still keyed; retrying the release in %1 seconds")
                             .arg(GATEWAY_RELEASE_RETRY_SECONDS));
            } catch (const std::exception& retry_error) {
                emit log(QStringLiteral("Could not start the transmit time-out: %1").arg(error_text(retry_error)));
            }
            return;
        }
        // The port went away with its device, and the over with it: the time-out has ended.
        announce_lost_port_locked();
        emit tot_expired();
        return;
    }
    emit log(QStringLiteral("PTT released by timeout timer"));
    emit tot_expired();
}

bool RadioGatewayController::test_civ_radio_response()
{
    quint8 radio = 0;
    quint8 controller = 0;
    // Our own hold on the port: the time-out thread may drop a lost one while we read.
    std::shared_ptr<SerialPort> port;
    const auto drop_if_lost = [this] {
        Lock lock(lock_);
        if (drop_lost_port_locked()) {
            emit state_changed();
            announce_lost_port_locked();
        }
    };
    {
        // Held only around the discard and the query, so an OFF frame from the time-out
        // thread cannot land in the middle of it; the reads below run without the lock.
        Lock lock(lock_);
        if (!port_open_locked()) {
            throw GatewayError(PORT_NOT_CONNECTED_ERROR);
        }
        radio = parse_civ_address(settings_.civ_radio_address);
        controller = parse_civ_address(settings_.civ_controller_address);
        port = port_;
        try {
            port->discard_input();
            port->write(civ_frame(radio, controller, CIV_READ_FREQUENCY));
            port->flush();
        } catch (...) {
            drop_if_lost();
            throw;
        }
    }
    // The reply comes from the radio to us, so its addresses are swapped; the echo of our
    // own query on a shared CI-V line therefore never matches.
    QByteArray prefix("\xFE\xFE", 2);
    prefix.append(static_cast<char>(controller));
    prefix.append(static_cast<char>(radio));
    prefix.append(CIV_READ_FREQUENCY);

    const double started = clock_.monotonic();
    QByteArray received;
    try {
        while (clock_.monotonic() - started < CIV_PROBE_SECONDS) {
            received.append(port->read(256));
            const qsizetype at = received.indexOf(prefix);
            if (at >= 0 && received.indexOf(static_cast<char>(CIV_END), at + prefix.size()) >= 0) {
                return true;
            }
        }
    } catch (...) {
        drop_if_lost();
        throw;
    }
    return false;
}

#define TARVEX_GATEWAY_SETTING(getter, setter)                    \
    QString RadioGatewayController::getter() const                \
    {                                                             \
        Lock lock(lock_);                                         \
        return settings_.getter;                                  \
    }                                                             \
    void RadioGatewayController::setter(const QString& value)     \
    {                                                             \
        Lock lock(lock_);                                         \
        settings_.getter = value;                                 \
    }

TARVEX_GATEWAY_SETTING(method, set_method)
TARVEX_GATEWAY_SETTING(on_command, set_on_command)
TARVEX_GATEWAY_SETTING(off_command, set_off_command)
TARVEX_GATEWAY_SETTING(command_mode, set_command_mode)
TARVEX_GATEWAY_SETTING(cat_manufacturer, set_cat_manufacturer)
TARVEX_GATEWAY_SETTING(cat_model, set_cat_model)
TARVEX_GATEWAY_SETTING(cat_protocol, set_cat_protocol)
TARVEX_GATEWAY_SETTING(civ_radio_address, set_civ_radio_address)
TARVEX_GATEWAY_SETTING(civ_controller_address, set_civ_controller_address)

#undef TARVEX_GATEWAY_SETTING

}  // namespace tarvex
