// The completion list of the peer address field, fed as the browse feeds it, from a thread
// of its own; and the window, which starts and works as before when no responder runs.
#include "PeerCompletion.h"

#include <stdlib.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "WindowControls.h"

namespace {

// Before the first window: no responder answers at this address.
const bool kNoBus =
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lanfile-bus", 1) == 0;

const std::vector<Peer> kTwoPeers{{"alpha", "10.0.0.2", 5002}, {"beehive", "10.0.0.3", 5002}};

// A click on the widget as the window system brings one: into its window, at the widget's
// middle, where an open popup takes it first.
void WindowClick(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

// Two edit fields in a shown window, with the completion attached to the first. The second takes
// the focus at the start, so that a test can move it into field_ by mouse or Tab and see the list
// open.
class PeerCompletionTest : public testing::Test {
  protected:
    PeerCompletionTest()
        : owner_(std::make_unique<QWidget>()),
          field_(new QLineEdit(QStringLiteral("127.0.0.1"), owner_.get())),
          other_(new QLineEdit(owner_.get())),
          peers_(PeerCompletion::Create(field_, owner_.get())) {
        field_->setGeometry(8, 8, 121, 21);
        other_->setGeometry(8, 40, 121, 21);
        owner_->resize(300, 200);
        owner_->show();
        other_->setFocus();
    }
    // Runs before the members are destroyed. AfterDetachOffersAreDropped has detached already and
    // deleted the owner by then, so Detach must bear a second call at that point.
    ~PeerCompletionTest() override { peers_->Detach(); }

    // On return the offer has been made but not applied: that takes the UI thread's event loop,
    // which the test must run itself.
    void OfferFromAnotherThread(const std::vector<Peer>& peers) {
        std::thread([&] { peers_->Offer(peers); }).join();
    }
    // Model(), Popup() and Rows() must not be used after Detach, when Completer() returns null.
    QAbstractItemModel* Model() { return peers_->Completer()->model(); }
    QAbstractItemView* Popup() { return peers_->Completer()->popup(); }
    // Reads the completer's source model, so it lists all peers whatever is typed;
    // completionCount() is what tells how many match.
    QStringList Rows() {
        QStringList rows;
        for (int row = 0; row < Model()->rowCount(); ++row) {
            rows << Model()->index(row, 0).data().toString();
        }
        return rows;
    }
    void FocusField() {
        QTest::mouseClick(field_, Qt::LeftButton);
        QApplication::processEvents();
    }

    // Declared first because the members below are built from it, in this order. The widget is the
    // parent of both fields and deletes them, so field_ and other_ dangle once it is reset.
    std::unique_ptr<QWidget> owner_;
    QLineEdit* field_;
    QLineEdit* other_;
    std::shared_ptr<PeerCompletion> peers_;
};

TEST_F(PeerCompletionTest, OffersFromAnotherThreadAreAppliedOnTheUiThreadLatestOnly) {
    OfferFromAnotherThread({{"old", "10.0.0.9", 5002}});
    OfferFromAnotherThread(kTwoPeers);
    // No events have been processed since the two offers, so the list must still be empty here.
    EXPECT_TRUE(Rows().isEmpty()) << "applied before the UI thread took the wake-up";
    // Both offers were waiting when the UI thread got to run. The later one replaces the earlier,
    // so two rows appear, not three, and "old" is not among them.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Rows().size() == 2; }));
    EXPECT_EQ(Rows(), (QStringList{"10.0.0.2  alpha", "10.0.0.3  beehive"}));

    OfferFromAnotherThread({{"beehive", "10.0.0.3", 5002}});  // alpha went away
    ASSERT_TRUE(ProcessEventsUntil([&] { return Rows().size() == 1; }));
    EXPECT_EQ(Rows(), QStringList{"10.0.0.3  beehive"});
}

// One long session with the same field: each part starts from the text and focus the part before
// it left, so the order of the steps matters.
TEST_F(PeerCompletionTest, ClickingOrTabbingInShowsEveryPeerTypingFiltersChoosingPutsTheAddress) {
    OfferFromAnotherThread(kTwoPeers);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Rows().size() == 2; }));

    FocusField();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Popup()->isVisible(); }));
    EXPECT_EQ(peers_->Completer()->completionCount(), 2);
    EXPECT_EQ(field_->text(), QStringLiteral("127.0.0.1")) << "the list changes nothing by itself";
    EXPECT_GE(Popup()->width(), field_->width());

    field_->selectAll();
    QTest::keyClicks(field_, "HIVE");  // by name, in any case
    EXPECT_EQ(peers_->Completer()->completionCount(), 1);
    EXPECT_TRUE(Popup()->isVisible());
    QTest::keyClick(Popup(), Qt::Key_Down);
    QTest::keyClick(Popup(), Qt::Key_Return);
    EXPECT_EQ(field_->text(), QStringLiteral("10.0.0.3"));
    EXPECT_FALSE(Popup()->isVisible());

    // In the focused field a click only places the cursor; Down asks for the list again.
    QTest::mouseClick(field_, Qt::LeftButton);
    EXPECT_FALSE(Popup()->isVisible());
    QTest::keyClick(field_, Qt::Key_Down);
    EXPECT_TRUE(Popup()->isVisible());
    EXPECT_EQ(peers_->Completer()->completionCount(), 2);
    QTest::keyClick(Popup(), Qt::Key_Escape);
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(field_->text(), QStringLiteral("10.0.0.3"));

    // Tabbing into the field opens it as well; Tab goes on to the next control, as ever.
    other_->setFocus();
    QTest::keyClick(other_, Qt::Key_Tab);
    ASSERT_TRUE(field_->hasFocus());
    EXPECT_TRUE(Popup()->isVisible());
    QTest::keyClick(Popup(), Qt::Key_Tab);
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_TRUE(other_->hasFocus());
    EXPECT_EQ(field_->text(), QStringLiteral("10.0.0.3"));
    field_->setFocus();

    field_->clear();
    QTest::keyClicks(field_, "10.0.0.2");  // by address
    ASSERT_TRUE(Popup()->isVisible());
    // The popup's own model holds only the matches, so row 0 is alpha here. visualRect() is in
    // viewport coordinates, hence the click goes to the viewport and not to the popup.
    const QModelIndex first = Popup()->model()->index(0, 0);
    QTest::mouseClick(Popup()->viewport(), Qt::LeftButton, {}, Popup()->visualRect(first).center());
    EXPECT_EQ(field_->text(), QStringLiteral("10.0.0.2"));

    QTest::keyClicks(field_, "9");  // matches no peer: the list closes, the text stays typed
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(field_->text(), QStringLiteral("10.0.0.29"));
}

// However the list came to stay open (an Escape that did not reach it, say), a click beside
// it does what it is aimed at, and the list closes.
TEST_F(PeerCompletionTest, AClickBesideTheOpenListReachesWhatItIsAimedAt) {
    OfferFromAnotherThread(kTwoPeers);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Rows().size() == 2; }));
    auto* button = new QPushButton(QStringLiteral("Go"), owner_.get());
    button->setGeometry(200, 8, 75, 25);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(field_, Qt::Key_Down);
        ASSERT_TRUE(Popup()->isVisible());
        WindowClick(button);
        EXPECT_EQ(clicks, i) << "the click went to the list";
        EXPECT_FALSE(Popup()->isVisible());
    }
    EXPECT_EQ(field_->text(), QStringLiteral("127.0.0.1"));
}

// Nothing has been offered, so neither the click nor the typing may open an empty list.
TEST_F(PeerCompletionTest, WithoutPeersTheFieldIsAPlainEditField) {
    FocusField();
    QTest::keyClicks(field_, "x");
    QApplication::processEvents();
    EXPECT_FALSE(Popup()->isVisible());
    EXPECT_EQ(field_->text(), QStringLiteral("127.0.0.1x"));
}

// The empty offer must act on a list already on screen, not only on the next opening.
TEST_F(PeerCompletionTest, APeerListThatEmptiesWhileOpenClosesTheList) {
    OfferFromAnotherThread(kTwoPeers);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Rows().size() == 2; }));
    FocusField();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Popup()->isVisible(); }));
    OfferFromAnotherThread({});
    EXPECT_TRUE(ProcessEventsUntil([&] { return !Popup()->isVisible(); }));
}

TEST_F(PeerCompletionTest, AfterDetachOffersAreDropped) {
    // Fetched before Detach, after which Completer() returns null. The completer itself lives on
    // until its owner goes, so its model can still be read.
    QCompleter* completer = peers_->Completer();
    peers_->Detach();
    EXPECT_EQ(peers_->Completer(), nullptr);
    OfferFromAnotherThread(kTwoPeers);
    // Gives an offer that was queued by mistake the chance to be applied, so that the row count
    // below would show it.
    QApplication::processEvents();
    EXPECT_EQ(completer->model()->rowCount(), 0);
    owner_.reset();  // the field and the completer go; a late offer still finds nothing
    OfferFromAnotherThread(kTwoPeers);
}

using NoResponderWindowTest = MainWindowFixture;

TEST_F(NoResponderWindowTest, TheWindowStartsAsBeforeAndThePeerFieldWorks) {
    ASSERT_TRUE(kNoBus);
    Window().show();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_TRUE(window == &Window() || !window->isVisible())
            << "something else opened: " << window->metaObject()->className();
    }
    EXPECT_EQ(PeerAddressEdit(Window()).geometry(), QRect(8, 8, 121, 21));
    EXPECT_EQ(PeerAddressEdit(Window()).text(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(TransferButton(Window()).hasFocus());

    QTest::mouseClick(&PeerAddressEdit(Window()), Qt::LeftButton);
    PeerAddressEdit(Window()).selectAll();
    QTest::keyClicks(&PeerAddressEdit(Window()), "192.168.0.7");
    EXPECT_EQ(Window().Bridge()->GetPeerAddress(), "192.168.0.7");
    EXPECT_FALSE(Window().Peers().Completer()->popup()->isVisible());
}

// The list of peers open in the window: the first click on "Передача" starts the send (its
// file dialog opens), and the list closes.
TEST_F(NoResponderWindowTest, TheFirstClickOnTheTransferButtonClicksItWithTheListOpen) {
    Window().show();
    // Offered again until shown: the window's own browse may offer its empty list meanwhile,
    // and only the latest offer counts.
    QAbstractItemView* popup = Window().Peers().Completer()->popup();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        Window().Peers().Offer(kTwoPeers);
        return Window().Peers().Completer()->model()->rowCount() == 2;
    }));
    PeerAddressEdit(Window()).setFocus();
    QTest::keyClick(&PeerAddressEdit(Window()), Qt::Key_Down);
    ASSERT_TRUE(popup->isVisible());
    ModalScript script({CancelFileDialog()});
    WindowClick(&TransferButton(Window()));
    ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done(); }, 5000));
    EXPECT_FALSE(popup->isVisible());
}

}  // namespace
