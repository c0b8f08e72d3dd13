// Two hosts, end to end: host A runs the window in this process, driven through its real
// controls (transferButton, the file dialog, the peer address field); host B runs the real lanfile
// executable on an X server of its own, driven with xdotool. They are network namespaces
// joined by a veth pair, so both listen on 5002 and reach each other only by address.
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "RealWindow.h"
#include "SharedHostsTest.h"
#include "StatusTexts.h"
#include "SystemSupport.h"
#include "TestSupport.h"
#include "WindowControls.h"

namespace fs = std::filesystem;

namespace {

struct SentFile {
    const char* name;
    std::size_t size;
};

const SentFile kFiles[] = {
    {"empty.bin", 0},
    {"one-byte.bin", 1},
    {"one-piece.bin", 32768},
    {"two-pieces.bin", 32769},
    {"hundred-mib.bin", std::size_t{100} << 20},
    {"Привет, мир.txt", 5000},
};

std::string Missing() {
    if (::geteuid() != 0) return "needs root (network namespaces)";
    for (const char* program : {"ip", "ss", "Xvfb", "xdotool"}) {
        if (FindProgram(program).empty()) return std::string(program) + " is missing";
    }
    if (!fs::exists(LANFILE_EXECUTABLE)) return "no lanfile executable at " LANFILE_EXECUTABLE;
    return {};
}

// Closes any message box that opens while it lives, keeping its text: the error dialog of a
// failed send would otherwise hold the click for ever.
class ErrorDialogCatcher {
  public:
    ErrorDialogCatcher() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen_ += box->text().toStdString() + "\n";
                box->accept();
            }
        });
        timer_.start();
    }
    const std::string& Seen() const { return seen_; }

  private:
    QTimer timer_;
    std::string seen_;
};

// Ends the real program when a click has not returned in time: the click's send then fails
// instead of waiting for ever on a peer that stopped reading.
class SendWatchdog {
  public:
    SendWatchdog(pid_t pid, std::chrono::seconds limit)
        : thread_([this, pid, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return finished_; })) {
                  fired_ = true;
                  ::kill(pid, SIGKILL);
              }
          }) {}
    ~SendWatchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool Fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    bool fired_ = false;
    std::thread thread_;  // last: it starts once the rest exists
};

// Everything both hosts need, made once for the suite; members end in reverse order: the
// window, then host A's side of this thread, the real window, the namespaces.
struct Hosts {
    NetnsPair pair;
    TempDir sources;
    TempDir received;  // host A's receive folder
    TempDir homeB;
    std::unique_ptr<RealWindow> real;
    std::unique_ptr<NetnsScope> onA;
    std::unique_ptr<MainWindow> mainWindow;
    std::string error;

    Hosts() {
        if (!pair.Error().empty()) {
            error = pair.Error();
            return;
        }
        for (const SentFile& file : kFiles) {
            WriteFileBytes(sources / file.name,
                           PatternBytes(file.size, static_cast<std::uint32_t>(file.size)));
        }
        real = std::make_unique<RealWindow>(pair.NameB(), LANFILE_EXECUTABLE, homeB.Path());
        if (!real->Error().empty()) {
            error = "host B: " + real->Error();
            return;
        }
        // From here on this thread, and the server threads the window starts, are host A.
        onA = std::make_unique<NetnsScope>(pair.NameA());
        if (!onA->Entered()) {
            error = "cannot enter host A";
            return;
        }
        mainWindow = std::make_unique<MainWindow>();
        ReceiveFolderEdit(*mainWindow).setText(QString::fromStdString(received.Path() + "/"));
        mainWindow->show();
    }
};

class TwoHostsTest : public SharedHostsTest<Hosts, Missing> {
  protected:
    MainWindow& Window() { return *hosts_->mainWindow; }
    RealWindow& Real() { return *hosts_->real; }
    std::string Source(const SentFile& file) { return hosts_->sources / file.name; }
    static std::string Expected(const SentFile& file) {
        return PatternBytes(file.size, static_cast<std::uint32_t>(file.size));
    }

    // Waits until path holds size bytes (a receive puts the file in place whole).
    static bool WaitForFile(const std::string& path, std::size_t size) {
        return ProcessEventsUntil(
            [&] {
                std::error_code error;
                return fs::exists(path, error) && fs::file_size(path, error) == size;
            },
            60000);
    }
    // Names in folder other than the received files: leftovers of a receive.
    static std::string Leftovers(const std::string& folder) {
        std::string names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            bool known = false;
            for (const SentFile& file : kFiles) known = known || name == file.name;
            if (!known) names += name + " ";
        }
        return names;
    }
};

TEST_F(TwoHostsTest, TheWindowOnASendsEachFileToTheRealProgramOnB) {
    for (const SentFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        PeerAddressEdit(Window()).setText(QString::fromUtf8(NetnsPair::kAddressB));
        {
            ErrorDialogCatcher errors;
            ModalScript script({TypeFileName(Source(file))});
            SendWatchdog watchdog(Real().Pid(), std::chrono::seconds(120));
            QTest::mouseClick(&TransferButton(Window()), Qt::LeftButton);
            EXPECT_FALSE(watchdog.Fired()) << "the send did not end; the real program was ended";
            EXPECT_EQ(errors.Seen(), "");
        }
        EXPECT_EQ(StatusLine(Window()).text().toStdString(), kStatusDisconnected);

        const std::string target = Real().ReceiveFolder() + file.name;
        ASSERT_TRUE(WaitForFile(target, file.size)) << target;
        EXPECT_TRUE(ReadFileBytes(target) == Expected(file)) << "the received bytes differ";
    }
    EXPECT_EQ(Leftovers(Real().ReceiveFolder()), "");
    EXPECT_TRUE(Real().Running());
    EXPECT_FALSE(HasSanitizerReport(Real().Diagnostics())) << Real().Diagnostics();
}

TEST_F(TwoHostsTest, TheRealProgramOnBSendsEachFileToTheWindowOnA) {
    const std::string folder = hosts_->received.Path() + "/";
    for (const SentFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        for (QLabel* display :
             {&SizeDisplay(Window()), &TargetPathDisplay(Window()), &StatusLine(Window())})
            display->clear();

        std::string why;
        ASSERT_TRUE(Real().Send(NetnsPair::kAddressA, Source(file), &why)) << why;
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return StatusLine(Window()).text() == kStatusReceived; }, 60000))
            << "status: " << StatusLine(Window()).text().toStdString();
        EXPECT_EQ(SizeDisplay(Window()).text().toStdString(), std::to_string(file.size));
        EXPECT_EQ(TargetPathDisplay(Window()).text().toStdString(), folder + file.name);
        EXPECT_TRUE(ReadFileBytes(folder + file.name) == Expected(file))
            << "the received bytes differ";
        EXPECT_FALSE(Real().TakeErrorDialog()) << "the real program's sender failed";
    }
    EXPECT_EQ(Leftovers(folder), "");
    EXPECT_TRUE(Real().Running());
    EXPECT_FALSE(HasSanitizerReport(Real().Diagnostics())) << Real().Diagnostics();
}

}  // namespace
