#include "UiWaker.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

QEvent::Type WakeType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

UiWaker::UiWaker(QObject* owner, std::function<void()> onWake)
    : QObject(owner), onWake_(std::move(onWake)) {}

void UiWaker::Wake() { QCoreApplication::postEvent(this, new QEvent(WakeType())); }

bool UiWaker::event(QEvent* event) {
    if (event->type() != WakeType()) return QObject::event(event);
    onWake_();
    return true;
}
