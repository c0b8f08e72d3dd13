#include "WindowStyle.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

void UseFallbackStyle(QWidget& window) {
    // One for the process, owned by the application object, so that it outlives every
    // window that uses it.
    static QStyle* const fallback = [] {
        QStyle* style = QStyleFactory::create(QString::fromLatin1(kFallbackStyleName));
        if (style != nullptr) style->setParent(qApp);
        return style;
    }();
    if (fallback == nullptr) return;
    // A widget's style is not passed on to its children.
    window.setStyle(fallback);
    for (QWidget* child : window.findChildren<QWidget*>()) child->setStyle(fallback);
}
