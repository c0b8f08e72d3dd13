#pragma once

#include <functional>

// The application-wide cursor's shapes that a send sets.
enum Cursor { DefaultCursor, BusyCursor };

// Sets the application-wide cursor. UI thread.
using CursorSetter = std::function<void(Cursor)>;
