#pragma once

#include "Cursor.h"

// The application-wide cursor, as a property: setting it twice pushes nothing twice, and it
// is the default again when this goes. UI thread only.
class ApplicationCursor {
  public:
    ApplicationCursor() = default;
    ~ApplicationCursor();
    ApplicationCursor(const ApplicationCursor&) = delete;
    ApplicationCursor& operator=(const ApplicationCursor&) = delete;

    void Set(Cursor cursor);

  private:
    bool busy_ = false;  // whether the busy cursor is ours on the override stack
};
