#include "SendCancelKey.h"

#include <QKeySequence>
#include <QWidget>

SendCancelKey::SendCancelKey(QWidget* window) : shortcut_(QKeySequence(Qt::Key_Escape), window) {
    // Only while the window itself is active: a dialog's Escape stays the dialog's.
    shortcut_.setContext(Qt::WindowShortcut);
    shortcut_.setAutoRepeat(false);
    QObject::connect(&shortcut_, &QShortcut::activated, &shortcut_, [this] {
        if (running_ > 0) requested_ = true;
    });
}

SendCancelKey::Running::Running(SendCancelKey& key) : key_(key) {
    if (key_.running_++ == 0) key_.requested_ = false;
}

SendCancelKey::Running::~Running() {
    if (--key_.running_ == 0) key_.requested_ = false;
}
