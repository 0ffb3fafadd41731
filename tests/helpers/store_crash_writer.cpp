// Saves the settings in a tight loop until it is killed; the store crash test kills it at random
// moments and checks what it leaves behind.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "core/store.h"

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: store_crash_writer DATA_DIR\n");
        return 2;
    }
    vesko::Store store(QString::fromLocal8Bit(argv[1]));
    store.load();
    // A large value widens the window in which a write is under way.
    const std::string payload(std::size_t(256 * 1024), 'x');
    qint64 n = store.getIntOrNull(u"n"_s).value_or(0);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        store.put(u"payload"_s, payload);
        store.set(u"n"_s, ++n);
    });
    timer.start(0);
    std::printf("started\n");
    std::fflush(stdout);
    return app.exec();
}
