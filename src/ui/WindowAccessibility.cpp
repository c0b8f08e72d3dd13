#include "WindowAccessibility.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include "MainWindow.h"
#include "WindowTexts.h"

namespace {

// Lives as the button's child, so it goes with the button.
class EnterClicks : public QObject {
  public:
    explicit EnterClicks(QAbstractButton& button) : QObject(&button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &button_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        // A held key repeats its press: one click, as a held Space gives.
        if (!key->isAutoRepeat()) button_.click();
        return true;
    }

  private:
    QAbstractButton& button_;
};

}  // namespace

void ClickOnEnter(QAbstractButton& button) { button.installEventFilter(new EnterClicks(button)); }

void MakeControlsAccessible(MainWindow& mainWindow) {
    ClickOnEnter(mainWindow.transferButton);
    ClickOnEnter(mainWindow.versionButton);
    // A line edit takes its accessible name from its buddy's text.
    mainWindow.folderCaption.setBuddy(&mainWindow.receiveFolderEdit);
    mainWindow.peerAddressEdit.setAccessibleName(QString::fromUtf8(kPeerAddressName));
    mainWindow.sizeDisplay.setAccessibleDescription(mainWindow.sizeCaption.text());
    mainWindow.targetPathDisplay.setAccessibleDescription(mainWindow.pathCaption.text());
    mainWindow.statusLine.setAccessibleDescription(mainWindow.statusCaption.text());
}
