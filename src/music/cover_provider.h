#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickAsyncImageProvider>
#include <QString>

#include <memory>
#include <optional>

#include "vesko/app_export.h"

namespace vesko {

// What a song's cover turned out to be.
enum class CoverKind { None, Picture, Undecodable };

struct CoverImage {
    CoverKind kind = CoverKind::None;
    QImage image;
};

// Covers of songs for QML ("image://musiccover/" + the song's path, percent-encoded): a picture
// file beside the song or the one in its tag, found and decoded on a worker thread, once per
// path, as a square cut from its middle with rounded corners. No cover fails the request, so
// the page shows its glyph; bytes that are no picture give an empty picture, drawn as nothing.
// The covers of the last kKeep paths are kept: a whole library played through must not pile up
// its pictures in memory.
class VESKO_APP_EXPORT CoverProvider : public QQuickAsyncImageProvider
{
public:
    // The panel draws a cover some 230 pixels wide; twice that is sharp on any screen.
    static constexpr int kMaxSide = 480;
    static constexpr int kKeep = 64;
    static constexpr double kCornerRatio = 0.07;
    // The provider's name in image addresses.
    static inline const QString kId = QStringLiteral("musiccover");

    CoverProvider();
    ~CoverProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The cover of a path: the same future for every request of that path.
    QFuture<CoverImage> cover(const QString &path);
    int decodes() const;

    // Finds and decodes the cover of a song file (on the calling thread).
    static CoverImage load(const QString &path);

private:
    struct Cache;
    std::shared_ptr<Cache> m_cache;
};

} // namespace vesko
