#pragma once

class QWidget;

// The laid-out font size, and the smallest the window's font is made to fit its captions:
// below it the captions are hard to read.
inline constexpr double kLaidOutPointSize = 8.0;
inline constexpr double kSmallestPointSize = 7.5;

// The style the window takes for itself when the application's leaves a caption no room.
inline constexpr char kFallbackStyleName[] = "Fusion";

// Gives the window and every widget in it the fallback style; the application's other
// windows and the dialogs keep theirs. UI thread; the style lives as long as the
// application object.
void UseFallbackStyle(QWidget& window);
