#include "scheduler/status.h"

namespace dormel::scheduler {

namespace {

using base::JsonField;

constexpr std::tuple kWindowInfoFields{
    JsonField{"prayer", &WindowInfo::prayer},
    JsonField{"start", &WindowInfo::start},
    JsonField{"azaan", &WindowInfo::azaan},
    JsonField{"end", &WindowInfo::end},
};

constexpr std::tuple kOwedRestoreFields{
    JsonField{"device", &OwedRestore::device},
    JsonField{"volume", &OwedRestore::volume},
    JsonField{"muted", &OwedRestore::muted},
    JsonField{"waiting", &OwedRestore::waiting},
};

constexpr std::tuple kWarningCodeFields{
    JsonField{"code", &WarningCode::code},
    JsonField{"values", &WarningCode::values},
};

constexpr std::tuple kStatusFields{
    JsonField{"now", &Status::now},
    JsonField{"region", &Status::region},
    JsonField{"source", &Status::source},
    JsonField{"sourceNote", &Status::sourceNote},
    JsonField{"sourceNoteCode", &Status::sourceNoteCode},
    JsonField{"sourceNoteValues", &Status::sourceNoteValues},
    JsonField{"today", &Status::today},
    JsonField{"active", &Status::active},
    JsonField{"next", &Status::next},
    JsonField{"snoozedUntil", &Status::snoozedUntil},
    JsonField{"overridden", &Status::overridden},
    JsonField{"warnings", &Status::warnings},
    JsonField{"isFriday", &Status::isFriday},
    JsonField{"windows", &Status::windows},
    JsonField{"hijri", &Status::hijri},
    JsonField{"mutePending", &Status::mutePending},
    JsonField{"owedRestores", &Status::owedRestores},
    JsonField{"warningCodes", &Status::warningCodes},
    JsonField{"unmutedWindow", &Status::unmutedWindow},
    JsonField{"skipping", &Status::skipping},
    JsonField{"heldForCall", &Status::heldForCall},
    JsonField{"place", &Status::place},
    JsonField{"placeUnconfirmed", &Status::placeUnconfirmed},
    JsonField{"zoneDiffers", &Status::zoneDiffers},
    JsonField{"adjustMinutes", &Status::adjustMinutes},
};

constexpr std::tuple kDayPlanFields{
    JsonField{"date", &DayPlan::date},
    JsonField{"source", &DayPlan::source},
    JsonField{"sourceNote", &DayPlan::sourceNote},
    JsonField{"sourceNoteCode", &DayPlan::sourceNoteCode},
    JsonField{"sourceNoteValues", &DayPlan::sourceNoteValues},
    JsonField{"times", &DayPlan::times},
    JsonField{"windows", &DayPlan::windows},
    JsonField{"isFriday", &DayPlan::isFriday},
};

}  // namespace

void WriteJson(base::JsonWriter& w, const WindowInfo& win) { base::WriteFields(w, win, kWindowInfoFields); }
void WriteJson(base::JsonWriter& w, const OwedRestore& o) { base::WriteFields(w, o, kOwedRestoreFields); }
void WriteJson(base::JsonWriter& w, const WarningCode& c) { base::WriteFields(w, c, kWarningCodeFields); }
void WriteJson(base::JsonWriter& w, const Status& s) { base::WriteFields(w, s, kStatusFields); }
void WriteJson(base::JsonWriter& w, const DayPlan& d) { base::WriteFields(w, d, kDayPlanFields); }

}  // namespace dormel::scheduler
