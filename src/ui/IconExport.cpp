// Writes the program's icon for installing: <folder>/scalable/apps/lanfile.svg and
// <folder>/<n>x<n>/apps/lanfile.png for each launcher size, in the hicolor theme's layout.
#include <QDir>
#include <cstdio>
#include <fstream>

#include "ApplicationIcon.h"

int main(int argc, char** argv) {
    // Exit status 2 means wrong usage, 1 a folder or file that could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString scalable = folder + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(scalable)) return 1;
    std::ofstream svg((scalable + QStringLiteral("/lanfile.svg")).toStdString(), std::ios::binary);
    svg << ApplicationIconSvg();
    // A failed open or write leaves the stream in a failed state, so this one check covers both.
    if (!svg.flush()) return 1;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Both %1 marks take the same number: 48 gives "/48x48/apps". The first failure ends the
        // run, leaving earlier sizes in place.
        const QString apps = folder + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(apps) ||
            !ApplicationIconImage(size).save(apps + QStringLiteral("/lanfile.png"))) {
            return 1;
        }
    }
    return 0;
}
