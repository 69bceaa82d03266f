// Linked into the test programs of a ThreadSanitizer build only (TARVEX_TSAN).
//
// Debian's Qt is not built with ThreadSanitizer, so the hand-offs it makes inside its own
// code are invisible to it: a queued call or signal is posted under a futex-based lock, a
// thread's end is awaited on its own flags, a pool's task is queued the same way. Every
// write before such a hand-off and every read after it would then be reported as a race
// in this project's code. These wrappers stand in front of the Qt entry points the
// project calls (the program's definition of a symbol comes before the library's) and
// tell ThreadSanitizer what Qt guarantees, then call Qt's own function:
// - a functor invoked on an object's thread (or by a single-shot timer) is called after
//   the invoke, and a blocking invoke returns after the call;
// - a slot connected by functor or member pointer is called after its sender's emits
//   before it (a blocking emit returns after it). This orders a little more than Qt does:
//   per sender, not per signal, and a queued call also sees what its sender wrote before
//   any later emit that came before the call ran;
// - an event posted or a deleteLater is delivered after every post to the same thread
//   before it, as Qt's queue of that thread orders them;
// - a thread's end comes before a wait (or isFinished) that sees it and before its
//   finished signal's slots; a pool's task after every pool task's start, and
//   waitForDone after the pool's tasks.
// Connections made by name (SIGNAL/SLOT) and signals Qt emits itself are not told.
// tests/tools/tsan_hand_offs_check.cpp checks both that each hand-off is told and that
// two threads that hand each other nothing are still reported.
#include <sanitizer/tsan_interface.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>

namespace {

// Synchronisation addresses by object: two objects that share one are only ordered more
// than Qt orders them.
class SyncTable {
public:
    void* of(const void* key)
    {
        const std::uint64_t mixed = reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
        return &slots_[mixed >> (64 - kBits)];
    }

private:
    static constexpr int kBits = 12;
    char slots_[std::size_t{1} << kBits] = {};
};

SyncTable emitted;    // by sender: an emit releases, a connected slot's call acquires
SyncTable answered;   // by sender: a blocking queued slot releases, its emit acquires
SyncTable queued_to;  // by thread: a post to an object there releases, a delivery acquires

template <typename Function>
Function qt_function(const char* symbol)
{
    void* address = dlvsym(RTLD_NEXT, symbol, "Qt_6");
    if (!address) {
        std::fprintf(stderr, "qt_hand_offs: Qt has no %s\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

// Each turn of a thread's event loop takes its queue's lock, so every delivery there
// (posted or not) comes after every post to it before. Acquired first: the event itself
// was written by the poster.
bool on_event(void**)
{
    __tsan_acquire(queued_to.of(QThread::currentThread()));
    return false;  // delivered as usual
}

[[maybe_unused]] const bool event_hook = QInternal::registerCallback(QInternal::EventNotifyCallback, &on_event);

void post_to(const QObject* receiver)
{
    if (receiver) {
        __tsan_release(queued_to.of(receiver->thread()));
    }
}

// A slot object handed to Qt, wrapped: its call acquires what was released on it (at the
// invoke or the connect) and on `before` (the sender's emits), and releases on itself
// and on `after` (what a blocking emit waits for).
class HandedOffSlot : public QtPrivate::QSlotObjectBase {
public:
    HandedOffSlot(QtPrivate::QSlotObjectBase* inner, void* before = nullptr, void* after = nullptr)
        : QSlotObjectBase(&impl), inner_(inner), before_(before), after_(after)
    {
    }

private:
    static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** args, bool* ret)
    {
        auto* self = static_cast<HandedOffSlot*>(base);
        switch (which) {
        case Destroy:
            // The last reference may go inside Qt, whose count it cannot see.
            __tsan_acquire(self);
            self->inner_->destroyIfLastRef();
            delete self;
            break;
        case Call: {
            __tsan_acquire(self);
            if (self->before_) {
                __tsan_acquire(self->before_);
            }
            void* const after = self->after_;
            self->inner_->call(receiver, args);
            if (after) {
                __tsan_release(after);
            }
            __tsan_release(self);  // last: a blocking invoke may free it from here on
            break;
        }
        case Compare:
            *ret = self->inner_->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
    void* before_;
    void* after_;
};

struct ThreadEnd {
    // Released on the thread as it finishes, after its run(): for a wait and for the
    // slots of its finished signal.
    static void watch(QThread* thread)
    {
        QObject::connect(
            thread, &QThread::finished, thread,
            [thread] {
                __tsan_release(thread);
                __tsan_release(emitted.of(thread));
            },
            Qt::DirectConnection);
    }
};

}  // namespace

QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal, const QObject* receiver,
                                             void** slot_pointer, QtPrivate::QSlotObjectBase* slot,
                                             Qt::ConnectionType type, const int* types,
                                             const QMetaObject* sender_meta)
{
    static const auto real = qt_function<QMetaObject::Connection (*)(
        const QObject*, void**, const QObject*, void**, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, const int*,
        const QMetaObject*)>("_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    QtPrivate::QSlotObjectBase* handed = slot;
    if (slot) {
        const bool blocking = (type & 0x0f) == Qt::BlockingQueuedConnection;
        handed = new HandedOffSlot(slot, emitted.of(sender), blocking ? answered.of(sender) : nullptr);
        __tsan_release(handed);
    }
    return real(sender, signal, receiver, slot_pointer, handed, type, types, sender_meta);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto real = qt_function<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto* handed = new HandedOffSlot(slot);  // takes over the caller's reference
    handed->ref();                           // kept until a blocking call has returned
    __tsan_release(handed);
    const bool ok = real(object, handed, type, ret);
    if (type == Qt::BlockingQueuedConnection) {
        __tsan_acquire(handed);
    }
    __tsan_release(handed);
    handed->destroyIfLastRef();
    return ok;
}

void QMetaObject::activate(QObject* sender, const QMetaObject* meta, int local_signal_index, void** argv)
{
    static const auto real = qt_function<void (*)(QObject*, const QMetaObject*, int, void**)>(
        "_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(emitted.of(sender));
    real(sender, meta, local_signal_index, argv);
    __tsan_acquire(answered.of(sender));
}

void QMetaObject::activate(QObject* sender, int signal_index, void** argv)
{
    static const auto real = qt_function<void (*)(QObject*, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    __tsan_release(emitted.of(sender));
    real(sender, signal_index, argv);
    __tsan_acquire(answered.of(sender));
}

void QMetaObject::activate(QObject* sender, int signal_offset, int local_signal_index, void** argv)
{
    static const auto real =
        qt_function<void (*)(QObject*, int, int, void**)>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(emitted.of(sender));
    real(sender, signal_offset, local_signal_index, argv);
    __tsan_acquire(answered.of(sender));
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const auto real =
        qt_function<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    post_to(receiver);
    real(receiver, event, priority);
}

void QObject::deleteLater()
{
    static const auto real = qt_function<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
    post_to(this);
    real(this);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timer_type, const QObject* receiver,
                            QtPrivate::QSlotObjectBase* slot)
{
    static const auto real = qt_function<void (*)(int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*)>(
        "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    auto* handed = new HandedOffSlot(slot);
    __tsan_release(handed);
    real(msec, timer_type, receiver, handed);
}

void QThread::start(Priority priority)
{
    static const auto real = qt_function<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    if (!property("tarvex_tsan_watched").toBool()) {
        setProperty("tarvex_tsan_watched", true);
        ThreadEnd::watch(this);
    }
    real(this, priority);
}

namespace {

bool real_wait(QThread* thread, QDeadlineTimer deadline)
{
    static const auto real = qt_function<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    return real(thread, deadline);
}

}  // namespace

bool QThread::wait(QDeadlineTimer deadline)
{
    const bool ended = real_wait(this, deadline);
    if (ended) {
        __tsan_acquire(this);
    }
    return ended;
}

bool QThread::isFinished() const
{
    static const auto real = qt_function<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = real(this);
    // Qt says finished once the thread begins to finish, before its finished signal (where
    // the end is released): the rest is waited for, as ~QThread waits for it.
    auto* self = const_cast<QThread*>(this);
    if (finished && QThread::currentThread() != self && real_wait(self, QDeadlineTimer(2000))) {
        __tsan_acquire(self);
    }
    return finished;
}

namespace {

// Every pool task's start releases it, before Qt takes the task; the task acquires it
// first, before it reads anything of its own (its captures were written before the start).
char pool_starts;

// A pool's task: it sees what was written before its start, and waitForDone sees it.
std::function<void()> pooled_task(QThreadPool* pool, std::function<void()> work)
{
    return [pool, work = std::move(work)] {
        __tsan_acquire(&pool_starts);
        work();
        __tsan_release(pool);
    };
}

}  // namespace

void QThreadPool::start(std::function<void()> function, int priority)
{
    static const auto real =
        qt_function<void (*)(QThreadPool*, std::function<void()>, int)>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    std::function<void()> task = pooled_task(this, std::move(function));
    __tsan_release(&pool_starts);
    real(this, std::move(task), priority);
}

bool QThreadPool::tryStart(std::function<void()> function)
{
    static const auto real =
        qt_function<bool (*)(QThreadPool*, std::function<void()>)>("_ZN11QThreadPool8tryStartESt8functionIFvvEE");
    std::function<void()> task = pooled_task(this, std::move(function));
    __tsan_release(&pool_starts);
    return real(this, std::move(task));
}

bool QThreadPool::waitForDone(int msecs)
{
    static const auto real = qt_function<bool (*)(QThreadPool*, int)>("_ZN11QThreadPool11waitForDoneEi");
    const bool done = real(this, msecs);
    if (done) {
        __tsan_acquire(this);
    }
    return done;
}
