#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

// Files dropped onto the window, or onto any of its controls, are handed on as if chosen in
// the file dialog; a drag of anything else (text, a folder, a remote address) is refused
// there, and the controls keep their own drops of text. The drop is handed on only after
// the drag has ended, so that the program the files came from is not held up by the send.
// UI thread only.
class FileDropTarget : public QObject {
  public:
    using Dropped = std::function<void(const QStringList& paths)>;
    FileDropTarget(QWidget* window, Dropped dropped);

    // The local files a drag carries; empty when it carries anything else too.
    static QStringList DroppedFiles(const QMimeData* data);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Dropped dropped_;
};
