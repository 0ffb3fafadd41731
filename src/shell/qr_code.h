#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include "vesko/app_export.h"

namespace vesko {

// A QR code of a text, drawn black on white with a white margin.
class VESKO_APP_EXPORT QrCode : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
public:
    explicit QrCode(QQuickItem *parent = nullptr);

    // One pixel per module, no margin; a null image when the text cannot be encoded.
    static QImage encode(const QString &text);
    // The code scaled to a square of `size` pixels inside a white margin.
    static QImage render(const QString &text, int size, int margin);

    QString text() const { return m_text; }
    void setText(const QString &text);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void marginChanged();

private:
    QString m_text;
    qreal m_margin = 10;
    QImage m_modules;
};

} // namespace vesko
