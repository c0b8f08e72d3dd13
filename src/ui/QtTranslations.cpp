/*
 * Loads the qtbase catalogue for the system locale and installs it application-wide; a translator
 * that finds no catalogue is deleted at once instead of lingering until exit.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void InstallQtTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());  // goes with the app
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        return;
    }
    delete translator;
}
