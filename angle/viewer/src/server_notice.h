// What the line server has to tell the user in the window: why it cannot
// serve its port, or that it listens again after it could not. Written by
// the server thread, read by the UI thread.
#pragma once

#include <mutex>
#include <string>

class ServerNotice {
public:
    void set(std::string text);
    void clear();
    // The text to show; empty when there is nothing to tell.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};
