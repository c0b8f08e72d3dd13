#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

// The program's entry in the desktop's task bar or dock, where the desktop shows a progress
// on it: the launcher entry API, a signal on the session bus that such desktops listen to.
// Where no session bus runs, nothing happens and nothing fails. UI thread only.
class LauncherEntry {
  public:
    // The session bus, when one runs for this user (never started on demand).
    LauncherEntry();
    // A given bus, for tests.
    explicit LauncherEntry(const QDBusConnection& bus);

    // The progress, 0 to 1, or none shown. Only a change of a whole per cent (or of whether
    // one is shown) goes out, so a long transfer sends at most about a hundred signals.
    void Show(std::optional<double> progress);

    // What the entry is named by: the installed desktop entry's file name.
    static QString ApplicationUri();
    static QString ObjectPath();

  private:
    std::optional<QDBusConnection> bus_;
    bool visible_ = false;
    int percent_ = -1;
};
