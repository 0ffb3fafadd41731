#pragma once

#include <QString>

#include <optional>

namespace vesko::assets {

// Folder that holds "assets/…". In the program this is the "data" folder beside the host
// executable; tests point it at the source tree.
QString root();
void setRoot(const QString &folder);

// Absolute path of an asset given as "assets/…" (or a bare name inside it).
QString path(const QString &name);

// Reads an asset as UTF-8 text; nothing when it cannot be read.
std::optional<QString> readText(const QString &name);

} // namespace vesko::assets
