/*
 * Query functions that build a column from text or numbers. Constructors read and check the
 * definition's parameters and keep the parsed settings in fields; Calculate then uses only those
 * settings and the current row, mostly after setting the result to Null and under WithReason, so
 * failures carry the function's own prefix. GETSUBFIELD and GETSUBSTRING can also set their input
 * column to Null after reading it when their clear flag is set.
 */
#include "dataservice/queryfuncs/query_text_funcs.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "data/dataset.h"
#include "data/field.h"
#include "dataservice/queryfuncs/query_func_util.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/numconv.h"

namespace orva::dataservice::queryfuncs {
namespace {

// The clear flag: a parameter whose trimmed, upper-cased text starts with Y.
bool ClearFlag(const std::string& trimmed) {
  // Y and Yes set the flag; N and no do not.
  return common::YNToBool(platform::AsciiUpper(trimmed));
}

}  // namespace

TAddStringsFunc::TAddStringsFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  // Four parameters are needed and the fourth must be non-blank, though it is only checked as a
  // whole number.
  if (ParamCount() < 4 || TrimmedParam(4).empty()) {
    DefinitionError(" No format type string format specified");
  }
  // The column length: must be a whole number, not used further.
  platform::StrToInt(TrimmedParam(4));
  // Only the first letter counts; any other letter, such as X, leaves the text's case as it is.
  const std::string mode = platform::AsciiUpper(TrimmedParam(3));
  if (!mode.empty() && (mode[0] == 'U' || mode[0] == 'L' || mode[0] == 'M')) case_ = mode[0];
  DefaultOutField("AddString");
}

void TAddStringsFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason("Error adding strings", [&] {
    std::string text = FindFieldNoCase(InField(), dataset).AsString();  // Null adds nothing
    // Pieces start at parameter 5; blank ones, such as the gap in '-', Forename, , Title, are
    // skipped.
    for (size_t i = 5; i <= ParamCount(); ++i) {
      const std::string piece = TrimmedParam(i);
      if (piece.empty()) continue;
      if (piece[0] == '\'') {
        // The first and last characters are dropped, so ' ' adds one space and a lone quote adds
        // nothing.
        if (piece.size() >= 2) text += piece.substr(1, piece.size() - 2);
      } else {
        // Column pieces are trimmed, unlike the input text, which keeps its spaces: ' ab '
        // upper-cased gives ' AB '.
        text += common::Trim(FindFieldNoCase(piece, dataset).AsString());
      }
    }
    switch (case_) {
      case 'U':
        text = platform::AnsiUpper(text);
        break;
      case 'L':
        text = platform::AnsiLower(text);
        break;
      case 'M':
        text = common::ProperCaseName(text);
        break;
      default:
        break;
    }
    value = Variant(text);
  });
}

// The exemption lets RANDOMINT() have no parameters; parameter 1, when present, names the output
// column and is not an input.
TRandomIntFunc::TRandomIntFunc(const QueryFuncArgs& args) : TQueryFunc(args, ParamRule::kExempt) {
  const std::string out = TrimmedParam(1);
  SetOutField(out.empty() ? "RANDOMINT" : out);
  DefaultOutField("RANDOMINT");
  if (ParamCount() >= 2) {
    try {
      range_ = platform::StrToInt(TrimmedParam(2));
    } catch (const std::exception& e) {
      throw EQueryFuncError(std::string("Error Creating Random Integer Function\r\n") + e.what());
    }
  }
  // A range below 1 would give the distribution an upper bound below its lower one.
  if (range_ < 1) {
    throw EQueryFuncError("Error Creating Random Integer Function\r\nThe range must be 1 or more");
  }
  // Seeded from the clock, so each function instance draws its own sequence.
  rng_.seed(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

void TRandomIntFunc::Calculate(data::Dataset&, Variant& value) {
  // With range 6 the draw is one of 0 to 5; no input column is read.
  std::uniform_int_distribution<int32_t> draw(0, range_ - 1);
  value = Variant(draw(rng_));
}

TGetSubFieldFunc::TGetSubFieldFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  // Six parameters are required whatever the type, though the length is checked only for STRING.
  if (ParamCount() < 6) DefinitionError(" requires six parameters");
  if (!common::IsNumericStr(TrimmedParam(3)))
    DefinitionError(" requires a numeric third parameter");
  number_ = platform::StrToInt(TrimmedParam(3));
  // Quotes are removed, so '|' becomes |.
  delimiter_ = RemoveChars(TrimmedParam(4), "'");
  const std::string kind = platform::AsciiUpper(TrimmedParam(5));
  if (kind == "STRING") {
    kind_ = Kind::kString;
  } else if (kind == "INTEGER") {
    kind_ = Kind::kInteger;
  } else if (kind == "FLOAT") {
    kind_ = Kind::kFloat;
  } else if (kind == "DATETIME") {
    kind_ = Kind::kDateTime;
  } else if (kind == "DATE") {
    kind_ = Kind::kDate;
  } else {
    DefinitionError(". third parameter should be STRING, INTEGER, FLOAT, DATETIME or DATE ");
  }
  // Parameter 6 is the column length of a STRING sub-field.
  if (kind_ == Kind::kString && !common::IsNumericStr(TrimmedParam(6))) {
    DefinitionError(" requires a numeric fourth parameter");
  }
  clear_ = ParamCount() >= 7 && ClearFlag(TrimmedParam(7));
}

void TGetSubFieldFunc::Calculate(data::Dataset& dataset, Variant& value) {
  // Computes only into an empty column; one that an earlier function of the
  // list filled keeps its value.
  const data::Field& out = FindFieldNoCase(OutField(), dataset);
  if (!out.AsString().empty()) {
    value = out.Value();
    return;
  }
  value = Variant::Null();
  WithReason("Error performing Get Sub Field Function", [&] {
    data::Field& in = FindFieldNoCase(InField(), dataset);
    // A number below 1 passes the definition check but fails here, reporting number - 1; 0 gives
    // (-1).
    if (number_ < 1) {
      throw EQueryFuncError("List index out of bounds (" + std::to_string(number_ - 1) + ")");
    }
    std::vector<std::string> pieces;
    common::SplitStr(in.AsString(), delimiter_, pieces);
    // Too few pieces leave Null: per the tests, A||C| has C as piece 3, while A|| has no piece 3.
    if (pieces.size() >= static_cast<size_t>(number_)) {
      const std::string& piece = pieces[number_ - 1];
      switch (kind_) {
        case Kind::kString:
          value = Variant(piece);
          break;
        case Kind::kInteger:
          // Text that is not a number gives Null rather than an error, as A|x shows.
          value = common::StrToIntVar(piece);
          break;
        case Kind::kFloat:
          value = Variant(platform::StrToFloat(piece));
          break;
        case Kind::kDate:
          value = Variant::Date(StrToDate(piece));
          break;
        case Kind::kDateTime:
          value = common::StrToDateTimeVar(piece);
          break;
      }
    }
    // Clearing happens after the read, even when no piece was found; later functions reading this
    // column in the same row see Null.
    if (clear_) in.SetValue(Variant::Null());
  });
}

TGetSubStringFunc::TGetSubStringFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 4) DefinitionError(" requires four parameters");
  if (!common::IsNumericStr(TrimmedParam(3)))
    DefinitionError(" requires a numeric third parameter");
  if (!common::IsNumericStr(TrimmedParam(4)))
    DefinitionError(" requires a numeric fourth parameter");
  start_ = platform::StrToInt(TrimmedParam(3));
  length_ = platform::StrToInt(TrimmedParam(4));
  suffix_ = RemoveChars(TrimmedParam(5), "'");
  clear_ = ParamCount() >= 6 && ClearFlag(TrimmedParam(6));
}

void TGetSubStringFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason("Error performing GetSubString Function", [&] {
    data::Field& in = FindFieldNoCase(InField(), dataset);
    const std::string text = in.AsString();
    // A start past the end gives Null: AB from 3 is Null, while ABC from 3 for 2 clips to C and,
    // with suffix *, gives C*.
    if (static_cast<int64_t>(text.size()) >= start_) {
      // A start below 1 reads from the first character.
      const size_t from = start_ < 1 ? 0 : static_cast<size_t>(start_ - 1);
      // A negative length takes nothing, leaving only the suffix.
      const size_t count = length_ < 0 ? 0 : static_cast<size_t>(length_);
      value = Variant(text.substr(from, count) + suffix_);
    }
    if (clear_) in.SetValue(Variant::Null());
  });
}

TGetExponentFunc::TGetExponentFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 3) DefinitionError(" requires three parameters");
  const std::string exponent = TrimmedParam(3);
  if (!common::IsNumericStr(exponent)) DefinitionError(" requires a numeric third parameter");
  exponent_ = platform::StrToFloat(exponent);
}

void TGetExponentFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason("Error performing GetExponent Function", [&] {
    const double x = FindFieldNoCase(InField(), dataset).AsFloat();  // Null counts as 0
    const double result = std::pow(x, exponent_);
    // A result that is not finite, such as a negative base to the power 0.5 or an overflow, fails
    // the row.
    if (!std::isfinite(result)) throw EQueryFuncError("Invalid floating point operation");
    value = Variant(result);
  });
}

}  // namespace orva::dataservice::queryfuncs
