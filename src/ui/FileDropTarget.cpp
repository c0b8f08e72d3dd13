/*
 * Turns drags of files over a window into one callback with their local paths. The constructor
 * hooks the window and its child widgets; the filter then puts enter, move and drop through the
 * same path check and leaves failing ones to the widget's own handling.
 */
#include "FileDropTarget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

FileDropTarget::FileDropTarget(QWidget* window, Dropped dropped)
    : QObject(window), dropped_(std::move(dropped)) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Covers only the controls that exist now; one added later is not watched.
    for (QWidget* control : window->findChildren<QWidget*>()) control->installEventFilter(this);
}

QStringList FileDropTarget::DroppedFiles(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) return {};
        paths.append(path);
    }
    return paths;
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (DroppedFiles(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = DroppedFiles(drop->mimeData());
            if (paths.isEmpty()) return false;
            drop->acceptProposedAction();
            // Holds its own copy of the paths, since the drag's data may be gone by then; with
            // this as context, destroying the filter first cancels the call.
            QTimer::singleShot(0, this, [this, paths] { dropped_(paths); });
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}
