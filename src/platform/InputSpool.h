#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Exception.h"
#include "Stream.h"

// A spool that could not be made or filled.
class SpoolError : public Exception {
  public:
    using Exception::Exception;
    // No spool file could be made in the folder, or it took no more.
    static SpoolError Into(const std::string& folder, const std::string& systemText) {
        return SpoolError("cannot spool into " + folder + ": " + systemText);
    }
    // The input failed.
    static SpoolError From(const std::string& shownName, const std::string& systemText) {
        return SpoolError("cannot read " + shownName + ": " + systemText);
    }
};

// Reads an input that cannot be sized (standard input, a pipe, a FIFO) to its end into an
// unnamed temporary file in the system's folder for them (TMPDIR, by default /tmp), so that
// the size field can be exact: nothing is sent before the input has ended, and a spool that
// fails sends nothing. The file has no name in any folder, so it goes with the process
// however that ends. An input that brings more than `limit` bytes is read no further and
// spooled for nothing: null then. Fails with SpoolError ("cannot spool into FOLDER: <system
// text>", "cannot read standard input: ...").
std::unique_ptr<FileStream> SpoolStandardInput(std::int64_t limit);
// The same for the FIFO at `path`, which names it in failures; one that cannot be opened
// fails with FileOpenError.
std::unique_ptr<FileStream> SpoolNamedPipe(const std::string& path, std::int64_t limit);
