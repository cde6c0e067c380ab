// The thread's message queue: the model posts no messages, so it is always empty.
#include "winapi/ui.h"

namespace winapi {

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    (void)msg;
    (void)window;
    (void)filterMin;
    (void)filterMax;
    (void)removeMessage;
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    (void)msg;
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    (void)msg;
    return 0;
}

}  // namespace winapi
