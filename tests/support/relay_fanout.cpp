/*
 * Measures how a development server passes one talker's voice packets on to many receivers, and
 * puts losses, delays and CPU time into words. A run starts the server, joins the talker and then
 * the receivers, and takes the floor before packets go out on a steady beat. The server's observer
 * stamps packets as they are relayed, and a thread per receiver compares its arrival times with
 * those stamps. Receivers are full clients or bare sockets that parse the JSON lines themselves;
 * both end in the same counting step. Totals are added up after the receiver threads are joined.
 */
#include "support/relay_fanout.h"

#include "session/constants.h"
#include "support/dev_client.h"
#include "support/dev_server.h"
#include "support/fake_audio.h"
#include "voice/opus_codec.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvex::test {

namespace {

using namespace std::chrono;

// The relay's stamps and the arrival times both come from this clock, in one process, so they can
// be subtracted from each other.
qint64 steady_ns()
{
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Counts only time the calling thread spent running, not its waits, so it has to be called on the
// thread being measured. 1 s and 500 ns give 1000000500.
qint64 own_thread_cpu_ns()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<qint64>(spent.tv_sec) * 1000000000 + spent.tv_nsec;
}

// Taken twice, the difference of the two sets names the threads that started in between and still
// run.
QSet<QString> thread_ids()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// Time on the CPU of these threads of this process, in nanoseconds.
qint64 threads_cpu_ns(const QSet<QString>& ids)
{
    qint64 total = 0;
    for (const QString& id : ids) {
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(id));
        // A thread that has ended has no such file and adds nothing, so both readings of a
        // difference must be taken while the threads live.
        if (stat.open(QIODevice::ReadOnly)) {
            total += stat.readAll().split(' ').value(0).toLongLong();
        }
    }
    return total;
}

// Written by the server's observer and read by the receiver threads, both under the lock. A time
// of 0 means that the packet has not been stamped.
struct RelayTimes {
    std::mutex lock;
    std::vector<qint64> at;  // by sequence number
};

// One drain thread fills the counters. Only received is atomic, as the main thread polls it during
// the run; the plain ones may be read only after the join. A full client leaves fd at -1, a bare
// receiver leaves client null.
struct Receiver {
    std::unique_ptr<DevClient> client;
    int fd = -1;  // a bare receiver's socket
    QByteArray buffer;
    std::thread drain;
    std::vector<double> latencies_ms;
    std::atomic<qint64> received{0};
    qint64 out_of_order = 0;
    qint64 undecodable = 0;
    qint64 cpu_ns = 0;

    ~Receiver()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Counts one voice packet that reached a receiver at `now`: its latency since the relay
// sent it, whether it came in order, whether it decodes.
void record_arrival(Receiver& receiver, RelayTimes& relay, OpusFrameDecoder* decoder, qint64 now, qint64 sequence,
                    const QByteArray& packet, qint64& last)
{
    qint64 relayed = 0;
    {
        std::lock_guard guard(relay.lock);
        // Sequence numbers start at 1 and come off the wire, so one outside the table is not used
        // as an index. The packet then gives no latency but is still counted.
        if (sequence > 0 && sequence < static_cast<qint64>(relay.at.size())) {
            relayed = relay.at[static_cast<size_t>(sequence)];
        }
    }
    if (relayed > 0) {
        receiver.latencies_ms.push_back(static_cast<double>(now - relayed) / 1e6);
    }
    // Compares with the packet just before, so one late packet counts several times: 4, 6, 5, 7
    // adds three, for 6, 5 and 7. A plain gap, as in 4, 6, 7, adds one.
    if (sequence != last + 1) {
        ++receiver.out_of_order;
    }
    last = sequence;
    // Only a full frame of PCM counts as decoded. Without a decoder every packet is counted as
    // undecodable.
    if (!decoder || decoder->decode(packet).size() != OPUS_PCM_FRAME_BYTES) {
        ++receiver.undecodable;
    }
    ++receiver.received;
}

void drain(Receiver& receiver, const std::shared_ptr<RelayTimes>& relay, qint64 packets, const std::atomic<bool>& stop)
{
    const qint64 cpu_at_start = own_thread_cpu_ns();
    std::unique_ptr<OpusFrameDecoder> decoder = OpusFrameDecoder::create();
    qint64 last = 0;
    // Reserved up front so that growing the list does not disturb the timing.
    receiver.latencies_ms.reserve(static_cast<size_t>(packets));
    while (receiver.received.load() < packets && !stop.load()) {
        // The short wait lets the loop notice stop even when no more packets come.
        std::optional<ClientEvent> event = receiver.client->queue()->take(milliseconds(50));
        if (!event || event->event_type != QLatin1String("voice")) {
            continue;
        }
        // Taken before decoding, so the latency leaves out the decoder's own work.
        const qint64 now = steady_ns();
        const QVariantMap voice = event->data.toMap();
        record_arrival(receiver, *relay, decoder.get(), now, voice.value(QStringLiteral("sequence")).toLongLong(),
                       voice.value(QStringLiteral("packet")).toByteArray(), last);
    }
    receiver.cpu_ns = own_thread_cpu_ns() - cpu_at_start;
}

// A bare receiver's next line, waiting at most as long as the socket's time-out.
std::optional<QByteArray> next_line(Receiver& receiver)
{
    // TCP keeps no message borders: one read may bring half a line or several. What follows the
    // line break stays in the buffer for the next call, so "a\nb" returns "a" and keeps "b".
    for (;;) {
        const qsizetype newline = receiver.buffer.indexOf('\n');
        if (newline >= 0) {
            QByteArray line = receiver.buffer.left(newline);
            receiver.buffer.remove(0, newline + 1);
            return line;
        }
        char chunk[4096];
        const ssize_t got = ::recv(receiver.fd, chunk, sizeof(chunk), 0);
        // A time-out, a closed connection and an error all look the same to the caller. A partial
        // line stays in the buffer.
        if (got <= 0) {
            return std::nullopt;
        }
        receiver.buffer.append(chunk, got);
    }
}

bool send_line(int fd, const QJsonObject& message)
{
    // Compact JSON holds no raw line break, so the one added here marks the end of the message.
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    // A partly sent line counts as failure. MSG_NOSIGNAL turns a closed connection into an error;
    // otherwise SIGPIPE would end the whole test process.
    return ::send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) == line.size();
}

// Connects, logs in with a fresh ticket and joins Worldwide.
bool start_bare(Receiver& receiver, DevServerThread& server, const QString& station)
{
    QString ticket;
    server.run([&](DevServer& dev) {
        const std::optional<QString> token = dev.accounts().sign_in(station, DevServerThread::TEST_PASSWORD);
        ticket = token ? dev.accounts().issue_ticket(*token, station).value_or(QString()) : QString();
    });
    receiver.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.voice_port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 50 ms per read, so that drain_bare gets to look at stop between packets.
    const timeval wait{0, 50000};
    ::setsockopt(receiver.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const int one = 1;
    ::setsockopt(receiver.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (::connect(receiver.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || !send_line(receiver.fd, QJsonObject{{"type", "login"}, {"station", station}, {"login_ticket", ticket},
                                               {"version", VERSION}, {"device_id", "00112233445566778899aabbccddeeff"},
                                               {"takeover_existing_session", false}})) {
        return false;
    }
    // Drops lines of other types while it waits. Each try uses up one line or one 50 ms time-out,
    // so silence ends it after about 5 s.
    auto wait_for = [&receiver](const char* type) {
        for (int tries = 0; tries < 100; ++tries) {
            const std::optional<QByteArray> line = next_line(receiver);
            if (line && QJsonDocument::fromJson(*line).object().value(QLatin1String("type")) == QLatin1String(type)) {
                return true;
            }
        }
        return false;
    };
    // Each step waits for the server's answer to the one before, and the first failure skips the
    // rest.
    return wait_for("login_ok")
           && send_line(receiver.fd, QJsonObject{{"type", "join_channel"}, {"channel_id", WORLDWIDE_CHANNEL_ID}})
           && wait_for("channel_joined");
}

void drain_bare(Receiver& receiver, const std::shared_ptr<RelayTimes>& relay, qint64 packets,
                const std::atomic<bool>& stop)
{
    const qint64 cpu_at_start = own_thread_cpu_ns();
    std::unique_ptr<OpusFrameDecoder> decoder = OpusFrameDecoder::create();
    qint64 last = 0;
    receiver.latencies_ms.reserve(static_cast<size_t>(packets));
    while (receiver.received.load() < packets && !stop.load()) {
        const std::optional<QByteArray> line = next_line(receiver);
        if (!line) {
            continue;
        }
        const QJsonObject message = QJsonDocument::fromJson(*line).object();
        if (message.value(QLatin1String("type")) != QLatin1String("voice")) {
            continue;
        }
        // Taken after the JSON is parsed but before base64 and Opus decoding, so the latency
        // includes the parsing.
        const qint64 now = steady_ns();
        record_arrival(receiver, *relay, decoder.get(), now, message.value(QLatin1String("sequence")).toInteger(),
                       QByteArray::fromBase64(message.value(QLatin1String("audio")).toString().toLatin1()), last);
    }
    receiver.cpu_ns = own_thread_cpu_ns() - cpu_at_start;
}

// Nearest rank in a list already sorted upwards, for a fraction above 0. For 5 values, 0.5 gives
// ceil(2.5) - 1 = index 2; for 150 values, 0.99 gives ceil(148.5) - 1 = index 148.
double percentile(std::vector<double>& sorted, double fraction)
{
    if (sorted.empty()) {
        return 0.0;
    }
    const auto index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

QString FanoutResult::summary() const
{
    if (!error.isEmpty()) {
        return QStringLiteral("relay fan-out not measured: ") + error;
    }
    // The receiver count is worked back from the totals: 1000 expected of 50 sent makes 20. The
    // lower bound of 1 avoids dividing by zero when nothing was sent.
    return QStringLiteral("%1 receivers x %2 packets: received %3 of %4 (%5 dropped, %6 out of order, %7 undecodable); "
                          "relay-to-receive median %8 ms, p99 %9 ms, max %10 ms; receiver CPU %11 us per packet (%12 in the wire client, the rest taking and decoding)")
        .arg(expected / std::max<qint64>(packets_sent, 1))
        .arg(packets_sent)
        .arg(received)
        .arg(expected)
        .arg(dropped())
        .arg(out_of_order)
        .arg(undecodable)
        .arg(median_ms, 0, 'f', 3)
        .arg(p99_ms, 0, 'f', 3)
        .arg(max_ms, 0, 'f', 3)
        .arg(receiver_cpu_us_per_packet, 0, 'f', 1)
        .arg(wire_cpu_us_per_packet, 0, 'f', 1);
}

// An unset variable, text that is no number, zero and negative values all give the fallback.
double seconds_from_environment(const char* name, double fallback)
{
    bool ok = false;
    const double value = qEnvironmentVariable(name).toDouble(&ok);
    return ok && value > 0 ? value : fallback;
}

FanoutResult run_relay_fanout(const FanoutOptions& options)
{
    FanoutResult result;
    // Rounded to whole frames, and at least one, so that a tiny duration still sends something.
    const qint64 packets = std::max<qint64>(1, std::llround(options.seconds * 1000.0 / OPUS_FRAME_MS));
    DevServerThread server(DevServerThread::test_accounts(options.receivers));
    if (!server.listening()) {
        result.error = QStringLiteral("the development server did not start");
        return result;
    }
    // Shared because the observer stays with the server, which is declared earlier and so outlives
    // this function's own pointer.
    auto relay = std::make_shared<RelayTimes>();
    // One slot more than there are packets, as numbering starts at 1: 50 packets need slots 0 to
    // 50, and slot 0 stays unused.
    relay->at.assign(static_cast<size_t>(packets + 1), 0);
    server.run([relay](DevServer& dev) {
        dev.voice().set_relay_observer([relay](const QJsonObject& voice, int) {
            const qint64 sequence = voice.value(QLatin1String("sequence")).toInteger();
            std::lock_guard guard(relay->lock);
            if (sequence > 0 && sequence < static_cast<qint64>(relay->at.size())) {
                relay->at[static_cast<size_t>(sequence)] = steady_ns();
            }
        });
    });

    // The program's own timings: a real client waits up to a second per read.
    DevClient talker(server, QStringLiteral("K1ALF"), QString(), WireTimings());
    if (!talker.start() || !talker.join(WORLDWIDE_CHANNEL_ID)) {
        result.error = QStringLiteral("the talker could not join");
        return result;
    }
    // Taken once the server and the talker are up, so their running threads are not charged to the
    // receivers.
    const QSet<QString> before = thread_ids();
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (int i = 1; i <= options.receivers; ++i) {
        auto receiver = std::make_unique<Receiver>();
        const QString station = QStringLiteral("N0RX%1").arg(i, 2, 10, QLatin1Char('0'));
        bool joined = false;
        if (options.bare_receivers) {
            joined = start_bare(*receiver, server, station);
        } else {
            receiver->client = std::make_unique<DevClient>(server, station, QString(), WireTimings());
            joined = receiver->client->start() && receiver->client->join(WORLDWIDE_CHANNEL_ID);
            // Drops what came in while joining, so the drain thread starts with an empty queue.
            receiver->client->clear_events();
        }
        receivers.push_back(std::move(receiver));
        if (!joined) {
            result.error = QStringLiteral("receiver %1 could not join").arg(i);
            return result;
        }
    }
    const QSet<QString> receiver_threads = thread_ids() - before;
    // The talker counts too, hence one more than the receivers. Waiting for the full list keeps
    // the first packets from going out before everyone is there.
    const bool everyone = talker.wait_for("station_list", 1, [&options](const QVariantMap& list) {
        return list.value(QStringLiteral("stations")).toList().size() == options.receivers + 1;
    });
    talker.wire().send_ptt(true);
    if (!everyone || !talker.wait_for(QStringLiteral("ptt_ack"))) {
        result.error = QStringLiteral("the talker did not get the floor");
        return result;
    }

    std::atomic<bool> stop{false};
    // The baseline comes after logging in and joining, so that work stays out of the cost per
    // packet.
    const qint64 wire_cpu_at_start = threads_cpu_ns(receiver_threads);
    // From here to the joins below the function must not return: destroying a std::thread that was
    // not joined ends the program, and the threads use the local stop flag.
    for (auto& receiver : receivers) {
        Receiver* one = receiver.get();
        if (options.bare_receivers) {
            receiver->drain = std::thread([one, relay, packets, &stop] { drain_bare(*one, relay, packets, stop); });
        } else {
            receiver->drain = std::thread([one, relay, packets, &stop] { drain(*one, relay, packets, stop); });
        }
    }

    std::unique_ptr<OpusFrameEncoder> encoder = OpusFrameEncoder::create();
    // 50 frames of tone, used in a circle: packet 50 takes the last one, and packet 51 starts
    // again at offset 0.
    const QByteArray pcm = tone_steps_pcm(50 * OPUS_FRAME_SAMPLES, 10000.0);
    const auto start = steady_clock::now();
    for (qint64 sequence = 1; sequence <= packets; ++sequence) {
        // Each send time is counted from the start, not from the previous packet, so delays don't
        // add up. After a late packet the next ones catch up.
        std::this_thread::sleep_until(start + milliseconds(OPUS_FRAME_MS * (sequence - 1)));
        const qsizetype offset = ((sequence - 1) % 50) * OPUS_PCM_FRAME_BYTES;
        // Without an encoder, filler bytes keep the traffic going, so relaying can still be timed.
        const QByteArray packet = encoder ? encoder->encode(pcm.mid(offset, OPUS_PCM_FRAME_BYTES)) : QByteArray(60, 'x');
        talker.wire().send_voice_packet(packet, sequence);
        ++result.packets_sent;
    }

    // Stragglers get 5 s after the last send; a receiver that lost a packet would otherwise hold
    // up the run for good.
    const auto deadline = steady_clock::now() + seconds(5);
    auto all_in = [&] {
        for (const auto& receiver : receivers) {
            if (receiver->received.load() < packets) {
                return false;
            }
        }
        return true;
    };
    while (!all_in() && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    stop.store(true);
    std::vector<double> latencies;
    for (auto& receiver : receivers) {
        // Stop has to be set before this, or a receiver still short of packets would never end.
        // The join also makes the thread's plain counters ready to be read here.
        receiver->drain.join();
        result.received += receiver->received.load();
        result.out_of_order += receiver->out_of_order;
        result.undecodable += receiver->undecodable;
        latencies.insert(latencies.end(), receiver->latencies_ms.begin(), receiver->latencies_ms.end());
    }
    // Read before the clients disconnect, while their threads still have an entry under /proc.
    const qint64 wire_cpu = threads_cpu_ns(receiver_threads) - wire_cpu_at_start;
    qint64 drain_cpu = 0;
    for (const auto& receiver : receivers) {
        drain_cpu += receiver->cpu_ns;
    }
    talker.wire().send_ptt(false);

    result.expected = result.packets_sent * options.receivers;
    // The percentiles, and the maximum taken from the end, need this order.
    std::sort(latencies.begin(), latencies.end());
    result.median_ms = percentile(latencies, 0.5);
    result.p99_ms = percentile(latencies, 0.99);
    result.max_ms = latencies.empty() ? 0.0 : latencies.back();
    // Nanoseconds to microseconds, then per packet received: 30 ms in the wire threads and 20 ms
    // in the drain threads over 1000 packets make 50 us.
    result.receiver_cpu_us_per_packet =
        result.received > 0 ? static_cast<double>(wire_cpu + drain_cpu) / 1000.0 / static_cast<double>(result.received)
                            : 0.0;

    result.wire_cpu_us_per_packet =
        result.received > 0 ? static_cast<double>(wire_cpu) / 1000.0 / static_cast<double>(result.received) : 0.0;

    // Every client ends at once rather than one after the other.
    for (auto& receiver : receivers) {
        // Bare receivers have no client; their sockets are closed when the receivers are
        // destroyed.
        if (receiver->client) {
            receiver->client->wire().disconnect(false);
        }
    }
    talker.wire().disconnect(false);
    return result;
}

}  // namespace tarvex::test
