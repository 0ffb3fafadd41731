#pragma once

#include <QString>

namespace vesko {

// One headline of the ticker.
struct NewsItem {
    QString text;
    qint64 time = 0; // seconds since the epoch; 0 when the source gives none
};

} // namespace vesko
