#pragma once

#include <QIcon>
#include <QImage>
#include <string>

// The program's icon, drawn here: a sheet of paper leaving along an arrow. One drawing,
// on a 32-unit square, feeds the window's icon and the installed icon files alike.
QIcon ApplicationIcon();
// The drawing at size × size pixels.
QImage ApplicationIconImage(int size);
// The drawing as a scalable SVG document.
std::string ApplicationIconSvg();
