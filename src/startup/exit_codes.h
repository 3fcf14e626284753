#pragma once

namespace lumendesk {

// Every exit the program asks for (close confirmation, tray, quit command).
inline constexpr int EXIT_REQUESTED = 0;
// Start-up failures and a failed setup sequence.
inline constexpr int EXIT_STARTUP_FAILED = 101;

} // namespace lumendesk
