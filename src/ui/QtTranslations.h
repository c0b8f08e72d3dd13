#pragma once

// Loads Qt's own translations (qtbase, from Qt's translations folder) for the system
// locale, so that Qt's dialogs (the file-open dialog, the message boxes' buttons) speak
// the user's language as in every Qt program. The window's own captions and status texts
// are not translated texts and stay as they are. Without a translation for the locale,
// Qt's texts stay English. UI thread, once the application object exists.
void InstallQtTranslations();
