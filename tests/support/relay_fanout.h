#pragma once
// One talker and many receivers on the Worldwide channel of a development server on
// loopback, each receiver a TarvexClient whose voice events are taken off its queue
// and decoded on a thread of its own. Measures, per received packet, the time from
// the server's relay to the receiver taking the event, and the receivers' CPU (their
// wire threads and the thread that takes and decodes the events). Linux only (the
// per-thread CPU comes from /proc).

#include <QString>

namespace tarvex::test {

struct FanoutOptions {
    int receivers = 20;
    double seconds = 30.0;
    // The baseline: each receiver is a bare socket whose one thread reads, splits the
    // lines, parses them with QJsonDocument and decodes Base64 and Opus, the least
    // any receiver must do, instead of a TarvexClient.
    bool bare_receivers = false;
};

struct FanoutResult {
    QString error;  // set when the run could not be made
    qint64 packets_sent = 0;
    qint64 expected = 0;   // packets_sent times receivers
    qint64 received = 0;
    qint64 out_of_order = 0;
    qint64 undecodable = 0;
    double median_ms = 0.0;
    double p99_ms = 0.0;
    double max_ms = 0.0;
    double receiver_cpu_us_per_packet = 0.0;  // CPU of all receivers / received packets
    double wire_cpu_us_per_packet = 0.0;      // the part of it in the wire client's threads

    qint64 dropped() const { return expected - received; }
    // One line for a log.
    QString summary() const;
};

FanoutResult run_relay_fanout(const FanoutOptions& options);

// Seconds from an environment variable, or the fallback when unset or not a number.
double seconds_from_environment(const char* name, double fallback);

}  // namespace tarvex::test
