#include <windows.h>

#include <gtest/gtest.h>

#include "MessagePump.h"

namespace {

constexpr UINT kCounted = WM_APP + 7;

struct Seen {
    int counted = 0;
    int cancels = 0;
};

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (seen != nullptr && message == kCounted) ++seen->counted;
    if (seen != nullptr && message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) ++seen->cancels;
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window with one edit field, as the main window is to the pump.
class MessagePumpTest : public testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"MessagePumpTest";
        RegisterClassW(&windowClass);
        window_ = CreateWindowExW(0, L"MessagePumpTest", L"pump", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window_ == nullptr) {
            GTEST_SKIP() << "SKIPPED: no window can be made here (Wine without a display)";
        }
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen_));
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 100, 20,
                                window_, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetPumpedWindow(window_);
    }

    void TearDown() override {
        SetPumpedWindow(nullptr);
        if (window_ != nullptr) DestroyWindow(window_);
        MSG left;
        while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    Seen seen_;
};

}  // namespace

TEST_F(MessagePumpTest, EveryPendingMessageRunsAndAQuitRequestStaysForTheMainLoop) {
    for (int i = 0; i < 3; ++i) PostMessageW(window_, kCounted, 0, 0);
    PostQuitMessage(7);
    ProcessPendingMessages();
    EXPECT_EQ(seen_.counted, 3);
    // The quit request taken inside the pump is queued again, with its code.
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(MessagePumpTest, PostedWakeUpsRunAlsoWhenInputWaits) {
    PostMessageW(window_, kCounted, 0, 0);
    ProcessPendingMessagesExceptInput();
    EXPECT_EQ(seen_.counted, 1);
}

TEST_F(MessagePumpTest, EscapeInAFieldComesAsCancelThroughTheDialogNavigation) {
    MSG escape{edit_, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    DispatchWindowMessage(escape);
    EXPECT_EQ(seen_.cancels, 1);
    // Any other key goes to the field.
    MSG letter{edit_, WM_KEYDOWN, 'A', 0, 0, {}};
    DispatchWindowMessage(letter);
    EXPECT_EQ(seen_.cancels, 1);
}
