// The end-to-end target: the file receiver on a loopback TCP connection fed by a peer thread
// (FilePeer.h), storing into a receive folder on a memory file system that every input
// reuses (FuzzFolder.h). Checked for each input: a completed receive has stored exactly the
// body under one name, a failed one has left the folder as it was, and nothing lands outside
// it. A crash, sanitizer report, leak, uncaught non-platform exception or broken check is a
// finding. FuzzScript.h says how an input is read; the bare operations bit is the wire
// target's and is ignored here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Exception.h"
#include "FilePeer.h"
#include "FileReceiver.h"
#include "FuzzFolder.h"
#include "FuzzScript.h"
#include "WireModel.h"

namespace {

const std::map<std::string, std::string> kBefore = {{"a", "the existing file, as it was"}};

// What the receive reported, on this thread: no locks needed.
class FuzzObserver : public ReceiveObserver {
  public:
    void OnSizeRead(std::int32_t announced) override { size = announced; }
    void OnStored(const std::string& path, std::int64_t bytes) override {
        storedPath = path;
        storedBytes = bytes;
        stored = true;
    }
    void OnFailed(const ReceiveFailure&) override { failed = true; }

    std::optional<std::int32_t> size;
    bool stored = false;
    std::string storedPath;
    std::int64_t storedBytes = -1;
    bool failed = false;
};

// A completed receive reached a non-negative announced size; with every byte arrived, the
// file holds the body exactly, after a reset or our own close what arrived of it.
void CheckCompleted(const FuzzScript& script, const FuzzObserver& observer,
                    const std::string& folder, const std::map<std::string, std::string>& after) {
    if (!observer.stored || observer.failed) Broken("a completed receive reported another end");
    WireModel model(script.bytes);
    if (!model.NextLine()) Broken("a receive completed without a name line");
    model.TakeLine();
    const auto size = model.NextSize();
    if (!size) Broken("a receive completed without a size field");
    if (observer.size != *size) Broken("the reported size differs from the field");
    model.TakeSize();
    const std::string_view body = model.Rest();

    int changed = 0;
    std::optional<std::string> contents;
    for (const auto& [name, what] : after) {
        const auto old = kBefore.find(name);
        if (old != kBefore.end() && what == "file:" + old->second) continue;
        ++changed;
        if (folder + name == observer.storedPath && what.rfind("file:", 0) == 0) {
            contents = what.substr(5);
        }
    }
    if (changed > 1 || after.size() < kBefore.size())
        Broken("a receive changed more than one file");
    // An unchanged file: the body was the existing file's own bytes.
    if (!contents && changed == 0 && observer.storedPath == folder + "a") {
        contents = kBefore.at("a");
    }
    if (!contents) Broken("a completed receive stored no file where it said");
    if (static_cast<std::int64_t>(contents->size()) != observer.storedBytes) {
        Broken("a completed receive reported another length than it stored");
    }
    if (*size >= 0 && static_cast<std::int64_t>(contents->size()) < *size) {
        Broken("a receive completed short of its announced size");
    }
    if (script.end == FuzzScript::End::Fin) {
        if (*contents != body) Broken("a completed receive did not store the body");
        return;
    }
    if (body.substr(0, contents->size()) != *contents) {
        Broken("a completed receive stored other bytes than arrived");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder& folders = FuzzFolder::Get();
    static const std::string in = folders.Sub("in");
    static const std::string receiveFolder = in + "/";
    static const std::map<std::string, std::string> kBeforeEntries = {
        {"a", "file:" + kBefore.at("a")}};
    static FilePeer& peer = FilePeer::Get();
    [[maybe_unused]] static const bool ready = (FuzzFolder::Reset(in, kBefore), true);

    const FuzzScript script = FuzzScript::Decode(data, size);
    FuzzConnection connection(peer.Connect());
    script.Configure(connection);
    connection.SetReceiveThroughPipe((script.operations & 1) == 0);
    FuzzObserver observer;
    bool completed = false;
    peer.Start(script, connection);
    try {
        ReceiveFile(
            connection, [] { return receiveFolder; }, observer);
        completed = true;
    } catch (const Exception&) {
    }
    peer.Finish();
    connection.CloseConnection();

    if (FuzzFolder::Entries(folders.Root()) !=
        std::map<std::string, std::string>{{"in", "folder"}}) {
        Broken("a receive wrote outside its receive folder");
    }
    const auto after = FuzzFolder::Entries(in);
    if (completed) {
        CheckCompleted(script, observer, receiveFolder, after);
    } else {
        if (!observer.failed || observer.stored) Broken("a failed receive reported another end");
        if (after != kBeforeEntries) Broken("a failed receive changed the receive folder");
    }
    // The next input finds the folder as this one did.
    if (after != kBeforeEntries) FuzzFolder::Reset(in, kBefore);
    return 0;
}
