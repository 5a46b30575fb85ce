#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dormel::ingest {

// How a cell's number format shows its number.
enum class NumberShape {
  Plain,     // the number itself
  Date,      // a calendar date
  Time,      // a time of day
  DateTime,  // a date and a time of day
  Elapsed,   // a span in hours and minutes ([h]:mm)
};

// The shape of one of the number formats built into every workbook.
NumberShape BuiltInShape(int64_t id);

// The shape of a format code such as "dd/mm/yyyy" or "h:mm AM/PM"; only the first section (the
// one for positive numbers) counts.
NumberShape CodeShape(std::string_view code);

// The text for the number `v` in `shape`, in forms that read the same in every locale: a date as
// YYYY-MM-DD, a time of day as HH:MM on the 24-hour clock (seconds dropped), a date and time as
// "YYYY-MM-DD HH:MM", a span as H:MM with the hours in full; anything else as the shortest
// decimal that reads back as `v`. Serial day numbers count from 1900 (with its phantom 29
// February) or, for `date1904`, from 1904.
std::string ShowNumber(double v, NumberShape shape, bool date1904);

}  // namespace dormel::ingest
