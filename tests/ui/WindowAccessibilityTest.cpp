// Keyboard and screen-reader use of the window: Enter on a focused button, what a screen
// reader says of the fields and the displays.
#include "WindowAccessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "WindowControls.h"
#include "WindowTexts.h"

namespace {

using WindowAccessibilityTest = MainWindowFixture;

// Hands back a marker rather than an empty string when the widget has no interface, so that case
// shows up in a failed comparison as itself. Qt owns the queried interface, so it is not deleted
// here.
QString AccessibleText(QWidget& widget, QAccessible::Text which) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    return accessible != nullptr ? accessible->text(which) : QStringLiteral("<no interface>");
}

TEST_F(WindowAccessibilityTest, EnterOnEachFocusedButtonClicksIt) {
    MainWindow& mainWindow = Window();
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    struct Press {
        const char* label;
        QPushButton& button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        ModalScript::Step answer;  // the dialog the click opens
    };
    SeenMessageBox seen;
    const Press presses[] = {
        {"Return on the transfer button", TransferButton(mainWindow), Qt::Key_Return,
         Qt::NoModifier, CancelFileDialog()},
        {"keypad Enter on the transfer button", TransferButton(mainWindow), Qt::Key_Enter,
         Qt::KeypadModifier, CancelFileDialog()},
        {"Return on the version button", VersionButton(mainWindow), Qt::Key_Return, Qt::NoModifier,
         AnswerMessageBox(&seen)},
        {"keypad Enter on the version button", VersionButton(mainWindow), Qt::Key_Enter,
         Qt::KeypadModifier, AnswerMessageBox(&seen)},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.label);
        press.button.setFocus();
        QSignalSpy clicks(&press.button, &QPushButton::clicked);
        {
            ModalScript script({press.answer});
            QTest::keyClick(&press.button, press.key, press.modifiers);
        }
        EXPECT_EQ(clicks.count(), 1);
    }
    EXPECT_EQ(seen.text, QStringLiteral("Версия сервера: 8.0.25\nВерсия клиента: 8.0.25"));
}

TEST(ClickOnEnter, AHeldEnterClicksOnceAndEnterWithAModifierNotAtAll) {
    QPushButton button;
    ClickOnEnter(button);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::keyPress(&button, Qt::Key_Return);
    // The last argument marks the press as an auto-repeat, as the keyboard sends while a key is
    // held. sendEvent delivers at once and takes no ownership, so one event on the stack serves
    // twice.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&button, &repeated);
    QApplication::sendEvent(&button, &repeated);
    QTest::keyRelease(&button, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    // KeypadModifier alone does not stop a click, as the test above shows; here Control and Alt
    // do. The count therefore stays at the 1 left by the held key.
    QTest::keyClick(&button, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
    // Space still clicks as it always did.
    QTest::keyClick(&button, Qt::Key_Space);
    // The spy has counted since the start: 1 from the held Return, 0 from the modified keys, 1
    // from Space.
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(WindowAccessibilityTest, TheFieldsAreNamedAndTheDisplaysDescribedByTheirCaptions) {
    MainWindow& mainWindow = Window();
    EXPECT_EQ(AccessibleText(ReceiveFolderEdit(mainWindow), QAccessible::Name),
              QStringLiteral("Папка клиента:"));
    EXPECT_EQ(AccessibleText(PeerAddressEdit(mainWindow), QAccessible::Name),
              QString::fromUtf8(kPeerAddressName));
    struct Described {
        QLabel& display;
        const char* description;
    };
    for (const Described& described : {Described{SizeDisplay(mainWindow), "Размер файла, байт:"},
                                       Described{TargetPathDisplay(mainWindow), "Путь к файлу:"},
                                       Described{StatusLine(mainWindow), "Состояние:"}}) {
        SCOPED_TRACE(described.description);
        EXPECT_EQ(AccessibleText(described.display, QAccessible::Description),
                  QString::fromUtf8(described.description));
    }
    // A display's name stays what it shows.
    mainWindow.Bridge()->SetStatusText("Прием окончен.");
    EXPECT_EQ(AccessibleText(StatusLine(mainWindow), QAccessible::Name),
              QStringLiteral("Прием окончен."));
}

}  // namespace
