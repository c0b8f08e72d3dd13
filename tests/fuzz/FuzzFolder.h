#pragma once

#include <map>
#include <string>

// A folder on a memory file system (/dev/shm, or TMPDIR where there is none), made once per
// process and reused by every input, and removed when the process exits. Folders that
// earlier processes left behind (a crash, a kill) are removed at start. Not for more than
// one thread.
class FuzzFolder {
  public:
    // The process's folder; made on the first call.
    static FuzzFolder& Get();

    const std::string& Root() const { return root_; }
    // A folder of that name under the root, made on the first call.
    std::string Sub(const std::string& name);

    // Every entry's name with "file:" and its contents (regular files) or its kind.
    static std::map<std::string, std::string> Entries(const std::string& folder);
    // Leaves exactly these files in the folder, with these contents, and nothing else.
    static void Reset(const std::string& folder, const std::map<std::string, std::string>& files);

  private:
    FuzzFolder();
    std::string root_;
};
