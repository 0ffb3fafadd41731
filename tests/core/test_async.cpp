#include "core/async.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesko;
using namespace Qt::StringLiterals;

namespace {

enum class Outcome { Value, Failure, Cancel };

// A future finished on a worker thread the way `outcome` says, once `go` is released.
QFuture<int> finishOnWorker(Outcome outcome, QSemaphore &go)
{
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> f = promise->future();
    QThread *worker = QThread::create([promise, outcome, &go] {
        go.acquire();
        switch (outcome) {
        case Outcome::Value:
            promise->addResult(42);
            break;
        case Outcome::Failure:
            promise->setException(std::make_exception_ptr(std::runtime_error("broken")));
            break;
        case Outcome::Cancel:
            promise->future().cancel();
            break;
        }
        promise->finish();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return f;
}

} // namespace

TEST(AsyncOn, SettlesLikeTheFutureOnTheContextsThread)
{
    const struct {
        Outcome outcome;
        const char *seen;
    } cases[] = {
        {Outcome::Value, "value 42"},
        {Outcome::Failure, "failure broken"},
        {Outcome::Cancel, "cancelled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seen);
        QObject context;
        QSemaphore go;
        QString seen;
        QThread *ranOn = nullptr;
        async::on(finishOnWorker(c.outcome, go), &context)
            .then([&](QFuture<int> f) {
                ranOn = QThread::currentThread();
                try {
                    seen = u"value %1"_s.arg(f.result());
                } catch (const std::exception &e) {
                    seen = u"failure "_s + QString::fromUtf8(e.what());
                }
            })
            .onCanceled([&] {
                ranOn = QThread::currentThread();
                seen = u"cancelled"_s;
            });
        go.release();
        ASSERT_TRUE(testutil::waitFor([&] { return !seen.isEmpty(); }));
        EXPECT_EQ(seen, QString::fromUtf8(c.seen));
        EXPECT_EQ(ranOn, context.thread());
    }
}

TEST(AsyncOn, AFinishedFutureContinuesAtOnce)
{
    QObject context;
    int seen = 0;
    async::on(async::ready(7), &context).then([&](int v) { seen = v; });
    EXPECT_EQ(seen, 7);
}

// The page or state that asked is gone: before the future finishes, or after it finished on a
// worker but before the result reached the context's thread. Either way nothing runs for it and
// the chain ends cancelled, where Qt's own `then(context, …)` of this version stops the program in
// a debug build.
TEST(AsyncOn, AContextGoneCancelsInsteadOfRunning)
{
    for (const bool finishFirst : {false, true}) {
        SCOPED_TRACE(finishFirst ? "gone while the result travels" : "gone before the end");
        auto context = std::make_unique<QObject>();
        QSemaphore go;
        QFuture<int> source = finishOnWorker(Outcome::Value, go);
        bool ran = false;
        QFuture<int> hopped = async::on(source, context.get());
        QFuture<void> chain = hopped.then([&](int) { ran = true; });
        if (finishFirst) {
            go.release();
            source.waitForFinished(); // the hop is queued, not yet delivered
            context.reset();
        } else {
            context.reset();
            go.release();
        }
        ASSERT_TRUE(testutil::waitFor([&] { return chain.isFinished(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(hopped.isCanceled());
        EXPECT_TRUE(chain.isCanceled());
        EXPECT_FALSE(ran);
    }
}

TEST(AsyncWhenDone, NeitherBranchRunsForAContextThatIsGone)
{
    auto context = std::make_unique<QObject>();
    QSemaphore go;
    QFuture<int> source = finishOnWorker(Outcome::Failure, go);
    int calls = 0;
    async::whenDone(
        source, context.get(), [&](int) { ++calls; }, [&] { ++calls; });
    context.reset();
    go.release();
    ASSERT_TRUE(testutil::waitFor([&] { return source.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    // And with the context alive, a failure reaches `err`.
    QObject alive;
    QSemaphore go2;
    bool err = false;
    async::whenDone(
        finishOnWorker(Outcome::Failure, go2), &alive, [](int) {}, [&] { err = true; });
    go2.release();
    EXPECT_TRUE(testutil::waitFor([&] { return err; }));
}
