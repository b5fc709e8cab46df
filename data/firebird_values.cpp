// Firebird value transfer: output variables read as the values their
// fields hold, parameters written into input variables, blobs in segments.
#include "data/firebird_values.h"

#include <cmath>
#include <cstring>

#include "data/data_error.h"
#include "data/type_map.h"
#include "data/value_text.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

constexpr int kMjdOfZeroDate = 15018;  // ISC_DATE of 1899-12-30
constexpr unsigned short kSegment = 32768;

// Reads the first error code of the status vector; StatusError uses it to mark the error as a lost
// link, so the codes listed here are the only ones treated as a broken connection.
bool IsLinkLost(const ISC_STATUS* st) {
  switch (st[1]) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_shutdown:
    case isc_att_shutdown:
      return true;
    default:
      return false;
  }
}

// Opens the blob by id within tr and appends each segment until the client stops returning data.
// text picks a string Variant (used for ftMemo) over a byte array.
Variant ReadBlob(FirebirdAttachment& c, isc_tr_handle* tr, ISC_QUAD id, bool text) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  if (isc_open_blob2(st, c.db(), tr, &blob, &id, 0, nullptr)) c.Raise(st);
  std::string bytes;
  char buf[kSegment];
  for (;;) {
    unsigned short got = 0;
    ISC_STATUS rc = isc_get_segment(st, &blob, &got, sizeof buf, buf);
    // isc_segment means the blob's segment was longer than buf and got bytes are one piece of it,
    // so it is appended like a whole segment; any other nonzero code ends the loop.
    if (rc != 0 && rc != isc_segment) break;
    bytes.append(buf, got);
  }
  // Reaching the end of the blob is normal; any other code left in st is an error, raised only
  // after the close so the handle is not left open.
  const bool failed = st[1] != 0 && st[1] != isc_segstr_eof && st[1] != isc_segment;
  ISC_STATUS_ARRAY st2;
  // The close writes to st2 so that st still holds the read error to raise.
  isc_close_blob(st2, &blob);
  if (failed) c.Raise(st);
  if (text) return Variant(std::move(bytes));
  return Variant::ByteArray(std::move(bytes));
}

// Writes bytes in pieces of at most kSegment: 70000 bytes go as 32768, 32768 and 4464. An empty
// string writes no segment and still yields the id of an empty blob.
ISC_QUAD WriteBlob(FirebirdAttachment& c, isc_tr_handle* tr, const std::string& bytes) {
  ISC_STATUS_ARRAY st;
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  if (isc_create_blob2(st, c.db(), tr, &blob, &id, 0, nullptr)) c.Raise(st);
  for (size_t pos = 0; pos < bytes.size(); pos += kSegment) {
    const size_t n = std::min<size_t>(kSegment, bytes.size() - pos);
    if (isc_put_segment(st, &blob, static_cast<unsigned short>(n), bytes.data() + pos)) {
      ISC_STATUS_ARRAY st2;
      // The blob is cancelled under st2 so st still holds the failed put's error for Raise.
      isc_cancel_blob(st2, &blob);
      c.Raise(st);
    }
  }
  if (isc_close_blob(st, &blob)) c.Raise(st);
  return id;
}

// 10 to the power n by repeated multiplication: Pow10(3) is 1000, and n of zero or less gives 1.
int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

EDatabaseError StatusError(const ISC_STATUS* status) {
  std::string message;
  const ISC_STATUS* p = status;
  char buf[1024];
  // fb_interpret moves p forward through the status vector, one message per call; messages are
  // joined by newlines.
  while (fb_interpret(buf, sizeof buf, &p) > 0) {
    if (!message.empty()) message += "\n";
    message += buf;
  }
  if (message.empty()) message = "The database request failed";
  return EDatabaseError(message, {}, IsLinkLost(status));
}

// The value of an output variable, as a field of type t holds it.
Variant ReadVar(FirebirdAttachment& c, isc_tr_handle* tr, XSQLVAR& v, TFieldType t) {
  // An odd sqltype marks a nullable variable; a negative indicator then means NULL.
  if ((v.sqltype & 1) && *v.sqlind < 0) return Variant::Null();
  const char* d = v.sqldata;
  // sqlscale counts decimal places as a negative number, so NUMERIC(9,2) gives scale 2.
  const int scale = -v.sqlscale;
  switch (v.sqltype & ~1) {
    case SQL_TEXT:
      return Variant(std::string(d, v.sqllen));
    case SQL_VARYING: {
      short len;
      // VARYING data is a 2-byte length followed by that many bytes.
      std::memcpy(&len, d, 2);
      return Variant(std::string(d + 2, len));
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      int64_t n = 0;
      if ((v.sqltype & ~1) == SQL_SHORT) {
        int16_t x;
        std::memcpy(&x, d, 2);
        n = x;
      } else if ((v.sqltype & ~1) == SQL_LONG) {
        int32_t x;
        std::memcpy(&x, d, 4);
        n = x;
      } else {
        std::memcpy(&n, d, 8);
      }
      if (scale <= 0) {
        if (t == ftLargeint) return Variant(n);
        // Without a scale, only ftLargeint keeps all 64 bits; other field types get an int.
        return Variant(static_cast<int>(n));
      }
      // Decimals exactly: a currency where one holds the value, else its text.
      if (t == ftBCD && scale <= 4) {
        // A currency holds the value times 10000. With scale 2, n = 12345 (123.45) gives f = 100
        // and 1234500. The range check keeps n * f from overflowing; a value out of range falls
        // through to the text path.
        const int64_t f = Pow10(4 - scale);
        if (n >= INT64_MIN / f && n <= INT64_MAX / f) return Variant::Currency(n * f);
      }
      if (t == ftBCD || t == ftFMTBcd || t == ftCurrency) {
        return ConvertToFieldType(Variant(platform::ScaledToStr(n, scale)), t);
      }
      // Other fields get a double: 12345 at scale 2 is 12345 / 100 = 123.45.
      return Variant(static_cast<double>(n) / static_cast<double>(Pow10(scale)));
    }
    case SQL_FLOAT: {
      float f;
      std::memcpy(&f, d, 4);
      return Variant(static_cast<double>(f));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double x;
      std::memcpy(&x, d, 8);
      return Variant(x);
    }
    case SQL_TYPE_DATE: {
      ISC_DATE date;
      std::memcpy(&date, d, 4);
      // Subtracting the offset counts days from the zero date, so ISC_DATE 15019 gives 1.0.
      return Variant::Date(static_cast<double>(date - kMjdOfZeroDate));
    }
    case SQL_TYPE_TIME: {
      ISC_TIME time;
      std::memcpy(&time, d, 4);
      // ISC_TIME counts 1/10000 seconds: cut to the millisecond, never
      // rounded up into the next day.
      return Variant::Date(static_cast<double>(time / 10) / 86400000.0);
    }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, d, sizeof ts);
      const double days = static_cast<double>(ts.timestamp_date - kMjdOfZeroDate);
      const double frac = static_cast<double>(ts.timestamp_time / 10) / 86400000.0;
      // Before the zero date the time fraction goes away from zero, so day -1 at 06:00 gives
      // -1.25.
      return Variant::Date(days < 0 ? days - frac : days + frac);
    }
    case SQL_BOOLEAN:
      return Variant(*d != 0);
    case SQL_BLOB: {
      ISC_QUAD id;
      std::memcpy(&id, d, sizeof id);
      return ReadBlob(c, tr, id, t == ftMemo);
    }
    default:
      throw EDatabaseError("Column type " + std::to_string(v.sqltype & ~1) + " is not supported");
  }
}

// Writes a parameter value into an input variable described by the server.
void WriteVar(FirebirdAttachment& c, isc_tr_handle* tr, XSQLVAR& v, const Param& p,
              std::vector<char>& store) {
  const Variant& value = p.Value();
  // Every parameter is sent as nullable, so the server reads the indicator set below.
  v.sqltype |= 1;
  if (value.IsEmptyOrNull()) {
    *v.sqlind = -1;
    return;
  }
  *v.sqlind = 0;
  char* d = v.sqldata;
  const int scale = -v.sqlscale;
  switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING: {
      // Sent as VARYING of the text's own length.
      std::string s = value.IsArray() ? value.array().bytes : value.AsString();
      if (s.size() > 32765) s.resize(32765);
      store.assign(s.size() + 2, 0);
      const short len = static_cast<short>(s.size());
      std::memcpy(store.data(), &len, 2);
      std::memcpy(store.data() + 2, s.data(), s.size());
      v.sqltype = SQL_VARYING | 1;
      v.sqllen = len;
      // The variable now points into store rather than its own buffer, so store must outlive the
      // execute and must not be reused for another variable.
      v.sqldata = store.data();
      return;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      int64_t n;
      if (scale <= 0) {
        n = value.AsInt64();
      } else if (value.type() == varCurrency && scale <= 4) {
        // A currency's raw value (times 10000) is divided down to the column's scale, truncating:
        // raw 1234567 at scale 2 gives 12345.
        n = value.raw_int() / Pow10(4 - scale);
      } else if (value.type() == varCurrency || value.type() == varString) {
        // Exact decimals scaled exactly, rounded at the column's last place.
        const std::string text = ExactDecimalText(value);
        if (!platform::RoundedDecimal(platform::ReadDecimalText(text), scale, n)) {
          throw EDatabaseError("Arithmetic overflow for parameter " + p.Name() + ": value " + text);
        }
      } else {
        // Other values go through a double, rounded to the nearest unit of the last place: 2.5 at
        // scale 1 gives 25.
        n = static_cast<int64_t>(
            std::llround(value.AsDouble() * static_cast<double>(Pow10(scale))));
      }
      const auto overflow = [&] {
        return EDatabaseError("Arithmetic overflow for parameter " + p.Name() + ": value " +
                              ExactDecimalText(value));
      };
      if ((v.sqltype & ~1) == SQL_SHORT) {
        // Overflow is caught by a round trip through the narrower type: 40000 into SMALLINT comes
        // back different and throws.
        const int16_t x = static_cast<int16_t>(n);
        if (x != n) throw overflow();
        std::memcpy(d, &x, 2);
      } else if ((v.sqltype & ~1) == SQL_LONG) {
        const int32_t x = static_cast<int32_t>(n);
        if (x != n) throw overflow();
        std::memcpy(d, &x, 4);
      } else {
        std::memcpy(d, &n, 8);
      }
      return;
    }
    case SQL_FLOAT: {
      const float f = static_cast<float>(value.AsDouble());
      std::memcpy(d, &f, 4);
      return;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      const double x = value.AsDouble();
      std::memcpy(d, &x, 8);
      return;
    }
    case SQL_TYPE_DATE: {
      // The fraction of the date is dropped toward zero before the offset is added back.
      const ISC_DATE date = static_cast<ISC_DATE>(std::trunc(value.AsDate())) + kMjdOfZeroDate;
      std::memcpy(d, &date, 4);
      return;
    }
    case SQL_TYPE_TIME: {
      // ISC_TIME counts 1/10000 seconds.
      const ISC_TIME time = static_cast<ISC_TIME>(SplitDayAndTime(value.AsDate()).ms) * 10;
      std::memcpy(d, &time, 4);
      return;
    }
    case SQL_TIMESTAMP: {
      const DayAndTime split = SplitDayAndTime(value.AsDate());
      ISC_TIMESTAMP ts;
      // Day and time are split by SplitDayAndTime, so a negative date keeps its day and time parts
      // apart.
      ts.timestamp_date = static_cast<ISC_DATE>(split.days) + kMjdOfZeroDate;
      ts.timestamp_time = static_cast<ISC_TIME>(split.ms) * 10;
      std::memcpy(d, &ts, sizeof ts);
      return;
    }
    case SQL_BOOLEAN:
      *d = value.AsBoolean() ? 1 : 0;
      return;
    case SQL_NULL:  // a parameter only tested for null ("? IS NULL")
      return;
    case SQL_BLOB: {
      std::string bytes = value.IsArray() ? value.array().bytes : value.AsString();
      // The blob is created in transaction tr; the variable carries only its id.
      ISC_QUAD id = WriteBlob(c, tr, bytes);
      std::memcpy(d, &id, sizeof id);
      return;
    }
    default:
      throw EDatabaseError("Parameter type " + std::to_string(v.sqltype & ~1) +
                           " is not supported");
  }
}

}  // namespace orva::data
