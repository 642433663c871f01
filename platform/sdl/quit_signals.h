#pragma once

// SIGINT, SIGTERM and SIGHUP (the terminal that started the program closed)
// end it like the session's quit request: an orderly shutdown, exit code 0.
// A second one ends the process at once, also with exit code 0.
namespace quit_signals {
void Install();
// Whether one came since the last call.
bool Take();
// Readable when one has come, for a wait to poll beside its others.
int Fd();
}
