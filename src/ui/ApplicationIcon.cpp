/*
 * Draws the program's icon from one list of shapes and gives it out as a raster image, a
 * multi-size QIcon or SVG text. Shapes() holds the geometry and colours, and both the QPainter
 * path and the SVG writer walk it in the same order, so a change to the list reaches each form.
 * Later shapes cover earlier ones.
 */
#include "ApplicationIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <optional>
#include <sstream>
#include <vector>

namespace {

// The side of the square that the shapes' coordinates and pen widths are given in.
constexpr double kUnits = 32.0;

struct Shape {
    std::vector<QPointF> points;
    bool closed;
    QColor pen;
    double penWidth;
    // Empty for a shape that is only stroked.
    std::optional<QColor> fill;
};

const std::vector<Shape>& Shapes() {
    // Built at the first call and then shared; callers get a reference to the same list.
    static const std::vector<Shape> shapes = [] {
        const QColor ink(40, 60, 110);
        const QColor paper(250, 250, 245);
        const QColor rule(150, 160, 180);
        std::vector<Shape> result{
            // The sheet with a folded corner.
            {{{5, 3}, {17, 3}, {23, 9}, {23, 29}, {5, 29}}, true, ink, 1.5, paper},
            {{{17, 3}, {17, 9}, {23, 9}}, false, ink, 1.5, std::nullopt},
        };
        // Gives four rules, at y = 13, 17, 21 and 25; the arrow is added after them and so hides
        // what lies beneath it.
        for (double y = 13; y <= 25; y += 4) {
            result.push_back({{{8, y}, {20, y}}, false, rule, 1.2, std::nullopt});
        }
        // The arrow, leaving to the right.
        result.push_back({{{12, 17}, {22, 17}, {22, 12}, {31, 20}, {22, 28}, {22, 23}, {12, 23}},
                          true,
                          QColor(20, 100, 30),
                          1.2,
                          QColor(60, 170, 70)});
        return result;
    }();
    return shapes;
}

}  // namespace

QImage ApplicationIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales pen widths too: at size 48 the factor is 1.5, and a 1.5-unit pen draws 2.25 pixels
    // wide.
    painter.scale(size / kUnits, size / kUnits);
    for (const Shape& shape : Shapes()) {
        QPainterPath path;
        path.moveTo(shape.points.front());
        for (std::size_t i = 1; i < shape.points.size(); ++i) path.lineTo(shape.points[i]);
        if (shape.closed) path.closeSubpath();
        painter.setPen(QPen(shape.pen, shape.penWidth));
        // The painter keeps its brush between shapes, so an unfilled shape has to clear the
        // previous one.
        painter.setBrush(shape.fill ? QBrush(*shape.fill) : QBrush(Qt::NoBrush));
        painter.drawPath(path);
    }
    return image;
}

QIcon ApplicationIcon() {
    QIcon icon;
    // Each size is drawn afresh from the shapes, not resampled from another bitmap.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        icon.addPixmap(QPixmap::fromImage(ApplicationIconImage(size)));
    }
    return icon;
}

std::string ApplicationIconSvg() {
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kUnits << "\" height=\""
        << kUnits << "\" viewBox=\"0 0 " << kUnits << ' ' << kUnits << "\">\n";
    for (const Shape& shape : Shapes()) {
        // After an M, SVG reads the further coordinate pairs as line-to points, so one letter
        // serves the whole outline.
        svg << "  <path d=\"M";
        for (const QPointF& point : shape.points) svg << ' ' << point.x() << ' ' << point.y();
        if (shape.closed) svg << " Z";
        // The painter's own defaults: square caps, bevelled joins.
        svg << "\" fill=\"" << (shape.fill ? shape.fill->name().toStdString() : std::string("none"))
            << "\" stroke=\"" << shape.pen.name().toStdString() << "\" stroke-width=\""
            << shape.penWidth << "\" stroke-linecap=\"square\" stroke-linejoin=\"bevel\"/>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}
