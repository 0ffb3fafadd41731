/*
 * Clears a static list, enables the category and swaps in a message handler; the destructor
 * restores the previous handler and empties the filter rules. Qt takes a plain function pointer,
 * so the handler and list are static and overlapping instances would share them. A mutex guards
 * the list because messages can come from several threads.
 */
#pragma once

// Captures the lines of the "vesko.address" log category (off by default) while it lives, with
// the thread each line came from.

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <cstring>

namespace testutil {

using namespace Qt::StringLiterals;

class AddressLog
{
public:
    AddressLog()
    {
        {
            QMutexLocker lock(&mutex());
            store().clear();
        }
        QLoggingCategory::setFilterRules(u"vesko.address.info=true"_s);
        m_previous = qInstallMessageHandler(&AddressLog::handle);
    }
    ~AddressLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules({});
    }
    AddressLog(const AddressLog &) = delete;
    AddressLog &operator=(const AddressLog &) = delete;

    struct Line {
        QString text;
        // Good for comparing identities only: the thread may have ended by the time the line is
        // read.
        QThread *thread;
    };
    QList<Line> lines() const
    {
        // The copy is made under the lock, so callers iterate without holding it.
        QMutexLocker lock(&mutex());
        return store();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Line &l : lines())
            out << l.text;
        return out;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<Line> &store()
    {
        static QList<Line> s;
        return s;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && std::strcmp(context.category, "vesko.address") == 0) {
            QMutexLocker lock(&mutex());
            store().append({text, QThread::currentThread()});
        }
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace testutil
