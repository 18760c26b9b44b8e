// A date picker that shows the date only but holds a whole date-time in the form the store keeps:
// days since 30 December 1899, the time of day as the fraction (0.5 is noon). Picking another
// date keeps the time of day.
#pragma once

#include <QDateEdit>

class TDateTimePicker : public QDateEdit {
  Q_OBJECT
  // For the design description, which sets the initial date-time.
  Q_PROPERTY(double dateTimeValue READ DateTime WRITE setDateTimeValue)

public:
  explicit TDateTimePicker(QWidget* AParent = nullptr);

  double DateTime() const noexcept { return FDateTime; }
  // A value outside the dates the picker can show is brought to the nearest one it can.
  void SetDateTime(double AValue);
  void setDateTimeValue(double AValue) { SetDateTime(AValue); }

protected:
  // Tab and Shift+Tab leave the picker, which is one stop of its window's tab order; Left and
  // Right move between its day, month and year.
  bool focusNextPrevChild(bool ANext) override;

private:
  void DatePicked(QDate ADate);

  double FDateTime = 0;
  bool FSetting = false;
};

// The day that a date-time's whole part counts from.
QDate DateTimeEpoch();
