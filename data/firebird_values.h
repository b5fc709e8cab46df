// Firebird value transfer of the "IBX" driver (internal to data/): the
// buffers of a statement's variables, values read from and written into them,
// and the error of a failed client call.
#ifndef ORVA_DATA_FIREBIRD_VALUES_H_
#define ORVA_DATA_FIREBIRD_VALUES_H_

#include <ibase.h>

#include <vector>

#include "data/data_error.h"
#include "data/params.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

// The error of a failed client call: the interpreted status texts, marked as
// a lost link where the status says so.
EDatabaseError StatusError(const ISC_STATUS* status);

// One XSQLDA with buffers for its variables.
class Sqlda {
 public:
  explicit Sqlda(int n) { Resize(n); }
  Sqlda(const Sqlda&) = delete;
  Sqlda& operator=(const Sqlda&) = delete;

  void Resize(int n) {
    if (n < 1) n = 1;
    raw_.assign(XSQLDA_LENGTH(n), 0);
    da()->version = SQLDA_VERSION1;
    da()->sqln = static_cast<ISC_SHORT>(n);
  }
  XSQLDA* da() { return reinterpret_cast<XSQLDA*>(raw_.data()); }
  int Count() { return da()->sqld; }
  XSQLVAR& Var(int i) { return da()->sqlvar[i]; }

  // Gives each variable a data buffer and a null indicator.
  void Allocate() {
    const int n = Count();
    data_.assign(n, {});
    ind_.assign(n, 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = Var(i);
      size_t len = v.sqllen;
      if ((v.sqltype & ~1) == SQL_VARYING) len += 2;
      data_[i].assign(len + 8, 0);
      v.sqldata = reinterpret_cast<ISC_SCHAR*>(data_[i].data());
      v.sqlind = &ind_[i];
    }
  }

 private:
  std::vector<char> raw_;  // XSQLDA storage (trivially copyable)
  std::vector<std::vector<char>> data_;
  std::vector<ISC_SHORT> ind_;
};

// What the transfer needs of its connection: the database handle for blobs
// and the raising of a failed call (which marks a lost link on it).
class FirebirdAttachment {
 public:
  virtual isc_db_handle* db() = 0;
  [[noreturn]] virtual void Raise(const ISC_STATUS* st) = 0;

 protected:
  ~FirebirdAttachment() = default;
};

// The value of an output variable, as a field of type t holds it; blobs are
// read within the transaction tr.
Variant ReadVar(FirebirdAttachment& c, isc_tr_handle* tr, XSQLVAR& v, TFieldType t);

// Writes a parameter value into an input variable described by the server;
// store keeps the bytes the variable points to until the statement runs.
void WriteVar(FirebirdAttachment& c, isc_tr_handle* tr, XSQLVAR& v, const Param& p,
              std::vector<char>& store);

}  // namespace orva::data

#endif  // ORVA_DATA_FIREBIRD_VALUES_H_
