/*
 * Keeps a current copy of the sound server's device lists and tells its owner when that copy
 * changes. On libpulse's loop thread a ready connection subscribes to changes and starts a
 * listing; its three replies gather in a scratch list, and the last one publishes it. Publishing
 * compares with the current copy, and a difference raises the generation and calls the owner back.
 * A lost connection publishes empty lists and sets a timer that connects again. Readers on other
 * threads take a mutex for the copy alone, apart from the loop's lock.
 */
#include "voice/pulse_device_watch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pulse/pulseaudio.h>

namespace tarvex {

namespace {

// Order counts, and lists of different lengths are unequal: the four-iterator form never reads
// past the shorter one.
bool same_devices(const QList<AudioDevice>& a, const QList<AudioDevice>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AudioDevice& x, const AudioDevice& y) {
        return x == y && x.description == y.description && x.is_default == y.is_default;
    });
}

AudioDevice listed_device(const char* name, const char* description, QAudioDevice::Mode mode)
{
    AudioDevice device;
    device.id = QByteArray(name);
    device.description = QString::fromUtf8(description && *description ? description : name);
    device.mode = mode;
    return device;
}

// An empty name, as when the server reports no default, marks nothing and clears earlier marks.
void mark_default(QList<AudioDevice>& devices, const QByteArray& name)
{
    for (AudioDevice& device : devices) {
        device.is_default = !name.isEmpty() && device.id == name;
    }
}

}  // namespace

bool PulseDeviceList::operator==(const PulseDeviceList& other) const
{
    return same_devices(inputs, other.inputs) && same_devices(outputs, other.outputs);
}

// Everything but the shared state below is the loop thread's, touched under the loop's lock.
struct PulseDeviceWatch::Loop {
    std::function<void()> changed;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;

    // One listing of the server, asked for with three requests.
    int pending = 0;
    bool listing_failed = false;
    bool list_again = false;  // a change came while a listing was under way
    PulseDeviceList listing;
    QByteArray default_source;
    QByteArray default_sink;

    // Shared with the readers.
    mutable std::mutex mutex;
    mutable std::condition_variable answer_given;
    bool answered = false;
    PulseDeviceList current;
    quint64 generation = 0;

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(mainloop); }

    void connect_now()
    {
        context = pa_context_new(api(), "Tarvex");
        if (!context) {
            lost();
            return;
        }
        pa_context_set_state_callback(context, &Loop::on_state, this);
        // A server the user stopped stays stopped: never start one.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            lost();
        }
    }

    void drop_context()
    {
        if (!context) {
            return;
        }
        // Cleared first: disconnecting a live context moves it to TERMINATED, and on_state() would
        // then run lost() from inside this call.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // The server went (or never answered): nothing is listed until it answers again.
    void lost()
    {
        // A second call for the same failure finds no context, publishes an equal list and merely
        // sets the timer anew.
        drop_context();
        // The connection's requests went with it, their callbacks uncalled.
        pending = 0;
        list_again = false;
        publish(PulseDeviceList{});
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(RECONNECT_MS) * PA_USEC_PER_MSEC);
        if (retry) {
            api()->time_restart(retry, &when);
        } else {
            retry = api()->time_new(api(), &when, &Loop::on_retry, this);
        }
    }

    void list_devices()
    {
        // However many changes come during a listing, they ask for just one more, started by
        // part_listed() once the last reply is in.
        if (pending > 0) {
            list_again = true;
            return;
        }
        list_again = false;
        listing_failed = false;
        listing = PulseDeviceList{};
        default_source.clear();
        default_sink.clear();
        // Set before the first request, since requested() counts a refused one off at once: if the
        // first returns null, pending goes from 3 to 2 and the other two must still end before the
        // listing does.
        pending = 3;
        requested(pa_context_get_server_info(context, &Loop::on_server, this));
        requested(pa_context_get_sink_info_list(context, &Loop::on_sink, this));
        requested(pa_context_get_source_info_list(context, &Loop::on_source, this));
    }

    void requested(pa_operation* operation)
    {
        if (operation) {
            // Gives up this reference alone; the request goes on and its callback still comes.
            pa_operation_unref(operation);
        } else {
            listing_failed = true;
            part_listed();
        }
    }

    void part_listed()
    {
        // The server reply, the end of the sinks and the end of the sources count once each: 3, 2,
        // 1, 0. Whichever comes last finishes the listing.
        if (--pending > 0) {
            return;
        }
        // A failed request means a failing connection, whose end lists nothing.
        if (!listing_failed) {
            mark_default(listing.inputs, default_source);
            mark_default(listing.outputs, default_sink);
            publish(listing);
        }
        if (list_again && context) {
            list_devices();
        }
    }

    void publish(const PulseDeviceList& list)
    {
        bool differs = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            differs = !(list == current);
            if (differs) {
                current = list;
                ++generation;
            }
            // Set for an equal list too: with no server at the start, the empty list equals the
            // initial one, so generation stays 0 and changed() is not called, yet
            // wait_for_first_answer() must still end.
            answered = true;
        }
        answer_given.notify_all();
        if (differs) {
            // Called after the mutex is released, so the callback can read devices() without
            // blocking on a mutex its own thread holds.
            changed();
        }
    }

    static void on_state(pa_context* context, void* data)
    {
        auto* self = static_cast<Loop*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Subscribed before the lists are requested, so a change while the replies are on
            // their way raises an event and sets list_again.
            pa_context_set_subscribe_callback(context, &Loop::on_event, self);
            if (pa_operation* operation = pa_context_subscribe(
                    context,
                    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                        | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
            self->list_devices();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->lost();
            break;
        default:
            break;
        }
    }

    // Any change of a sink, a source or the defaults: a stream starting on a device
    // changes its state too, so the new listing is published only when it differs.
    static void on_event(pa_context*, pa_subscription_event_type_t, uint32_t, void* data)
    {
        static_cast<Loop*>(data)->list_devices();
    }

    static void on_retry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data)
    {
        // A null time disarms the event but keeps it for lost() to set again.
        api->time_restart(event, nullptr);
        auto* self = static_cast<Loop*>(data);
        if (!self->context) {
            self->connect_now();
        }
    }

    static void on_server(pa_context*, const pa_server_info* info, void* data)
    {
        auto* self = static_cast<Loop*>(data);
        if (info) {
            // A null name gives an empty array, which mark_default() matches to no device.
            self->default_source = QByteArray(info->default_source_name);
            self->default_sink = QByteArray(info->default_sink_name);
        } else {
            self->listing_failed = true;
        }
        self->part_listed();
    }

    // Called with eol 0 for each sink, then once more without one: eol above 0 ends the list,
    // below 0 reports an error. That last call alone counts as a part.
    static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        auto* self = static_cast<Loop*>(data);
        if (eol == 0 && info) {
            self->listing.outputs.append(listed_device(info->name, info->description, QAudioDevice::Output));
            return;
        }
        self->listing_failed = self->listing_failed || eol < 0;
        self->part_listed();
    }

    static void on_source(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        auto* self = static_cast<Loop*>(data);
        if (eol == 0 && info) {
            // A sink's monitor is no microphone (Qt leaves them out as well).
            if (info->monitor_of_sink == PA_INVALID_INDEX) {
                self->listing.inputs.append(listed_device(info->name, info->description, QAudioDevice::Input));
            }
            return;
        }
        self->listing_failed = self->listing_failed || eol < 0;
        self->part_listed();
    }
};

PulseDeviceWatch::PulseDeviceWatch(std::function<void()> changed) : loop_(std::make_unique<Loop>())
{
    Loop& l = *loop_;
    l.changed = std::move(changed);
    l.mainloop = pa_threaded_mainloop_new();
    if (!l.mainloop) {
        // No loop thread will ever publish, so waiters return at once and the lists stay empty.
        l.answered = true;
        return;
    }
    pa_threaded_mainloop_set_name(l.mainloop, "TarvexDevices");
    if (pa_threaded_mainloop_start(l.mainloop) < 0) {
        pa_threaded_mainloop_free(l.mainloop);
        // Null tells the destructor that there is nothing left to stop.
        l.mainloop = nullptr;
        l.answered = true;
        return;
    }
    pa_threaded_mainloop_lock(l.mainloop);
    l.connect_now();
    pa_threaded_mainloop_unlock(l.mainloop);
}

PulseDeviceWatch::~PulseDeviceWatch()
{
    Loop& l = *loop_;
    if (!l.mainloop) {
        return;
    }
    pa_threaded_mainloop_lock(l.mainloop);
    if (l.retry) {
        l.api()->time_free(l.retry);
        l.retry = nullptr;
    }
    l.drop_context();
    pa_threaded_mainloop_unlock(l.mainloop);
    // Stopped without the lock: this joins the loop's thread, which needs the lock to finish its
    // round.
    pa_threaded_mainloop_stop(l.mainloop);
    pa_threaded_mainloop_free(l.mainloop);
}

void PulseDeviceWatch::wait_for_first_answer(int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(loop_->mutex);
    // The condition is tested before sleeping, so an answer that came earlier is not missed. A
    // timeout is not reported to the caller.
    loop_->answer_given.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return loop_->answered; });
}

PulseDeviceList PulseDeviceWatch::devices() const
{
    const std::lock_guard<std::mutex> lock(loop_->mutex);
    return loop_->current;
}

quint64 PulseDeviceWatch::generation() const
{
    const std::lock_guard<std::mutex> lock(loop_->mutex);
    return loop_->generation;
}

}  // namespace tarvex
