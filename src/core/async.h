#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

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

// Runs `ok(result)` (or `ok()` for a void future) when `future` succeeds and `err()` when it
// fails or is cancelled, on `context`'s thread. Nothing runs once `context` is gone. An exception
// thrown by `ok` is not taken for a failure of the future: it goes to `err` as well, so a step
// that throws still ends its operation.
template <typename T, typename Ok, typename Err>
void whenDone(QFuture<T> future, QObject *context, Ok ok, Err err)
{
    future
        .then(context,
              [ok = std::move(ok), err](QFuture<T> f) mutable {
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
        .onCanceled(context, std::move(err));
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
