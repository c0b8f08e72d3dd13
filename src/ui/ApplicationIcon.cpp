#include "ApplicationIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);

    // The sheet with a folded corner.
    QPainterPath sheet;
    sheet.moveTo(5, 3);
    sheet.lineTo(17, 3);
    sheet.lineTo(23, 9);
    sheet.lineTo(23, 29);
    sheet.lineTo(5, 29);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(40, 60, 110), 1.5));
    painter.setBrush(QColor(250, 250, 245));
    painter.drawPath(sheet);
    painter.drawPolyline(QPolygonF({QPointF(17, 3), QPointF(17, 9), QPointF(23, 9)}));
    painter.setPen(QPen(QColor(150, 160, 180), 1.2));
    for (int y = 13; y <= 25; y += 4) painter.drawLine(QPointF(8, y), QPointF(20, y));

    // The arrow, leaving to the right.
    QPainterPath arrow;
    arrow.moveTo(12, 17);
    arrow.lineTo(22, 17);
    arrow.lineTo(22, 12);
    arrow.lineTo(31, 20);
    arrow.lineTo(22, 28);
    arrow.lineTo(22, 23);
    arrow.lineTo(12, 23);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(20, 100, 30), 1.2));
    painter.setBrush(QColor(60, 170, 70));
    painter.drawPath(arrow);
    return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(DrawIcon(size));
    return icon;
}
