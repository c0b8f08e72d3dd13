// Receives into a full file system: no partial file is left, an existing target keeps its
// bytes, and the space the receive took is given back.

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Exception.h"
#include "HostileSupport.h"
#include "ReceivingServer.h"
#include "StatusTexts.h"
#include "TcpConnection.h"

namespace {

// A small tmpfs, mounted in a mount namespace of this test's own: nothing outside the test
// sees it, and it goes away with the process even if the test dies. Unmounted at the end.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& where, const std::string& options) : where_(where) {
        if (::geteuid() != 0) {
            why_ = "needs root to mount a tmpfs";
            return;
        }
        // Only this thread moves to the new namespace; the test's work all runs on it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
            return;
        }
        std::filesystem::create_directory(where_);
        if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    unsigned long FreeBlocks() const {
        struct statvfs info {};
        return ::statvfs(where_.c_str(), &info) == 0 ? info.f_bfree : 0;
    }

  private:
    std::string where_;
    std::string why_;
    bool mounted_ = false;
};

class PeerConnection : public TcpConnection {
  public:
    explicit PeerConnection(int fd) { AttachSocket(fd); }
};

struct DiskCase {
    const char* what;
    const char* options;
    const char* existing;  // a file there before, or nullptr
    std::size_t existingSize;
    const char* name;  // what the peer sends
    std::size_t bodySize;
    const char* failure;  // how the receive fails, or nullptr when the file fits
};

// clang-format off
const DiskCase kCases[] = {
    {"a file that fits is stored",             "size=1m",             nullptr,     0,          "fits.bin", 100 * 1024,      nullptr},
    {"a new file larger than the disk",        "size=1m",             nullptr,     0,          "big.bin",  2 * 1024 * 1024, "Stream write error"},
    {"a replacement larger than the disk",     "size=1m",             "keep.bin",  100 * 1024, "keep.bin", 2 * 1024 * 1024, "Stream write error"},
    {"a replacement too large beside the old", "size=1m",             "keep.bin",  600 * 1024, "keep.bin", 600 * 1024,      "Stream write error"},
    {"no file can be made at all",             "size=1m,nr_inodes=2", "other.bin", 10,         "new.bin",  10,              "Cannot create file"},
};
// clang-format on

}  // namespace

TEST(DiskFullTest, FullDiskLeavesNoPartialFileAndTheTargetUnchanged) {
    for (const DiskCase& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const std::string disk = root / "disk";
        SmallFileSystem fs(disk, c.options);
        if (!fs.Mounted()) GTEST_SKIP() << "SKIPPED: " << fs.Why();
        if (c.existing != nullptr) {
            WriteFileBytes(disk + "/" + c.existing, PatternBytes(c.existingSize, 7));
        }
        const std::string before = SnapshotFolder(disk);
        const unsigned long freeBefore = fs.FreeBlocks();

        auto [near, far] = LoopbackPair();
        PeerConnection connection(near);
        const std::string body = PatternBytes(c.bodySize, 3);
        std::thread peer([far = far, &c, &body] {
            // Fails once the receiver has given up and closed: that is expected here.
            RawWrite(far, std::string("C:\\in\\") + c.name + "\r\n" +
                              SizeField(static_cast<std::int32_t>(body.size())) + body);
            ::close(far);
        });
        struct Join {
            PeerConnection& connection;
            std::thread& peer;
            ~Join() {
                connection.CloseConnection();
                peer.join();
            }
        } join{connection, peer};

        RecordingDisplay display(disk + "/");
        const bool fits = c.failure == nullptr;
        bool stored = false;
        try {
            ReceiveAsTheWindow(connection, display);
            stored = true;
        } catch (const Exception& failure) {
            EXPECT_FALSE(fits) << failure.Message();
            if (!fits) {
                EXPECT_EQ(failure.Message().rfind(c.failure, 0), 0u) << failure.Message();
            }
        }
        EXPECT_EQ(stored, fits);
        if (fits) {
            EXPECT_EQ(ReadFileBytes(disk + "/" + c.name), body);
            continue;
        }
        EXPECT_EQ(display.LastStatus(), kStatusReceiveBroken);
        EXPECT_EQ(SnapshotFolder(disk), before) << "the folder is not as it was";
        EXPECT_EQ(fs.FreeBlocks(), freeBefore) << "the failed receive still holds space";
    }
}
