/*
 * Simulates serial ports that share one State with the facility that opened them. The test plans
 * failures, queued reads and a responder through the facility; a write, flush, discard or line
 * change then locks the mutex, checks that the port is open and the device present, and lets act()
 * log it or throw. Reads draw on the chunk queue and handle planned failures themselves. Since
 * each port holds the State by shared_ptr, it can outlive the facility.
 */
#include "fake_serial_port.h"

#include "fake_clock.h"
#include "gateway/ptt_commands.h"

#include <deque>

namespace tarvex::test {

// act() expects its caller to hold the mutex, which is not recursive. The clock is borrowed, so it
// has to outlive the ports that read with it.
struct FakeSerialFacility::State {
    mutable std::mutex mutex;
    FakeClock* clock = nullptr;
    QStringList events;
    QList<SerialPortEntry> ports;
    QHash<QString, int> failures;
    std::deque<QByteArray> reads;
    std::function<QList<QByteArray>(const QByteArray&)> responder;
    int open_ports = 0;
    int read_calls = 0;
    bool device_lost = false;

    // Records the event and raises when this kind of operation is set to fail.
    void act(const QString& operation, const QString& event)
    {
        auto it = failures.find(operation);
        if (it != failures.end() && it.value() != 0) {
            // Only positive counts run down: 2 fails two operations and then lets the third pass,
            // while -1 is never changed and goes on failing.
            if (it.value() > 0) {
                --it.value();
            }
            events << event + QStringLiteral(" failed");
            throw GatewayError(QStringLiteral("fake %1 failure").arg(operation));
        }
        events << event;
    }
};

namespace {

class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(std::shared_ptr<FakeSerialFacility::State> state) : state_(std::move(state)) {}
    // A port dropped without close() still logs "close" and lowers open_ports; after an explicit
    // close(), open_ is false and nothing is logged twice.
    ~FakeSerialPort() override { close(); }

    bool is_open() const override
    {
        std::lock_guard lock(state_->mutex);
        return open_ && !dead_;
    }
    void close() override
    {
        std::lock_guard lock(state_->mutex);
        if (open_) {
            open_ = false;
            --state_->open_ports;
            state_->events << QStringLiteral("close");
        }
    }
    void set_rts(bool on) override { line(QStringLiteral("rts"), on); }
    void set_dtr(bool on) override { line(QStringLiteral("dtr"), on); }
    void write(const QByteArray& bytes) override
    {
        std::function<QList<QByteArray>(const QByteArray&)> responder;
        {
            std::lock_guard lock(state_->mutex);
            check_open();
            // The device check comes before act(), so a lost device does not use up a planned
            // failure.
            check_device(QStringLiteral("write ") + hex_text(bytes));
            state_->act(QStringLiteral("write"), QStringLiteral("write ") + hex_text(bytes));
            responder = state_->responder;
        }
        // Called on a copy with the mutex released, so a responder may itself call the facility,
        // for example queue_read(), without deadlock. Its replies go behind the chunks already
        // waiting.
        if (responder) {
            const QList<QByteArray> replies = responder(bytes);
            std::lock_guard lock(state_->mutex);
            for (const QByteArray& chunk : replies) {
                state_->reads.push_back(chunk);
            }
        }
    }
    void flush() override { simple(QStringLiteral("flush")); }
    void discard_input() override
    {
        std::lock_guard lock(state_->mutex);
        check_open();
        check_device(QStringLiteral("discard"));
        state_->act(QStringLiteral("discard"), QStringLiteral("discard"));
        // Reached only on success: a failed discard throws above and leaves the queued chunks in
        // place.
        state_->reads.clear();
    }
    QByteArray read(int max_bytes) override
    {
        std::lock_guard lock(state_->mutex);
        check_open();
        // Counts failed and timed-out reads too, but not those on a closed port, which throw
        // above.
        ++state_->read_calls;
        check_device(QStringLiteral("read"));
        // Done here rather than through act(), which would log an event: successful reads and
        // planned read failures leave no line, only a lost device does.
        auto it = state_->failures.find(QStringLiteral("read"));
        if (it != state_->failures.end() && it.value() != 0) {
            if (it.value() > 0) {
                --it.value();
            }
            throw GatewayError(QStringLiteral("fake read failure"));
        }
        // An empty chunk at the front is removed here, so it costs exactly one time-out and the
        // next read gets the chunk behind it.
        if (state_->reads.empty() || state_->reads.front().isEmpty()) {
            // Nothing arrived: the read waited its whole time-out.
            if (!state_->reads.empty()) {
                state_->reads.pop_front();
            }
            if (state_->clock) {
                state_->clock->advance(SERIAL_READ_TIMEOUT_SECONDS);
            }
            return {};
        }
        // A reference, so the queued chunk itself shrinks: with FE FE A2 E0 queued, a read of at
        // most 3 bytes returns FE FE A2 and leaves E0 for the next.
        QByteArray& front = state_->reads.front();
        const QByteArray chunk = front.left(max_bytes);
        front.remove(0, chunk.size());
        if (front.isEmpty()) {
            state_->reads.pop_front();
        }
        return chunk;
    }

private:
    void check_open() const
    {
        if (!open_) {
            throw GatewayError(QStringLiteral("fake port is closed"));
        }
    }
    // The caller holds the state's lock.
    void check_device(const QString& event)
    {
        // The port learns of the loss only here, so is_open() stays true until an operation has
        // failed.
        if (state_->device_lost) {
            dead_ = true;
            state_->events << event + QStringLiteral(" failed");
            throw GatewayError(QStringLiteral("fake device lost"));
        }
    }
    void line(const QString& name, bool on)
    {
        std::lock_guard lock(state_->mutex);
        check_open();
        check_device(name + (on ? QStringLiteral(" on") : QStringLiteral(" off")));
        state_->act(name, name + (on ? QStringLiteral(" on") : QStringLiteral(" off")));
    }
    void simple(const QString& name)
    {
        std::lock_guard lock(state_->mutex);
        check_open();
        check_device(name);
        state_->act(name, name);
    }

    std::shared_ptr<FakeSerialFacility::State> state_;
    // Cleared only by close(). A port that found its device gone keeps this true and still counts
    // in ports_open() until it is closed.
    bool open_ = true;
    bool dead_ = false;  // found its device gone
};

}  // namespace

FakeSerialFacility::FakeSerialFacility(FakeClock* clock) : state_(std::make_shared<State>())
{
    state_->clock = clock;
}

FakeSerialFacility::~FakeSerialFacility() = default;

std::unique_ptr<SerialPort> FakeSerialFacility::open(const QString& port, int baud)
{
    std::lock_guard lock(state_->mutex);
    if (state_->device_lost) {
        state_->events << QStringLiteral("open %1 %2 failed").arg(port).arg(baud);
        throw GatewayError(QStringLiteral("fake device lost"));
    }
    // Throws on a planned failure, before the count goes up, so a failed open never shows in
    // ports_open().
    state_->act(QStringLiteral("open"), QStringLiteral("open %1 %2").arg(port).arg(baud));
    ++state_->open_ports;
    return std::make_unique<FakeSerialPort>(state_);
}

QList<SerialPortEntry> FakeSerialFacility::list_ports() const
{
    std::lock_guard lock(state_->mutex);
    return state_->ports;
}

void FakeSerialFacility::set_ports(const QList<SerialPortEntry>& ports)
{
    std::lock_guard lock(state_->mutex);
    state_->ports = ports;
}

QStringList FakeSerialFacility::events() const
{
    std::lock_guard lock(state_->mutex);
    return state_->events;
}

QStringList FakeSerialFacility::take_events()
{
    std::lock_guard lock(state_->mutex);
    QStringList taken;
    taken.swap(state_->events);
    return taken;
}

int FakeSerialFacility::ports_open() const
{
    std::lock_guard lock(state_->mutex);
    return state_->open_ports;
}

int FakeSerialFacility::reads() const
{
    std::lock_guard lock(state_->mutex);
    return state_->read_calls;
}

void FakeSerialFacility::fail(const QString& operation, int times)
{
    std::lock_guard lock(state_->mutex);
    // Replaces the earlier count rather than adding to it: 2 followed by 1 leaves one failure.
    state_->failures[operation] = times;
}

void FakeSerialFacility::set_device_lost(bool lost)
{
    std::lock_guard lock(state_->mutex);
    state_->device_lost = lost;
}

void FakeSerialFacility::queue_read(const QByteArray& chunk)
{
    std::lock_guard lock(state_->mutex);
    state_->reads.push_back(chunk);
}

void FakeSerialFacility::set_responder(std::function<QList<QByteArray>(const QByteArray&)> responder)
{
    std::lock_guard lock(state_->mutex);
    state_->responder = std::move(responder);
}

}  // namespace tarvex::test
