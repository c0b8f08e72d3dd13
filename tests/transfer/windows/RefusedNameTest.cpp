// Names that Windows refuses, or reads as a device or another name, are refused as names
// that cannot be created, and nothing lands in the folder. (Linux takes them as they are.)
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Exception.h"
#include "ReceiveTarget.h"

namespace {

namespace fs = std::filesystem;

TEST(RefusedNameTest, NamesThatWindowsReadsOtherwiseCannotBeCreated) {
    const fs::path folder = fs::temp_directory_path() / "lanfile-refused-names";
    fs::create_directories(folder);
    const std::u8string text = folder.u8string();
    const std::string prefix = std::string(text.begin(), text.end()) + "\\";
    // clang-format off
    const char* const names[] = {
        "CON", "nul.txt", "Aux.tar.gz", "COM1", "lpt9.log", "CONIN$", "conout$.txt",
        "dot.", "space ", "q?9", "a<b", "pipe|d", "star*", "quote\"d",
    };
    // clang-format on
    for (const char* name : names) {
        SCOPED_TRACE(name);
        try {
            ReceiveTarget target(prefix + name, name, false, ExistingFile::kReplace);
            ADD_FAILURE() << "a target was made";
        } catch (const FileCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file " + prefix + name);
        }
    }
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
}

}  // namespace
