#pragma once

#include <string>

// The receive folder field's text at start: the laid-out seven characters "D:\\1\\"
// (every backslash doubled; the file receiver glues names straight onto it) where the
// folder D:\1\ exists; otherwise the user's Downloads folder, or when there is none the
// current folder, with its final backslash. UI thread.
std::wstring DefaultReceiveFolder();
