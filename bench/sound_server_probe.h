#pragma once
// A libpulse connection of bench_sound_server_faults's own to the private sound server:
// an unplug is one request away, and the speaker's monitor is read as parec reads it,
// both timed on the connection's own thread. pactl and parec, processes started when
// needed, took up to a second on a busy machine before the server heard of them.
//
// A null sink that no client has asked for a short latency renders two seconds at a
// time, and a client that asks later waits for the end of that block: a server just
// started plays nothing for up to 2 s, whoever plays. So once its reader is on the
// monitor, listen() suspends and resumes the sink, which then starts again at once in
// the reader's short blocks, as a device plays.

#include "fault_bench_tools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <utility>
#include <vector>

namespace bench_faults {

class SoundServerProbe {
public:
    // Connects (waiting up to the server's answer or refusal).
    explicit SoundServerProbe(const QString& socket) : loop_(pa_threaded_mainloop_new())
    {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bench_sound_server_faults");
        pa_context_set_state_callback(context_, &SoundServerProbe::signal, this);
        pa_context_set_subscribe_callback(context_, &SoundServerProbe::on_event, this);
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_lock(loop_);
        const QByteArray server = (QStringLiteral("unix:") + socket).toUtf8();
        if (pa_context_connect(context_, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))
                   && pa_context_get_state(context_) != PA_CONTEXT_READY) {
                pa_threaded_mainloop_wait(loop_);
            }
        }
        ready_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
    }
    ~SoundServerProbe()
    {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    SoundServerProbe(const SoundServerProbe&) = delete;
    SoundServerProbe& operator=(const SoundServerProbe&) = delete;

    bool ready() const { return ready_; }

    // Unloads a module: when the request went, and when the server said it was done
    // (the device went between them). False when the server refused.
    bool unload_module(uint32_t index, double& sent_at, double& done_at)
    {
        pa_threaded_mainloop_lock(loop_);
        sent_at = now_ms();
        const bool succeeded = finish(pa_context_unload_module(context_, index, &SoundServerProbe::on_success, this));
        done_at = answered_at_;
        pa_threaded_mainloop_unlock(loop_);
        return succeeded;
    }

    // Reads `sink`'s monitor in 20 ms fragments, noting each louder than `level`, and
    // notes the clients that connect and the streams they open on the sink; then wakes
    // the sink (above).
    bool listen(const QString& sink, int level)
    {
        pa_threaded_mainloop_lock(loop_);
        level_ = level;
        sink_index_ = PA_INVALID_INDEX;
        const QByteArray name = sink.toUtf8();
        bool ok = finish(pa_context_get_sink_info_by_name(
            context_, name.constData(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* self = static_cast<SoundServerProbe*>(data);
                if (eol == 0 && info) {
                    self->sink_index_ = info->index;
                    return;
                }
                self->answered_ = true;
                self->succeeded_ = self->sink_index_ != PA_INVALID_INDEX;
                pa_threaded_mainloop_signal(self->loop_, 0);
            },
            this));
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_CLIENT);
        ok = ok && finish(pa_context_subscribe(context_, mask, &SoundServerProbe::on_success, this));
        if (ok) {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
            stream_ = pa_stream_new(context_, "speaker monitor", &spec, nullptr);
            pa_stream_set_state_callback(stream_, &SoundServerProbe::signal_stream, this);
            pa_stream_set_read_callback(stream_, &SoundServerProbe::on_read, this);
            pa_buffer_attr attr;
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.tlength = static_cast<uint32_t>(-1);
            attr.prebuf = static_cast<uint32_t>(-1);
            attr.minreq = static_cast<uint32_t>(-1);
            attr.fragsize = 1920;  // 20 ms
            const QByteArray monitor = name + ".monitor";
            ok = pa_stream_connect_record(stream_, monitor.constData(), &attr, PA_STREAM_ADJUST_LATENCY) == 0;
            while (ok && pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
                pa_threaded_mainloop_wait(loop_);
            }
            ok = ok && pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
        ok = ok && finish(pa_context_suspend_sink_by_name(context_, name.constData(), 1, &SoundServerProbe::on_success, this));
        ok = ok && finish(pa_context_suspend_sink_by_name(context_, name.constData(), 0, &SoundServerProbe::on_success, this));
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    // When a loud fragment first came at or after `since_ms`; negative when none has.
    double heard_since(double since_ms) const { return first_since(loud_, since_ms); }
    // When a client's stream first came on the sink at or after `since_ms`; negative when none has.
    double stream_since(double since_ms) const { return first_since(streams_, since_ms); }
    // How long after `since_ms` each client connected from then on.
    QStringList clients_since(double since_ms) const
    {
        std::lock_guard lock(times_lock_);
        QStringList found;
        for (const double at : clients_) {
            if (at >= since_ms) {
                found << QString::number(std::lround(at - since_ms));
            }
        }
        return found;
    }

private:
    double first_since(const std::vector<double>& times, double since_ms) const
    {
        std::lock_guard lock(times_lock_);
        const auto found = std::lower_bound(times.begin(), times.end(), since_ms);
        return found == times.end() ? -1.0 : *found;
    }

    // Waits, under the loop's lock, for the answer of an operation that calls on_success
    // or signals through answered_ and succeeded_.
    bool finish(pa_operation* operation)
    {
        if (!operation) {
            return false;
        }
        answered_ = false;
        succeeded_ = false;
        while (!answered_ && pa_operation_get_state(operation) == PA_OPERATION_RUNNING
               && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            pa_threaded_mainloop_wait(loop_);
        }
        pa_operation_unref(operation);
        return answered_ && succeeded_;
    }

    static void signal(pa_context*, void* data)
    {
        pa_threaded_mainloop_signal(static_cast<SoundServerProbe*>(data)->loop_, 0);
    }
    static void signal_stream(pa_stream*, void* data)
    {
        pa_threaded_mainloop_signal(static_cast<SoundServerProbe*>(data)->loop_, 0);
    }
    static void on_success(pa_context*, int success, void* data)
    {
        auto* self = static_cast<SoundServerProbe*>(data);
        self->answered_at_ = now_ms();
        self->succeeded_ = success != 0;
        self->answered_ = true;
        pa_threaded_mainloop_signal(self->loop_, 0);
    }
    static void on_read(pa_stream* stream, size_t, void* data)
    {
        auto* self = static_cast<SoundServerProbe*>(data);
        const double at = now_ms();
        int peak = 0;
        const void* fragment = nullptr;
        size_t length = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &fragment, &length) == 0 && length > 0) {
            if (fragment) {
                const auto* samples = static_cast<const qint16*>(fragment);
                for (size_t i = 0; i < length / 2; ++i) {
                    peak = std::max(peak, std::abs(int(samples[i])));
                }
            }
            pa_stream_drop(stream);
        }
        if (peak > self->level_) {
            std::lock_guard lock(self->times_lock_);
            self->loud_.push_back(at);
        }
    }
    // A new client, or a new stream (noted when it is a client's on the sink listened to).
    static void on_event(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data)
    {
        struct Pending {
            SoundServerProbe* self;
            double at;
        };
        auto* self = static_cast<SoundServerProbe*>(data);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
            return;
        }
        auto* pending = new Pending{self, now_ms()};
        pa_operation* operation = nullptr;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            operation = pa_context_get_sink_input_info(
                context, index,
                [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                    auto* pending = static_cast<Pending*>(data);
                    if (eol != 0) {
                        delete pending;
                        return;
                    }
                    SoundServerProbe* self = pending->self;
                    if (info && info->sink == self->sink_index_ && info->client != PA_INVALID_INDEX) {
                        std::lock_guard lock(self->times_lock_);
                        self->streams_.push_back(pending->at);
                    }
                },
                pending);
        } else if (facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
            // Its name is not set yet: only the time tells.
            std::lock_guard lock(self->times_lock_);
            self->clients_.push_back(pending->at);
        }
        if (operation) {
            pa_operation_unref(operation);
        } else {
            delete pending;
        }
    }

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
    // Under the loop's lock (or on its thread):
    bool answered_ = false;
    bool succeeded_ = false;
    double answered_at_ = 0.0;
    uint32_t sink_index_ = PA_INVALID_INDEX;
    int level_ = 0;
    mutable std::mutex times_lock_;
    std::vector<double> loud_;
    std::vector<double> streams_;
    std::vector<double> clients_;
};

}  // namespace bench_faults
