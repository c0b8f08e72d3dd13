#pragma once

#include "MainWindowLayout.h"

// What screen readers say of the controls: the buttons by their captions (Windows does
// that), the edit fields by the captions that name them ("Адрес получателя" for the peer
// address field, which has none), the displays described by theirs. UI thread, COM started;
// where Windows lacks the annotation service, the controls keep what it derives itself.
void NameControlsForScreenReaders(const MainWindowControls& controls);
