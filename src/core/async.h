#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

// The one style of asynchronous plumbing: QFuture with continuations that run on a context
// object's thread. These helpers spell what Qt 6.4 leaves awkward; everything else is plain Qt.
namespace vesko::async {

// A finished future.
inline QFuture<void> ready()
{
    return QtFuture::makeReadyFuture();
}

template <typename T>
QFuture<std::decay_t<T>> ready(T &&value)
{
    return QtFuture::makeReadyFuture(std::forward<T>(value));
}

// A finished future that failed with `error`.
template <typename T = void>
QFuture<T> failed(std::exception_ptr error)
{
    return QtFuture::makeExceptionalFuture<T>(std::move(error));
}

template <typename T = void, typename E>
requires std::is_base_of_v<std::exception, E> QFuture<T> failed(E error)
{
    return failed<T>(std::make_exception_ptr(std::move(error)));
}

namespace detail {
template <typename T>
void settleLike(QPromise<T> &to, QFuture<T> from)
{
    try {
        from.waitForFinished(); // rethrows the stored failure
    } catch (...) {
        to.setException(std::current_exception());
        to.finish();
        return;
    }
    if (from.isCanceled()) {
        to.future().cancel();
    } else if constexpr (!std::is_void_v<T>) {
        for (const T &value : from.results())
            to.addResult(value);
    }
    to.finish();
}
} // namespace detail

namespace detail {
// The way from a finished future to its context's thread. A worker must not post to an object
// that is being destroyed meanwhile: the lock keeps the context's destructor (where `destroyed`
// clears the pointer) from passing while a result is handed over, and events still queued for a
// destroyed object are dropped with it.
class Hop : public std::enable_shared_from_this<Hop>
{
public:
    static std::shared_ptr<Hop> to(QObject *context)
    {
        auto hop = std::make_shared<Hop>(context);
        if (context) {
            hop->m_watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Hop>(hop)] {
                if (auto alive = weak.lock()) {
                    QMutexLocker lock(&alive->m_mutex);
                    alive->m_context = nullptr;
                }
            });
        }
        return hop;
    }

    explicit Hop(QObject *context) : m_context(context) {}
    ~Hop() { QObject::disconnect(m_watch); }
    Hop(const Hop &) = delete;
    Hop &operator=(const Hop &) = delete;

    // Runs `step` on the context's thread, at once when already there; drops it once the context
    // is gone.
    template <typename F>
    void deliver(F step)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_context)
            return;
        if (m_context->thread() == QThread::currentThread()) {
            lock.unlock();
            QObject::disconnect(m_watch);
            step();
            return;
        }
        QMetaObject::invokeMethod(
            m_context,
            [self = shared_from_this(), step = std::move(step)]() mutable {
                QObject::disconnect(self->m_watch);
                step();
            },
            Qt::QueuedConnection);
    }

private:
    QMutex m_mutex;
    QObject *m_context;
    QMetaObject::Connection m_watch;
};
} // namespace detail

// `future`, settled on `context`'s thread, or cancelled once `context` is gone. Continuations
// attached to the result without a context run there, except a cancellation handler: the
// cancellation for a context that is gone arrives wherever the promise is dropped, so such a
// handler must not touch the context (`whenDone` checks). Use it instead of `.then(context, …)`:
// Qt 6.4 asserts when that context dies before the future finishes (later Qt cancels, as this
// does), and a page or a state that closes while its download runs is the ordinary case here.
template <typename T>
QFuture<T> on(QFuture<T> future, QObject *context)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> hopped = promise->future();
    auto hop = detail::Hop::to(context);
    // A step dropped with its context drops the last reference to the promise, which cancels
    // `hopped`.
    future
        .then(
            QtFuture::Launch::Sync,
            [promise, hop](QFuture<T> done) { hop->deliver([promise, done] { detail::settleLike(*promise, done); }); })
        .onCanceled([promise, hop] {
            hop->deliver([promise] {
                promise->future().cancel();
                promise->finish();
            });
        });
    return hopped;
}

// Runs `ok(result)` (or `ok()` for a void future) when `future` succeeds and `err()` when it
// fails or is cancelled, on `context`'s thread. Nothing runs once `context` is gone. An exception
// thrown by `ok` is not taken for a failure of the future: it goes to `err` as well, so a step
// that throws still ends its operation.
template <typename T, typename Ok, typename Err>
void whenDone(QFuture<T> future, QObject *context, Ok ok, Err err)
{
    const QPointer<QObject> guard(context);
    on(future, context)
        .then([ok = std::move(ok), err](QFuture<T> f) mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    f.waitForFinished(); // rethrows the stored failure
                    ok();
                } else {
                    ok(f.result());
                }
            } catch (...) {
                err();
            }
        })
        // A cancellation because the context went must not reach it.
        .onCanceled([guard, err = std::move(err)]() mutable {
            if (guard)
                err();
        });
}

// Runs `next()` once `future` has finished, whichever way.
template <typename T, typename Next>
void whenDone(QFuture<T> future, QObject *context, Next next)
{
    whenDone(
        std::move(future), context, [next](auto &&...) { next(); }, next);
}

// A promise shared by the callbacks that may settle it; the first settlement wins and later ones
// do nothing, so a step that can end in several places needs no flag of its own.
template <typename T>
class Completer
{
public:
    Completer() : m_state(std::make_shared<State>()) { m_state->promise.start(); }

    QFuture<T> future() const { return m_state->promise.future(); }
    bool settled() const { return m_state->settled; }

    template <typename... V>
    void finish(V &&...value) const
    {
        if (std::exchange(m_state->settled, true))
            return;
        if constexpr (!std::is_void_v<T>)
            m_state->promise.addResult(std::forward<V>(value)...);
        m_state->promise.finish();
    }

    void fail(std::exception_ptr error) const
    {
        if (std::exchange(m_state->settled, true))
            return;
        m_state->promise.setException(std::move(error));
        m_state->promise.finish();
    }

private:
    struct State {
        QPromise<T> promise;
        bool settled = false;
    };
    std::shared_ptr<State> m_state;
};

// "Latest request wins": every new request takes a ticket, and a result is taken only while its
// ticket is still the newest, so a slow early answer never overwrites a quick later one.
class LatestTicket
{
public:
    using Ticket = quint64;

    Ticket next() { return ++m_latest; }
    bool isCurrent(Ticket ticket) const { return ticket == m_latest; }
    // The newest ticket, for work that belongs to the request in force without starting one.
    Ticket current() const { return m_latest; }
    // Makes every ticket handed out so far stale.
    void invalidate() { ++m_latest; }

private:
    Ticket m_latest = 0;
};

} // namespace vesko::async
