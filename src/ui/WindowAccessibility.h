#pragma once

class MainWindow;
class QAbstractButton;

// What keyboard and screen-reader users need of the laid-out controls. UI thread.

// Enter and Return on the focused button click it, as Space does; a held key clicks once.
void ClickOnEnter(QAbstractButton& button);

// Both buttons click on Enter; the edit fields are named by their captions (the peer
// address field, which has none, by a name of its own) and the displays described by
// theirs, so that a screen reader says what each control is for.
void MakeControlsAccessible(MainWindow& mainWindow);
