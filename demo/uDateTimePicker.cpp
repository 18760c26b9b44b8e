#include "uDateTimePicker.h"

#include <cmath>
#include <cstdint>

QDate DateTimeEpoch() {
  return QDate(1899, 12, 30);
}

TDateTimePicker::TDateTimePicker(QWidget* AParent) : QDateEdit(AParent) {
  setMinimumDate(QDate(100, 1, 1));
  connect(this, &QDateEdit::dateChanged, this, &TDateTimePicker::DatePicked);
  SetDateTime(0);
}

void TDateTimePicker::SetDateTime(double AValue) {
  const double LFirst = static_cast<double>(DateTimeEpoch().daysTo(minimumDate()));
  const double LLast = static_cast<double>(DateTimeEpoch().daysTo(maximumDate()));
  if (std::isnan(AValue)) AValue = 0;
  // The whole part is the day; a negative value keeps its time of day as the fraction's magnitude.
  if (std::trunc(AValue) < LFirst) AValue = LFirst;
  if (std::trunc(AValue) > LLast) AValue = LLast;
  FDateTime = AValue;
  FSetting = true;
  setDate(DateTimeEpoch().addDays(static_cast<int64_t>(std::trunc(AValue))));
  FSetting = false;
}

void TDateTimePicker::DatePicked(QDate ADate) {
  if (FSetting) return;
  const double LTimeOfDay = std::fabs(FDateTime - std::trunc(FDateTime));
  const double LDay = static_cast<double>(DateTimeEpoch().daysTo(ADate));
  FDateTime = LDay < 0 ? LDay - LTimeOfDay : LDay + LTimeOfDay;
}

bool TDateTimePicker::focusNextPrevChild(bool ANext) {
  // Past the date edit's own stepping through its sections.
  return QWidget::focusNextPrevChild(ANext);
}
