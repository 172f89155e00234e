#pragma once

namespace tambrix {

// What the handler of console control events does with one, reachable without a console:
// waits until nothing holds the ending signals, then keeps that hold for good, puts the
// console back while a screen is up, and answers false (not handled) so that the system's
// own handler ends the program with the event's status.
bool end_on_console_event(unsigned long event);

}  // namespace tambrix
