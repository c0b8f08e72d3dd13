/*
 * Checks the JSON lines that the command-line program prints for a send. ParseJsonLines hands them
 * to a python3 child through a file on its standard input and gets back one plain text line per
 * object, which a test can compare as a whole. The test sends one good file and one missing path
 * in a single run, then checks the bytes on the wire, the exit status, standard error and last the
 * JSON.
 */
#include "CliJsonTest.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "CliPath.h"
#include "TestSupport.h"

std::string ParseJsonLines(const std::string& lines, const std::vector<std::string>& keys,
                           bool& skipped) {
    const std::string python = FindProgram("python3");
    // Without python3 the result is empty, just as for empty input, so a caller must look at
    // `skipped` before it compares anything.
    skipped = python.empty();
    if (skipped) return {};
    TempDir dir;
    WriteFileBytes(dir / "lines", lines);
    // Strict: every line one object; "key:" asks for the value's type instead.
    const char* script =
        "import json, sys\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    o = json.loads(line)\n"
        "    assert isinstance(o, dict), line\n"
        "    out = []\n"
        "    for k in sys.argv[1:]:\n"
        "        if k.endswith(':'):\n"
        "            out.append(k + type(o[k[:-1]]).__name__)\n"
        "        else:\n"
        "            out.append(k + '=' + json.dumps(o[k], ensure_ascii=False))\n"
        "    print(' '.join(out))\n";
    // With -c, python's sys.argv[0] is "-c" itself, so the keys appended below start at
    // sys.argv[1], where the script begins to read.
    std::vector<std::string> args = {python, "-c", script};
    args.insert(args.end(), keys.begin(), keys.end());
    ChildProcess::Options options;
    options.stdinPath = dir / "lines";
    ChildProcess parser(args, options);
    EXPECT_EQ(parser.Wait(), 0) << parser.Err() << lines;
    return parser.Out();
}

namespace {

TEST(SendJsonTest, OneObjectPerFileWithPathNameBytesSecondsOkConfirmedAndError) {
    TempDir dir;
    // A quote and a backslash need escaping in JSON, and the four bytes after the space are two
    // Cyrillic letters in UTF-8, which go out as the single bytes A8 and E6.
    const std::string odd = dir / "quote\"back\\slash \xD0\x81\xD0\xB6.txt";
    WriteFileBytes(odd, "12345");
    CapturingPeer peer;
    ChildProcess cli({CliPath(), "send", "127.0.0.1", "--port", std::to_string(peer.Port()),
                      "--json", "-q", odd, dir / "missing"});
    // The name line in Windows-1251.
    EXPECT_EQ(peer.Bytes(), TransferBytes("quote\"back\\slash \xA8\xE6.txt", "12345"));
    // One failed file makes the whole run exit with 1, although the other was sent and confirmed.
    EXPECT_EQ(cli.Wait(), 1);
    // -q: only the failure on standard error.
    EXPECT_EQ(cli.Err(),
              "failed " + dir / "missing" + ": Cannot open file " + dir / "missing" + "\n");

    // Parsing comes last, so the checks above still run where python3 is missing.
    bool skipped = false;
    const std::string parsed = ParseJsonLines(
        cli.Out(), {"path", "name", "bytes", "ok", "confirmed", "error", "seconds:", "bytes:"},
        skipped);
    if (skipped) GTEST_SKIP() << "SKIPPED: python3 is not installed";
    // json.dumps escapes the quote and the backslash again, while ensure_ascii=False leaves the
    // Cyrillic letters as UTF-8. The time taken varies, so only the type of `seconds` is compared.
    const std::string shownOdd = "quote\\\"back\\\\slash \xD0\x81\xD0\xB6.txt";
    EXPECT_EQ(parsed, "path=\"" + dir.Path() + "/" + shownOdd + "\" name=\"" + shownOdd +
                          "\" bytes=5 ok=true confirmed=true error=null seconds:float bytes:int\n"
                          "path=\"" +
                          dir / "missing" +
                          "\" name=\"missing\" bytes=0 ok=false confirmed=false "
                          "error=\"Cannot open file " +
                          dir / "missing" + "\" seconds:float bytes:int\n");
}

}  // namespace
