#pragma once

// The stable codes of the warnings that the store adds to the status. The dashboard words each
// one in every language it speaks (web/js/texts.js, `warnings`); the English texts stay as the
// status has always carried them.

#include <string_view>

namespace dormel::store {

// An unreadable data file still in its place; no values.
inline constexpr std::string_view kSettingsUnreadableCode = "settingsUnreadable";
inline constexpr std::string_view kStateUnreadableCode = "stateUnreadable";
inline constexpr std::string_view kMonthsUnreadableCode = "monthsUnreadable";
// A data file set aside; values: the name it is kept under.
inline constexpr std::string_view kSettingsSetAsideCode = "settingsSetAside";
inline constexpr std::string_view kStateSetAsideCode = "stateSetAside";
inline constexpr std::string_view kMonthsSetAsideCode = "monthsSetAside";
// The event log cannot be written; values: the reason, as the system gave it.
inline constexpr std::string_view kLogUnwritableCode = "logUnwritable";

}  // namespace dormel::store
