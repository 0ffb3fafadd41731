#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace vesko {

// Key order matters for settings and dictionaries, so the ordered flavour is used everywhere.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s)
{
    return s.toStdString();
}
inline QString fromStd(const std::string &s)
{
    return QString::fromStdString(s);
}

// Text form of a JSON value as the program shows it: strings unquoted, numbers in
// their decimal form, everything else as compact JSON.
inline QString jsonText(const Json &v)
{
    if (v.is_string())
        return fromStd(v.get_ref<const std::string &>());
    if (v.is_null())
        return {};
    return fromStd(v.dump());
}

inline Json toJson(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(toStd(s));
    return out;
}

} // namespace vesko
