/*
 * Checks the main window through its real widgets: placement, start texts, focus order, text
 * limits, and updates arriving from other threads. One table of expected controls is joined by
 * name to the live widgets, and a shared check walks it both for the untouched window and after
 * resizing. The remaining tests drive the window with simulated keys and clicks or call its bridge
 * from a second thread, then process events until the change shows. The tests use the fixture's
 * window, whose receive folder text has already been replaced; the one about the starting folder
 * therefore builds its own.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "StatusTexts.h"
#include "WindowControls.h"

namespace {

using MainWindowTest = MainWindowFixture;

// One expected control. The name is the key looked up in Controls(), and a null text means the
// text is not compared.
struct ControlRow {
    const char* name;
    int left, top, width, height;  // width and height 0: sized to the caption
    const char* text;
};

// The layout as the user sees it; start texts included.
const ControlRow kLayout[] = {
    {"peerAddressEdit", 8, 8, 121, 21, "127.0.0.1"},
    {"transferButton", 136, 8, 283, 25, "Передача"},
    {"sizeCaption", 8, 40, 0, 0, "Размер файла, байт:"},
    {"Label1", 120, 40, 305, 13, "Label1"},
    {"pathCaption", 8, 64, 0, 0, "Путь к файлу:"},
    {"Label2", 120, 64, 305, 13, "Label2"},
    {"versionButton", 323, 83, 101, 25, "Версия сети"},
    {"folderCaption", 8, 96, 0, 0, "Папка клиента:"},
    {"receiveFolderEdit", 8, 112, 417, 21, nullptr},  // the receive folder: its own test
    {"statusCaption", 8, 144, 0, 0, "Состояние:"},
    {"statusLine", 72, 144, 353, 13, ""},
};

// The keys must match the names in kLayout exactly: ExpectLayout uses at(), which throws for a row
// that has no entry here.
std::map<std::string, QWidget*> Controls(MainWindow& mainWindow) {
    return {{"peerAddressEdit", &PeerAddressEdit(mainWindow)},
            {"transferButton", &TransferButton(mainWindow)},
            {"sizeCaption", &SizeCaption(mainWindow)},
            {"Label1", &SizeDisplay(mainWindow)},
            {"pathCaption", &PathCaption(mainWindow)},
            {"Label2", &TargetPathDisplay(mainWindow)},
            {"versionButton", &VersionButton(mainWindow)},
            {"folderCaption", &FolderCaption(mainWindow)},
            {"receiveFolderEdit", &ReceiveFolderEdit(mainWindow)},
            {"statusCaption", &StatusCaption(mainWindow)},
            {"statusLine", &StatusLine(mainWindow)}};
}

// A widget of another kind yields a marker that equals no text in kLayout, so the comparison fails
// visibly instead of passing on an empty string.
QString TextOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
    return QStringLiteral("<unknown kind>");
}

void ExpectLayout(MainWindow& mainWindow) {
    auto controls = Controls(mainWindow);
    for (const ControlRow& row : kLayout) {
        SCOPED_TRACE(row.name);
        QWidget* widget = controls.at(row.name);
        EXPECT_EQ(widget->parentWidget(), &mainWindow);
        EXPECT_EQ(widget->pos(), QPoint(row.left, row.top));
        // Caption sizes depend on the font in use, so these rows are held to the size hint rather
        // than to fixed pixels.
        if (row.width == 0) {
            EXPECT_EQ(widget->size(), widget->sizeHint()) << "an auto-size label fits its caption";
        } else {
            EXPECT_EQ(widget->size(), QSize(row.width, row.height));
        }
        if (row.text != nullptr) {
            EXPECT_EQ(TextOf(widget), QString::fromUtf8(row.text));
        }
        // Plain text keeps markup characters literal, and without word wrap a long text stays on
        // one line.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->wordWrap());
        }
    }
}

TEST_F(MainWindowTest, TheControlsStandAsLaidOut) {
    MainWindow& mainWindow = Window();
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(mainWindow.pos(), QPoint(184, 114));
    EXPECT_EQ(mainWindow.size(), QSize(430, 173));
    EXPECT_EQ(mainWindow.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(mainWindow.font().pointSize(), 8);
    EXPECT_EQ(mainWindow.palette().color(QPalette::Window),
              mainWindow.palette().color(QPalette::Button));
    EXPECT_FALSE(mainWindow.windowIcon().isNull());
    EXPECT_TRUE(QApplication::applicationDisplayName() == QApplication::applicationName())
        << "a display name of our own would be appended to the caption";
    ExpectLayout(mainWindow);
}

TEST_F(MainWindowTest, TheFieldsHoldTextOfAnyLength) {
    // Longer than QLineEdit's default limit of 32767 characters, so setText would cut it if the
    // fields kept that default.
    const QString longText(100000, QLatin1Char('x'));
    for (QLineEdit* field : {&PeerAddressEdit(Window()), &ReceiveFolderEdit(Window())}) {
        field->setText(longText);
        EXPECT_EQ(field->text().size(), longText.size());
        // Puts the cursor at the end with nothing selected, so the two typed keys are appended:
        // 100000 becomes 100002.
        field->end(false);
        QTest::keyClicks(field, QStringLiteral("yz"));
        EXPECT_EQ(field->text().size(), longText.size() + 2);
    }
}

// The same table must hold at 900 by 700 and maximized, so a layout manager or anchoring that
// moved a control would fail here.
TEST_F(MainWindowTest, ResizingMovesAndStretchesNoControl) {
    Window().show();
    Window().resize(900, 700);
    ExpectLayout(Window());
    Window().showMaximized();
    ExpectLayout(Window());
}

TEST_F(MainWindowTest, TheReceiveFolderStartsAsTheDownloadFolderOrTheCurrentOne) {
    // The fixture's constructor overwrote the folder in its own window, so only a new one still
    // shows the starting text. Port 0 keeps the two servers from competing for a port.
    MainWindow fresh(0);
    const QString folder = ReceiveFolderEdit(fresh).text();
    EXPECT_EQ(folder, DefaultReceiveFolder());
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir::isAbsolutePath(folder));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(fresh.Bridge()->GetReceiveFolder(), folder.toStdString());
}

TEST_F(MainWindowTest, TheTransferButtonHasTheFocusAndTabFollowsTheTabOrder) {
    MainWindow& mainWindow = Window();
    mainWindow.show();
    // Without an active window focusWidget() can be null, and the key clicks below need a real
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
    EXPECT_EQ(QApplication::focusWidget(), &TransferButton(mainWindow));
    std::vector<QWidget*> order;
    // Four Tabs make a full round: address, folder, version button, and back to the transfer
    // button where the focus began.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(order,
              (std::vector<QWidget*>{&PeerAddressEdit(mainWindow), &ReceiveFolderEdit(mainWindow),
                                     &VersionButton(mainWindow), &TransferButton(mainWindow)}));
}

TEST_F(MainWindowTest, TheDisplaysShowMarkupAsItStandsAndKeepTheirSize) {
    MainWindow& mainWindow = Window();
    const std::string markup = "<b>bold</b> &amp; <img src=x>";
    const std::string longPath = folder_.Path() + "/" + std::string(400, 'x') + ".bin";
    // The join blocks the UI thread, so the bridge calls must return without waiting for it. Both
    // have been made before any events are processed below.
    std::thread([&] {
        mainWindow.Bridge()->SetStatusText(markup);
        mainWindow.Bridge()->SetTargetPathText(longPath);
    }).join();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return StatusLine(mainWindow).text() == QString::fromStdString(markup); }));
    EXPECT_EQ(TargetPathDisplay(mainWindow).text(), QString::fromStdString(longPath));
    // The path has over 400 characters and cannot fit in 305 pixels; the label must keep its size
    // rather than grow.
    EXPECT_EQ(TargetPathDisplay(mainWindow).size(), QSize(305, 13));
    EXPECT_EQ(StatusLine(mainWindow).size(), QSize(353, 13));
}

TEST_F(MainWindowTest, TheVersionMessageShowsBothVersionsAndReceivingGoesOnBehindIt) {
    MainWindow& mainWindow = Window();
    mainWindow.show();
    SeenMessageBox seen;
    // Starts false, so the test also fails if the callback never runs.
    bool appliedWhileOpen = false;
    seen.whileOpen = [&] {
        std::thread([&] { mainWindow.Bridge()->SetStatusText(kStatusClientConnected); }).join();
        appliedWhileOpen = ProcessEventsUntil([&] {
            return StatusLine(mainWindow).text() == QString::fromUtf8(kStatusClientConnected);
        });
    };
    {
        // Set up before the click, because a modal box can hold mouseClick until something answers
        // it.
        ModalScript script({AnswerMessageBox(&seen)});
        QTest::mouseClick(&VersionButton(mainWindow), Qt::LeftButton);
    }
    EXPECT_EQ(seen.text, QStringLiteral("Версия сервера: 8.0.25\nВерсия клиента: 8.0.25"));
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::NoIcon));
    EXPECT_TRUE(appliedWhileOpen);
}

}  // namespace
