#pragma once

#include <memory>
#include <string>

#include "Exception.h"
#include "Stream.h"

// A spool that could not be made or filled.
class SpoolError : public Exception {
  public:
    using Exception::Exception;
};

// Reads a stream that cannot be sized (standard input, a pipe, a FIFO) to its end into an
// unnamed temporary file in TMPDIR (default /tmp), so that the size field can be exact:
// nothing is sent before the input has ended, and a spool that fails sends nothing. The
// file has no name in any folder, so it goes with the process however that ends.
// `shownName` names the input in failures. Fails with SpoolError ("cannot spool
// into FOLDER: <system text>", "cannot read standard input: ...") or, past the size field's
// limit, StreamTooLarge; reads no further than that limit.
std::unique_ptr<FileStream> SpoolToTemporaryFile(int fd, const std::string& shownName);
