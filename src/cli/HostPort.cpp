/*
 * Splits off the port by the bracketed or the plain form, then checks the port text of both in one
 * place. The outputs start as the whole text and port 0, so a text without a port can return
 * early.
 */
#include "HostPort.h"

#include "Ipv4.h"

namespace {

bool ParsePort(const std::string& text, int* port) {
    // Five digits reach at most 99999, so value cannot overflow before the range check.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string* host, int* port, std::string* why) {
    *host = text;
    *port = 0;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || !ParseIpv4(text.substr(1, close - 1))) {
            *why = "HOST: " + text + ": only an IPv4 address can stand in brackets";
            return false;
        }
        *host = text.substr(1, close - 1);
        if (close + 1 == text.size()) return true;
        if (text[close + 1] != ':') {
            *why = "HOST: " + text + ": a port follows the brackets after a colon";
            return false;
        }
        portText = text.substr(close + 2);
    } else {
        const auto colon = text.find(':');
        // Several colons are no port of ours: the name is looked up as it stands.
        if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
            return true;
        }
        *host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host->empty()) {
            *why = "HOST: " + text + ": the host is missing before the port";
            return false;
        }
    }
    // By now *host holds the part before the port, even when this fails; *port stays 0 then.
    if (!ParsePort(portText, port)) {
        *why = "HOST: " + text + ": the port must be a number from 1 to 65535";
        return false;
    }
    return true;
}
