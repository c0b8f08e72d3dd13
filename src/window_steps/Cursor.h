#pragma once

#include <functional>

// The application-wide cursor's shapes that a send sets.
enum class Cursor { kDefault, kBusy };

// Sets the application-wide cursor. UI thread.
using CursorSetter = std::function<void(Cursor)>;
