#include "ApplicationTitle.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationTitleFromPath(const QString& executablePath) {
    const QString name = QFileInfo(executablePath).fileName();
    const QString stem = name.left(name.indexOf(QLatin1Char('.')));  // the whole name when -1
    if (stem.isEmpty()) return stem;
    // The first character keeps its case, even when it takes two UTF-16 units.
    const qsizetype first = stem.at(0).isHighSurrogate() && stem.size() > 1 ? 2 : 1;
    return stem.left(first) + stem.mid(first).toLower();
}

QString ApplicationTitle() {
    return ApplicationTitleFromPath(QCoreApplication::applicationFilePath());
}
