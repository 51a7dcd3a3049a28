/*
 * A mutex guards the text, so the server thread can set or clear it while the UI thread reads a
 * copy.
 */
#include "server_notice.h"

#include <utility>

void ServerNotice::set(std::string text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
}

void ServerNotice::clear() { set(std::string()); }

std::string ServerNotice::text() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}
