// The receive folder field's text without its final separator: a text that names an existing
// folder stores files inside it; any other text is glued to the file name as it always was.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "StatusTexts.h"
#include "WindowControls.h"
#include "WindowTransfers.h"

namespace {

TEST(ReceiveFolderText, OnlyAnExistingFolderWithoutItsSeparatorGainsOne) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    WriteFileBytes(dir / "file", "x");
    ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    struct Case {
        std::string text;
        std::string folderText;
    };
    // clang-format off
    const Case cases[] = {
        {dir / "folder",       dir / "folder/"},
        {dir / "folder/",      dir / "folder/"},
        {dir / "folder//",     dir / "folder//"},
        {dir / "link",         dir / "link/"},       // a link to a folder is that folder
        {dir / "dangling",     dir / "dangling"},
        {dir / "file",         dir / "file"},        // glued: "filename.txt"
        {dir / "missing",      dir / "missing"},
        {dir / "fold",         dir / "fold"},        // a prefix of a folder's name
        {"",                   ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReceiveFolderText(c.text), c.folderText);
    }
}

using ReceiveFolderTest = MainWindowFixture;

TEST_F(ReceiveFolderTest, TheWindowStoresIntoAFolderNamedWithoutItsSeparator) {
    struct Case {
        const char* label;
        std::string field;   // the receive folder field's text
        std::string stored;  // where the file lands
    };
    ASSERT_EQ(::mkdir((folder_ / "inbox").c_str(), 0700), 0);
    const Case cases[] = {
        {"an existing folder", folder_ / "inbox", folder_ / "inbox/a.txt"},
        {"no such folder: glued as before", folder_ / "in", folder_ / "ina.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ReceiveFolderEdit(Window()).setText(QString::fromStdString(c.field));
        StatusLine(Window()).clear();
        const int peer = RawConnect(ServerPort());
        ASSERT_TRUE(RawWrite(peer, TransferBytes("C:\\a.txt", "abc")));
        ::close(peer);
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return StatusLine(Window()).text() == QString::fromUtf8(kStatusReceived); }));
        EXPECT_EQ(ReadFileBytes(c.stored), "abc");
        EXPECT_EQ(TargetPathDisplay(Window()).text().toStdString(), c.stored);
    }
}

}  // namespace
