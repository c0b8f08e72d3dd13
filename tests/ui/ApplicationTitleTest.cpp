/*
 * Checks the title derived from a program's path, one table row at a time: the text after the last
 * slash is cut at its first dot, and the letters after the first one are lower-cased.
 */
#include "ApplicationTitle.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* path;
    const char* title;
};

// The first letter keeps its case. A name that starts with a dot has nothing before the cut, so
// its title is empty.
const TitleCase kTitles[] = {
    {"/usr/bin/lanfile", "lanfile"},
    {"/opt/LANFILE", "Lanfile"},
    {"/opt/LanFile.exe", "Lanfile"},
    {"/opt/LANFILE.EXE", "Lanfile"},
    {"/opt/my.tool.v2.bin", "my"},
    {"/opt/A.B.C", "A"},
    {"/opt/ПЕРЕДАЧА.bin", "Передача"},
    {"/opt/пЕРЕДАЧА", "передача"},
    {"/opt/x", "x"},
    {"/opt/.hidden", ""},
    {"/opt/Lan File 2", "Lan file 2"},
    {"relative/Dir.d/Prog", "Prog"},
};

TEST(ApplicationTitleTest, TheFileNameCutBeforeItsFirstDotAndLowerCasedAfterItsFirstLetter) {
    for (const TitleCase& row : kTitles) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(ApplicationTitleFromPath(QString::fromUtf8(row.path)).toStdString(), row.title);
    }
}

}  // namespace
