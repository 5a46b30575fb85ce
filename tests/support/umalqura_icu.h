#pragma once

// ICU's islamic-umalqura calendar, the reference for the program's own Umm al-Qura table. ICU
// holds the calendar's published table for these years and computes any other arithmetically.

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace dormel::testing {

inline constexpr int kIcuFirstYear = 1300;
inline constexpr int kIcuLastYear = 1600;

struct IcuDate {
  int year = 0, month = 0, day = 0;
};

inline std::unique_ptr<icu::Calendar> UmmAlQuraCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(
      icu::TimeZone::getGMT()->clone(), icu::Locale("en@calendar=islamic-umalqura"), status));
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU: %s\n", u_errorName(status));
    return nullptr;
  }
  return cal;
}

// Days from 1970-01-01 to the first day of a Hijri month.
inline int64_t IcuMonthStart(icu::Calendar& cal, int year, int month) {
  UErrorCode status = U_ZERO_ERROR;
  cal.clear();
  cal.set(year, month - 1, 1);
  return static_cast<int64_t>(cal.getTime(status) / 86'400'000.0);
}

inline int IcuMonthLength(icu::Calendar& cal, int year, int month) {
  UErrorCode status = U_ZERO_ERROR;
  cal.clear();
  cal.set(year, month - 1, 1);
  return cal.getActualMaximum(UCAL_DAY_OF_MONTH, status);
}

inline IcuDate IcuDateOf(icu::Calendar& cal, std::chrono::sys_days day) {
  UErrorCode status = U_ZERO_ERROR;
  cal.clear();
  cal.setTime(static_cast<UDate>(day.time_since_epoch().count()) * 86'400'000.0, status);
  return {cal.get(UCAL_EXTENDED_YEAR, status), cal.get(UCAL_MONTH, status) + 1, cal.get(UCAL_DATE, status)};
}

}  // namespace dormel::testing
