#pragma once

#include <QString>
#include <QStringList>

namespace vesko {

// One recognised post of the alert channel.
struct AlarmEvent {
    QString level; // "red", "yellow" or "clear"
    qint64 time = 0;
    QStringList places;
};

} // namespace vesko
