// Query functions over dates and times: formats and ages, time differences,
// date arithmetic and integer dates.
#ifndef ORVA_DATASERVICE_QUERYFUNCS_QUERY_DATE_FUNCS_H_
#define ORVA_DATASERVICE_QUERYFUNCS_QUERY_DATE_FUNCS_H_

#include <string>

#include "dataservice/queryfuncs/uQueryFunc.h"
#include "platform/vocabulary/datetime.h"

namespace orva::dataservice::queryfuncs {

// FORMATDATE(in, out, format): the date as text in a format, or an age
// (AGEYEARS, AGEMONTHS, AGEDAYS, AGEYM); NDDD... sorts weekday names
// Monday first.
class TDateFormatFunc final : public TQueryFunc {
 public:
  explicit TDateFormatFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  std::string format_;
};

// SUBTRACTTIME(first, out, second[, date]): minutes from the second time to
// the first, each read from a "hh?mm" text.
class TTimeStringSubtractFunc final : public TQueryFunc {
 public:
  explicit TTimeStringSubtractFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  std::string second_field_;
  std::string date_field_;  // empty: none
};

// STRDATETOMONTHSAGE / INTDATETOMONTHSAGE(in, out, base, unit): whole months
// or years between an integer date yyyymmdd and the base date.
class TAgeFromIntDateFunc final : public TQueryFunc {
 public:
  explicit TAgeFromIntDateFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  TDateTime base_ = 0;
  bool months_ = false;
};

// CALCDATE(in, out, expression): the date moved by [op]number[D|M|Y].
class TDateCalcFunc final : public TQueryFunc {
 public:
  explicit TDateCalcFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  int number_ = 0;
  char unit_ = 'D';  // upper case
};

// DATETOMONTHSAGE(in, out, base text, unit): whole months or years between a
// date and the base date.
class TAgeFromDateFunc final : public TQueryFunc {
 public:
  explicit TAgeFromDateFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;

 private:
  TDateTime base_ = 0;
  bool months_ = false;
};

// INTDATETODATE(in, out): an integer date yyyymmdd (or yyyy, or a separated
// yyyy?m?d of eight characters) as a date.
class TIntDateToDateFunc final : public TQueryFunc {
 public:
  explicit TIntDateToDateFunc(const QueryFuncArgs& args);
  void Calculate(data::Dataset& dataset, Variant& value) override;
};

}  // namespace orva::dataservice::queryfuncs

#endif  // ORVA_DATASERVICE_QUERYFUNCS_QUERY_DATE_FUNCS_H_
