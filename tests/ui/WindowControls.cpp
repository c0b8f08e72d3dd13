#include "WindowControls.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>
#include <string>

namespace {

constexpr char kSizeCaption[] = "Размер файла, байт:";
constexpr char kPathCaption[] = "Путь к файлу:";
constexpr char kFolderCaption[] = "Папка клиента:";
constexpr char kStatusCaption[] = "Состояние:";

QString Accessible(QWidget* widget, QAccessible::Text which) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(which) : QString();
}

// The one child of that type whose accessible text `which` reads `text`; a display and its
// caption differ in that only the display is described.
template <typename Control>
Control& Find(QWidget& window, QAccessible::Text which, const char* text, bool described) {
    const QString wanted = QString::fromUtf8(text);
    Control* found = nullptr;
    for (Control* control : window.findChildren<Control*>()) {
        if (Accessible(control, which) != wanted) continue;
        if (Accessible(control, QAccessible::Description).isEmpty() == described) continue;
        if (found != nullptr) throw std::runtime_error(std::string("two controls are ") + text);
        found = control;
    }
    if (found == nullptr) throw std::runtime_error(std::string("no control is ") + text);
    return *found;
}

QLabel& Caption(QWidget& window, const char* text) {
    return Find<QLabel>(window, QAccessible::Name, text, false);
}

QLabel& Display(QWidget& window, const char* caption) {
    return Find<QLabel>(window, QAccessible::Description, caption, true);
}

}  // namespace

QPushButton& TransferButton(QWidget& window) {
    return Find<QPushButton>(window, QAccessible::Name, "Передача", false);
}
QPushButton& VersionButton(QWidget& window) {
    return Find<QPushButton>(window, QAccessible::Name, "Версия сети", false);
}
QLineEdit& PeerAddressEdit(QWidget& window) {
    return Find<QLineEdit>(window, QAccessible::Name, "Адрес получателя", false);
}
QLineEdit& ReceiveFolderEdit(QWidget& window) {
    return Find<QLineEdit>(window, QAccessible::Name, kFolderCaption, false);
}
QLabel& SizeDisplay(QWidget& window) { return Display(window, kSizeCaption); }
QLabel& TargetPathDisplay(QWidget& window) { return Display(window, kPathCaption); }
QLabel& StatusLine(QWidget& window) { return Display(window, kStatusCaption); }
QLabel& SizeCaption(QWidget& window) { return Caption(window, kSizeCaption); }
QLabel& PathCaption(QWidget& window) { return Caption(window, kPathCaption); }
QLabel& FolderCaption(QWidget& window) { return Caption(window, kFolderCaption); }
QLabel& StatusCaption(QWidget& window) { return Caption(window, kStatusCaption); }
