/*
 * Runs one receive in a new temporary folder and compares that folder before and after.
 * RunFileReceiver takes a snapshot, lets ReceiveFile report to an observer, joins the peer's
 * thread and takes a second snapshot. Whether ReceiveFile returned or threw an Exception picks the
 * checks: after a failure both snapshots must be equal, after a completion CheckCompleted reads
 * the script's bytes through WireModel and compares. A check that does not hold ends the process
 * through Broken.
 */
#include "FileReceiverRun.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "Exception.h"
#include "FileReceiver.h"
#include "WireModel.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExistingName = "a";
constexpr std::string_view kExistingBytes = "the existing file, as it was";

// What the receive reported, on this thread: no locks needed.
class FuzzObserver : public ReceiveObserver {
  public:
    void OnSizeRead(std::int32_t announced) override { size = announced; }
    void OnStored(const std::string&, std::int64_t) override { stored = true; }
    void OnFailed(const ReceiveFailure&) override { failed = true; }

    // Empty until a size is reported, so the comparison in CheckCompleted also fails when no
    // report came.
    std::optional<std::int32_t> size;
    bool stored = false;
    bool failed = false;
};

// A fresh folder for one input, holding the receive folder with one existing file; removed
// with everything in it at the end of the input (libFuzzer ends without running atexit).
class RunFolder {
  public:
    RunFolder() {
        std::string pattern = (fs::temp_directory_path() / "lanfile-fuzz-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so root_ can take the name only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot make a temporary folder");
        root_ = pattern;
        fs::create_directory(In());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the first snapshot.
        std::ofstream(In() / kExistingName, std::ios::binary) << kExistingBytes;
    }
    ~RunFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& Root() const { return root_; }
    fs::path In() const { return root_ / "in"; }

  private:
    fs::path root_;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry's name with its contents (files) or its kind (anything else).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The link itself is examined, not its target: a symbolic link counts as "other" even when
        // it points to a regular file.
        const auto status = entry.symlink_status();
        entries[entry.path().filename().string()] =
            fs::is_regular_file(status) ? "file:" + ReadAll(entry.path())
            : fs::is_directory(status)  ? std::string("folder")
                                        : std::string("other");
    }
    return entries;
}

void CheckCompleted(const FuzzScript& script, const FuzzObserver& observer, bool allArrived,
                    const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    if (!observer.stored || observer.failed) Broken("a completed receive reported another end");
    WireModel model(script.bytes);
    if (!model.NextLine()) Broken("a receive completed without a name line");
    model.TakeLine();
    const auto size = model.NextSize();
    if (!size) Broken("a receive completed without a size field");
    if (observer.size != *size) Broken("the reported size differs from the field");
    model.TakeSize();
    // Bytes may have been lost on the way, so the body cannot be compared; the checks above still
    // hold.
    if (!allArrived) return;
    const std::string body = "file:" + std::string(model.Rest());
    int changed = 0;
    bool stored = false;
    for (const auto& [name, contents] : after) {
        const auto old = before.find(name);
        // Counts new names and changed contents. A body equal to the existing file and stored
        // under its name gives 0, a new or overwritten file gives 1, so the check below refuses
        // only more than 1.
        if (old == before.end() || old->second != contents) ++changed;
        stored = stored || contents == body;
    }
    if (changed > 1 || after.size() < before.size()) Broken("a receive changed more than one file");
    if (!stored) Broken("a completed receive did not store the body");
}

}  // namespace

void RunFileReceiver(const FuzzScript& script, TcpConnection& connection, FuzzPeer& peer) {
    const RunFolder folder;
    const fs::path in = folder.In();
    const auto before = Snapshot(in);
    const std::string receiveFolder = in.string() + "/";
    FuzzObserver observer;
    bool completed = false;
    try {
        ReceiveFile(
            connection, [&] { return receiveFolder; }, observer);
        completed = true;
    } catch (const Exception&) {
    }
    // Joins the peer's thread, which may still be closing the connection; after that its
    // AllReadBeforeLocalClose answer no longer changes.
    peer.Finish();

    if (Snapshot(folder.Root()).size() != 1) Broken("a receive wrote outside its receive folder");
    const auto after = Snapshot(in);
    if (!completed) {
        if (!observer.failed || observer.stored) Broken("a failed receive reported another end");
        if (after != before) Broken("a failed receive changed the receive folder");
        return;
    }
    // A reset never counts here, as it discards bytes still unsent. A local close counts only if
    // the peer saw its queues empty first.
    const bool allArrived =
        script.end == FuzzScript::End::Fin ||
        (script.end == FuzzScript::End::LocalClose && peer.AllReadBeforeLocalClose());
    CheckCompleted(script, observer, allArrived, before, after);
}
