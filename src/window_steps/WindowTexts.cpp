#include "WindowTexts.h"

#include "Exception.h"

std::string VersionMessage(const std::string& serverVersion, const std::string& clientVersion) {
    return "Версия сервера: " + serverVersion + "\nВерсия клиента: " + clientVersion;
}

std::string ErrorDialogText(const std::string& message, const std::string& note) {
    std::string text = message;
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    if (!note.empty()) text += "\n\n" + note;
    return text;
}

std::string FailureDialogMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& error) {
        return error.Message();
    } catch (...) {
        // Anything that is not one of our failures is shown without text.
    }
    return {};
}
