#include "music/cover_provider.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QMutexLocker>
#include <QPointer>
#include <QQuickTextureFactory>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "core/local_media.h"

using namespace Qt::StringLiterals;

namespace vesko {

struct CoverProvider::Cache {
    mutable QMutex mutex;
    QHash<QString, QFuture<CoverImage>> covers;
    QStringList order; // oldest first
    int decodes = 0;
    QThreadPool pool;
};

namespace {

// The middle square of the picture, at most kMaxSide across, with rounded corners: the page draws
// it as it comes, so no mask is needed on the scene graph.
QImage fitted(const QImage &image)
{
    const int side = std::min(image.width(), image.height());
    const QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    const int out = std::min(side, CoverProvider::kMaxSide);
    QImage rounded(out, out, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter p(&rounded);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    const qreal radius = out * CoverProvider::kCornerRatio;
    clip.addRoundedRect(QRectF(0, 0, out, out), radius, radius);
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, out, out), square);
    return rounded;
}

class CoverResponse : public QQuickImageResponse
{
public:
    explicit CoverResponse(const QFuture<CoverImage> &cover)
    {
        // A watcher reports through the event loop even when the cover is ready already, so the
        // engine has connected to `finished` by then; and it goes with the response.
        auto *watcher = new QFutureWatcher<CoverImage>(this);
        connect(watcher, &QFutureWatcher<CoverImage>::finished, this, [this, watcher] {
            m_cover = watcher->result();
            emit finished();
        });
        watcher->setFuture(cover);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        switch (m_cover.kind) {
        case CoverKind::Picture:
            return QQuickTextureFactory::textureFactoryForImage(m_cover.image);
        case CoverKind::Undecodable: {
            QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
            nothing.fill(Qt::transparent);
            return QQuickTextureFactory::textureFactoryForImage(nothing);
        }
        case CoverKind::None:
            break;
        }
        return nullptr;
    }

    QString errorString() const override { return m_cover.kind == CoverKind::None ? u"no cover"_s : QString(); }

private:
    CoverImage m_cover;
};

} // namespace

CoverProvider::CoverProvider() : m_cache(std::make_shared<Cache>())
{
    // Decoding is disk and CPU work; two at a time is plenty for a cover now and then.
    m_cache->pool.setMaxThreadCount(2);
}

CoverProvider::~CoverProvider()
{
    m_cache->pool.waitForDone();
}

CoverImage CoverProvider::load(const QString &path)
{
    Song song;
    song.path = path;
    song.folder = local_media::parentOf(path);
    const std::optional<Cover> cover = local_media::coverFor(song);
    if (!cover)
        return {};
    if (!cover->file.isEmpty()) {
        QImageReader reader(cover->file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        return image.isNull() ? CoverImage{} : CoverImage{CoverKind::Picture, fitted(image)};
    }
    const QImage image = QImage::fromData(cover->bytes);
    if (image.isNull())
        return {CoverKind::Undecodable, {}};
    return {CoverKind::Picture, fitted(image)};
}

QFuture<CoverImage> CoverProvider::cover(const QString &path)
{
    QMutexLocker lock(&m_cache->mutex);
    auto it = m_cache->covers.constFind(path);
    if (it != m_cache->covers.cend())
        return *it;
    ++m_cache->decodes;
    QFuture<CoverImage> f = QtConcurrent::run(&m_cache->pool, [path] { return load(path); });
    m_cache->covers.insert(path, f);
    m_cache->order.append(path);
    while (m_cache->order.size() > kKeep)
        m_cache->covers.remove(m_cache->order.takeFirst());
    return f;
}

int CoverProvider::decodes() const
{
    QMutexLocker lock(&m_cache->mutex);
    return m_cache->decodes;
}

QQuickImageResponse *CoverProvider::requestImageResponse(const QString &id, const QSize &)
{
    // The engine hands the address over partly decoded: letters beyond ASCII come as they are.
    return new CoverResponse(cover(QUrl::fromPercentEncoding(id.toUtf8())));
}

} // namespace vesko
