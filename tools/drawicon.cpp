// Draws the program's icon, a weather vane over three linked devices, and
// writes it as the Windows icon file and as PNG files for Linux desktops.
//
//   drawicon ICO_FILE PNG_DIR
//
// The icon file holds 16, 24, 32 and 48 pixel images as 32-bit bitmaps and a
// 256 pixel image as an RGBA PNG, in that order; PNG_DIR gets netvane-N.png
// for every size a desktop theme asks for.

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int design = 256; // the drawing's own coordinate space
constexpr int bitmapSizes[] = {16, 24, 32, 48};
constexpr int pngSize = 256;
constexpr int desktopSizes[] = {16, 24, 32, 48, 64, 128, 256};

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = qreal(size) / design;
    p.scale(scale, scale);
    // Thin lines vanish at 16 pixels; keep every stroke at least 1.3 pixels wide.
    auto stroke = [scale](qreal width) { return qMax(width, 1.3 / scale); };

    QLinearGradient sky(0, 0, 0, design);
    sky.setColorAt(0, QColor(0x2a, 0x8f, 0xb0));
    sky.setColorAt(1, QColor(0x12, 0x4a, 0x6b));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    const QColor white(0xf7, 0xfa, 0xfc);
    const QColor amber(0xff, 0xb3, 0x3b);
    const QPointF pivot(128, 96);

    // Pole down to the middle device, and the link that joins the three.
    p.setPen(QPen(white, stroke(12), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(pivot, QPointF(128, 176));
    p.setPen(QPen(amber, stroke(8), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(62, 196), QPointF(194, 196));

    // The vane: an arrow through the pivot, turned a little into the wind.
    p.save();
    p.translate(pivot);
    p.rotate(-18);
    QPainterPath vane;
    vane.moveTo(98, 0); // arrow tip
    vane.lineTo(58, -26);
    vane.lineTo(58, -9);
    vane.lineTo(-62, -9);  // shaft, top edge
    vane.lineTo(-92, -44); // tail fin
    vane.lineTo(-106, -44);
    vane.lineTo(-88, 0);
    vane.lineTo(-106, 44);
    vane.lineTo(-92, 44);
    vane.lineTo(-62, 9);
    vane.lineTo(58, 9); // shaft, bottom edge
    vane.lineTo(58, 26);
    vane.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawPath(vane);
    p.restore();

    p.setBrush(amber);
    p.drawEllipse(pivot, 14, 14);
    for (qreal x : {62.0, 128.0, 194.0}) {
        p.setBrush(amber);
        p.drawRoundedRect(QRectF(x - 20, 176, 40, 40), 8, 8);
        p.setBrush(QColor(0x12, 0x4a, 0x6b));
        p.drawRoundedRect(QRectF(x - 11, 185, 22, 14), 3, 3);
    }
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// One icon image in the icon file's bitmap form: a BITMAPINFOHEADER whose
// height counts the colour and mask rows together, the BGRA rows bottom up,
// then the 1-bit transparency mask, each row padded to 32 bits.
QByteArray bitmapEntry(const QImage &image)
{
    const int size = image.width();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const int maskRowBytes = ((size + 31) / 32) * 4;
    const quint32 imageBytes = quint32(size * size * 4 + maskRowBytes * size);
    out << quint32(40) << qint32(size) << qint32(2 * size) << quint16(1) << quint16(32)
        << quint32(0) << imageBytes << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = size - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                << quint8(qAlpha(line[x]));
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRowBytes, '\0');
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.writeRawData(row.constData(), row.size());
    }
    return data;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QByteArray iconFile()
{
    QList<QPair<int, QByteArray>> images;
    for (int size : bitmapSizes)
        images.append({size, bitmapEntry(drawIcon(size))});
    images.append({pngSize, pngBytes(drawIcon(pngSize))});

    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size()); // reserved, type icon, count
    quint32 offset = 6 + 16 * images.size();
    for (const auto &[size, data] : images) {
        // Width and height 0 stand for 256.
        out << quint8(size % 256) << quint8(size % 256) << quint8(0) << quint8(0) << quint16(1)
            << quint16(32) << quint32(data.size()) << offset;
        offset += data.size();
    }
    for (const auto &image : images)
        out.writeRawData(image.second.constData(), image.second.size());
    return file;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        QTextStream(stderr) << "drawicon: " << path << ": " << file.errorString() << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: drawicon ICO_FILE PNG_DIR\n", stderr);
        return 2;
    }
    if (!writeFile(QString::fromLocal8Bit(argv[1]), iconFile()))
        return 1;
    const QDir pngDir(QString::fromLocal8Bit(argv[2]));
    for (int size : desktopSizes) {
        if (!writeFile(pngDir.filePath(QString("netvane-%1.png").arg(size)),
                       pngBytes(drawIcon(size))))
            return 1;
    }
    return 0;
}
