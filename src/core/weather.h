#pragma once

#include <QString>

#include <optional>

namespace vesko {

// A resolved weather city.
struct Geo {
    double latitude = 0;
    double longitude = 0;
    QString name;
};

// Current conditions.
struct Weather {
    std::optional<int> temp; // whole degrees Celsius; none when the service gave none
    QString symbol;          // "" for a weather code outside the table
};

} // namespace vesko
