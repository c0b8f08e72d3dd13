#pragma once

#include <QIcon>

// The program's icon, drawn here: a sheet of paper leaving along an arrow.
QIcon ApplicationIcon();
