#include "scheduler/status.h"

namespace dormel::scheduler {

namespace {

using base::JsonField;

constexpr std::tuple kWindowInfoFields{
    JsonField{"prayer", &WindowInfo::Prayer},
    JsonField{"start", &WindowInfo::Start},
    JsonField{"azaan", &WindowInfo::Azaan},
    JsonField{"end", &WindowInfo::End},
};

constexpr std::tuple kOwedRestoreFields{
    JsonField{"device", &OwedRestore::Device},
    JsonField{"volume", &OwedRestore::Volume},
    JsonField{"muted", &OwedRestore::Muted},
    JsonField{"waiting", &OwedRestore::Waiting},
};

constexpr std::tuple kWarningCodeFields{
    JsonField{"code", &WarningCode::Code},
    JsonField{"values", &WarningCode::Values},
};

constexpr std::tuple kStatusFields{
    JsonField{"now", &Status::Now},
    JsonField{"region", &Status::Region},
    JsonField{"source", &Status::Source},
    JsonField{"sourceNote", &Status::SourceNote},
    JsonField{"today", &Status::Today},
    JsonField{"active", &Status::Active},
    JsonField{"next", &Status::Next},
    JsonField{"snoozedUntil", &Status::SnoozedUntil},
    JsonField{"overridden", &Status::Overridden},
    JsonField{"warnings", &Status::Warnings},
    JsonField{"isFriday", &Status::IsFriday},
    JsonField{"windows", &Status::Windows},
    JsonField{"hijri", &Status::Hijri},
    JsonField{"mutePending", &Status::MutePending},
    JsonField{"owedRestores", &Status::OwedRestores},
    JsonField{"warningCodes", &Status::WarningCodes},
};

constexpr std::tuple kDayPlanFields{
    JsonField{"date", &DayPlan::Date},
    JsonField{"source", &DayPlan::Source},
    JsonField{"sourceNote", &DayPlan::SourceNote},
    JsonField{"times", &DayPlan::Times},
    JsonField{"windows", &DayPlan::Windows},
    JsonField{"isFriday", &DayPlan::IsFriday},
};

}  // namespace

void WriteJson(base::JsonWriter& w, const WindowInfo& win) { base::WriteFields(w, win, kWindowInfoFields); }
void WriteJson(base::JsonWriter& w, const OwedRestore& o) { base::WriteFields(w, o, kOwedRestoreFields); }
void WriteJson(base::JsonWriter& w, const WarningCode& c) { base::WriteFields(w, c, kWarningCodeFields); }
void WriteJson(base::JsonWriter& w, const Status& s) { base::WriteFields(w, s, kStatusFields); }
void WriteJson(base::JsonWriter& w, const DayPlan& d) { base::WriteFields(w, d, kDayPlanFields); }

}  // namespace dormel::scheduler
