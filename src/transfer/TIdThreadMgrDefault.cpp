#include "TIdThreadMgrDefault.h"

#include <thread>

void TIdThreadMgrDefault::StartThread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}
