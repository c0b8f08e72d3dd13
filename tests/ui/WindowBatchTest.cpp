// Several files at once from the window: chosen together in the file dialog or dropped onto
// the window, each sent in turn to a receiving server of the test's (the window's own would
// share its status line).
#include <sys/stat.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "ReceivingServer.h"
#include "StatusTexts.h"
#include "WindowControls.h"

namespace {

class WindowBatchTest : public MainWindowFixture {
  protected:
    WindowBatchTest() { Window().Client().Port = receiver_.Port(); }
    QString Status() { return StatusLine(Window()).text(); }
    // The dialog's name field with several names, as the dialog writes a multiple choice.
    static std::string Quoted(const std::vector<std::string>& paths) {
        std::string text;
        for (const std::string& path : paths) text += (text.empty() ? "\"" : " \"") + path + "\"";
        return text;
    }
    bool Arrived(const std::string& name) {
        return ProcessEventsUntil([&] { return FileExists(Inbox() / name); });
    }
    const TempDir& Inbox() const { return receiver_.Folder(); }

    ReceivingServer receiver_;
};

// What a drop target did with a drag: whether it took it, and whether it took the drop.
struct DragOutcome {
    bool enterAccepted = false;
    // Also stays false when the enter was refused, because no drop is sent then.
    bool dropAccepted = false;
};

// Plays a drag in Qt's order, enter first and drop only if the enter was accepted. Going through
// QApplication matters: it offers the enter to the parents of a widget that does not take drops
// itself. The events only point at data, which stays the caller's and must outlive the call.
DragOutcome Drop(QWidget* target, QMimeData* data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    DragOutcome outcome;
    outcome.enterAccepted = enter.isAccepted();
    if (!outcome.enterAccepted) return outcome;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    outcome.dropAccepted = drop.isAccepted();
    return outcome;
}

// The result has no parent, so the caller has to delete it; the tests put it in a unique_ptr. The
// URLs keep the order of the paths.
QMimeData* FileDrag(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
}

}  // namespace

TEST_F(WindowBatchTest, SeveralFilesChosenTogetherGoInTurnAndAMissingOneEndsTheRest) {
    const std::string first = folder_ / "first.txt";
    const std::string missing = folder_ / "missing.txt";
    const std::string last = folder_ / "last.txt";
    WriteFileBytes(first, "first");
    WriteFileBytes(last, "last");
    SeenMessageBox seen;
    {
        ModalScript script({TypeFileName(Quoted({first, missing, last})), AnswerMessageBox(&seen)});
        QTest::mouseClick(&TransferButton(Window()), Qt::LeftButton);
    }
    EXPECT_EQ(seen.text, QString::fromStdString("Cannot open file " + missing + "."));
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
    EXPECT_EQ(Status(), QStringLiteral("Передано файлов до ошибки: 1 из 3."));
    ASSERT_TRUE(Arrived("first.txt"));
    EXPECT_EQ(ReadFileBytes(Inbox() / "first.txt"), "first");
    EXPECT_FALSE(FileExists(Inbox() / "last.txt"));

    // Both, chosen again, now arrive; the dialog remembers the first of them.
    QString prefilled;
    {
        ModalScript script({TypeFileName(Quoted({first, last}), &prefilled)});
        QTest::mouseClick(&TransferButton(Window()), Qt::LeftButton);
    }
    EXPECT_EQ(prefilled, QStringLiteral("first.txt"));
    ASSERT_TRUE(Arrived("last.txt"));
    EXPECT_EQ(ReadFileBytes(Inbox() / "last.txt"), "last");
}

// The paths differ only in their folder, a or b, and both files would land in the inbox as
// report.pdf. The whole batch is refused up front, so not even the first file goes out.
TEST_F(WindowBatchTest, TwoFilesThatWouldArriveAsOneAreRefusedWithADialogNamingBoth) {
    ASSERT_EQ(::mkdir((folder_ / "a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder_ / "b").c_str(), 0700), 0);
    const std::string one = folder_ / "a/report.pdf";
    const std::string other = folder_ / "b/report.pdf";
    WriteFileBytes(one, "one");
    WriteFileBytes(other, "other");
    // A known text to compare with afterwards: had a transfer begun, its status would have
    // replaced it.
    Window().Bridge()->SetStatusText("before");
    SeenMessageBox seen;
    {
        ModalScript script({AnswerMessageBox(&seen)});
        Window().SendFiles({one, other});
    }
    EXPECT_TRUE(seen.text.contains(QString::fromStdString(one))) << seen.text.toStdString();
    EXPECT_TRUE(seen.text.contains(QString::fromStdString(other))) << seen.text.toStdString();
    EXPECT_TRUE(IsProgramMessageBox(seen, QMessageBox::Critical));
    EXPECT_EQ(Status(), QStringLiteral("before")) << "nothing was begun";
    EXPECT_EQ(SnapshotFolder(Inbox().Path()), "");
}

TEST_F(WindowBatchTest, FilesDroppedOntoTheWindowOrAControlAreSentAsIfChosen) {
    const std::string one = folder_ / "dropped-1.txt";
    const std::string two = folder_ / "dropped-2.txt";
    WriteFileBytes(one, "one");
    WriteFileBytes(two, "two");
    for (QWidget* target : std::initializer_list<QWidget*>{&Window(), &PeerAddressEdit(Window()),
                                                           &StatusLine(Window())}) {
        SCOPED_TRACE(target->metaObject()->className());
        const std::unique_ptr<QMimeData> data(FileDrag({one, two}));
        const DragOutcome outcome = Drop(target, data.get());
        EXPECT_TRUE(outcome.enterAccepted);
        EXPECT_TRUE(outcome.dropAccepted);
        EXPECT_EQ(PeerAddressEdit(Window()).text(), QStringLiteral("127.0.0.1"))
            << "no text dropped";
        ASSERT_TRUE(Arrived("dropped-1.txt"));
        ASSERT_TRUE(Arrived("dropped-2.txt"));
        EXPECT_EQ(ReadFileBytes(Inbox() / "dropped-2.txt"), "two");
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return Status() == QString::fromUtf8(kStatusDisconnected); }));
        ASSERT_EQ(std::remove((Inbox() / "dropped-1.txt").c_str()), 0);
        ASSERT_EQ(std::remove((Inbox() / "dropped-2.txt").c_str()), 0);
    }
}

TEST_F(WindowBatchTest, ADragOfAnythingButFilesIsNotTaken) {
    struct Case {
        const char* what;
        // A function rather than a finished object, so each drag's data is made inside the loop
        // and freed at the end of its round.
        std::function<QMimeData*()> make;
    };
    const std::string folder = folder_.Path();
    const Case cases[] = {
        {"text",
         [] {
             auto* data = new QMimeData;
             // Looks like a path but carries no URL, so it counts as text and not as a file.
             data->setText(QStringLiteral("/etc/passwd"));
             return data;
         }},
        {"a folder", [&] { return FileDrag({folder}); }},
        {"a remote address",
         [] {
             auto* data = new QMimeData;
             // Here there is a URL, but not a local one, so having URLs is not enough for a drag
             // to be taken.
             data->setUrls({QUrl(QStringLiteral("https://example.org/file.bin"))});
             return data;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QMimeData> data(c.make());
        // Refused at the enter, so no drop can follow.
        EXPECT_FALSE(Drop(&Window(), data.get()).enterAccepted);
    }
}
