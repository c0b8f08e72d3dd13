#pragma once

#include <QString>

// The title of the error dialog, the version message and the desktop's name for the
// program: the executable's file name cut before its first dot, every character after the
// first in lower case.
QString ApplicationTitleFromPath(const QString& executablePath);

// The title of the running program; needs the application object.
QString ApplicationTitle();
