#pragma once

// The stable codes of the warnings that the scheduler adds to the status. The dashboard words
// each one in every language it speaks (web/js/texts.js, `warnings`); the English texts stay as
// the status has always carried them.

#include <string_view>

namespace dormel::scheduler {

// No prayer times for today; no values.
inline constexpr std::string_view kNoTimingsCode = "noTimings";
// Today runs on calculated times; no values.
inline constexpr std::string_view kCalculatedCode = "calculated";
// Today runs on calculated times because this month's official table lacks today; values: the
// day and month (1-12).
inline constexpr std::string_view kTodayMissingCode = "todayMissing";
// No official table covers tomorrow, at the month's end; values: tomorrow's day and month (1-12).
inline constexpr std::string_view kNextMonthMissingCode = "nextMonthMissing";
// The settings name a place that is no longer known (a later catalogue lacks it, or a place
// entered by hand is no longer valid), so its region's times stand in; values: the place as the
// settings name it, and the name of the place in force.
inline constexpr std::string_view kPlaceLostCode = "placeLost";

}  // namespace dormel::scheduler
