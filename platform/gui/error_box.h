#pragma once

#include <string>

// The error box is the one way failures reach the user: the application
// title as its caption, this text, a stop icon and one OK button. The
// backend shows it (SdlErrorBox on screen; a recorder in tests).

// The message, with a full stop added when it ends in a character above '.'.
std::string ErrorBoxText(const std::string& message);
