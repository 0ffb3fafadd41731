/*
 * Encodes a text with libqrencode and draws it black on white. setText() encodes once and keeps
 * the modules, so paint() has only to scale them; render() makes a finished image without an item.
 * When encoding fails, both leave the area white.
 */
#include "shell/qr_code.h"

#include <QPainter>

#include <qrencode.h>

namespace vesko {

QrCode::QrCode(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

QImage QrCode::encode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits.
    QRcode *code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    QImage image(code->width, code->width, QImage::Format_Grayscale8);
    for (int y = 0; y < code->width; ++y) {
        // Image rows are padded to 4 bytes (21 modules take 24), so each is written through its
        // own pointer; the lowest bit of a data byte marks a dark module.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < code->width; ++x)
            line[x] = (code->data[y * code->width + x] & 1) ? 0 : 255;
    }
    QRcode_free(code);
    return image;
}

QImage QrCode::render(const QString &text, int size, int margin)
{
    QImage out(size, size, QImage::Format_RGB32);
    out.fill(Qt::white);
    const QImage modules = encode(text);
    if (modules.isNull())
        return out;
    QPainter p(&out);
    const QRect target(margin, margin, size - 2 * margin, size - 2 * margin);
    p.drawImage(target, modules);
    return out;
}

void QrCode::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_modules = encode(text);
    emit textChanged();
    update();
}

void QrCode::setMargin(qreal margin)
{
    if (qFuzzyCompare(margin, m_margin))
        return;
    m_margin = margin;
    emit marginChanged();
    update();
}

void QrCode::paint(QPainter *painter)
{
    painter->fillRect(boundingRect(), Qt::white);
    if (m_modules.isNull())
        return;
    // Whole pixels per module keep the code crisp enough for a phone camera.
    const qreal side = std::min(width(), height()) - 2 * m_margin;
    // A side of 280 and 33 modules give a scale of 8, 264 drawn pixels and 8 spare on each side.
    const int scale = std::max(1, int(side / m_modules.width()));
    const int drawn = scale * m_modules.width();
    const QRectF target(m_margin + (side - drawn) / 2, m_margin + (side - drawn) / 2, drawn, drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_modules);
}

} // namespace vesko
