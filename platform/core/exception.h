#pragma once

#include <stdexcept>
#include <string>

// The one failure type of the program: every error it reports is an Exception
// (or derived) whose message goes to the error box unchanged.
class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : m_message(std::move(message))
    {
    }

    const std::string& Message() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Silent exception: the application drops it without a box.
class EAbort : public Exception {
public:
    EAbort()
        : Exception("Operation aborted")
    {
    }
};
