#pragma once
// Platform questions of the presence status.

namespace tarvex {

// Whether another application is using the microphone right now. Only Windows can
// tell (through its registry); everywhere else the answer is false at once.
bool windows_external_microphone_in_use();

}  // namespace tarvex
