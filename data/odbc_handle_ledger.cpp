// The ledger of live ODBC handles of the test and sanitizer builds. The
// driver manager frees handles in code no sanitizer sees, so a handle freed
// twice, or used once freed, would go unseen until another connection's
// statement came to live in its memory. Linked with --wrap for the calls
// below, every call of the process goes through the ledger, which ends the
// process with a message naming the call and the handle when a handle is
// not live.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
SQLRETURN __real_SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN __real_SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN __real_SQLDisconnect(SQLHDBC dbc);
SQLRETURN __real_SQLCancel(SQLHSTMT st);
SQLRETURN __real_SQLFreeStmt(SQLHSTMT st, SQLUSMALLINT option);
SQLRETURN __real_SQLExecDirect(SQLHSTMT st, SQLCHAR* text, SQLINTEGER length);
SQLRETURN __real_SQLExecDirectW(SQLHSTMT st, SQLWCHAR* text, SQLINTEGER length);
SQLRETURN __real_SQLFetch(SQLHSTMT st);
SQLRETURN __real_SQLMoreResults(SQLHSTMT st);
SQLRETURN __real_SQLNumResultCols(SQLHSTMT st, SQLSMALLINT* count);
}

namespace {

struct Entry {
  SQLSMALLINT type;
  SQLHANDLE parent;
};

struct Ledger {
  std::mutex mu;
  std::map<SQLHANDLE, Entry> live;
};

Ledger& TheLedger() {
  static Ledger* ledger = new Ledger;  // never destroyed: handles go at exit
  return *ledger;
}

const char* KindOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_HANDLE_ENV:
      return "environment";
    case SQL_HANDLE_DBC:
      return "connection";
    case SQL_HANDLE_STMT:
      return "statement";
    default:
      return "descriptor";
  }
}

[[noreturn]] void Fail(const char* call, SQLSMALLINT type, SQLHANDLE h) {
  std::fprintf(stderr,
               "ODBC handle ledger: %s on %s handle %p, which is not live (freed already, or "
               "freed with its connection)\n",
               call, KindOf(type), h);
  std::fflush(stderr);
  std::abort();
}

// Precondition: mu held.
void CheckLive(Ledger& l, const char* call, SQLSMALLINT type, SQLHANDLE h) {
  auto it = l.live.find(h);
  if (it == l.live.end() || it->second.type != type) Fail(call, type, h);
}

// Precondition: mu held. Forgets the handles under parent, which the driver
// manager frees with it.
void ForgetChildren(Ledger& l, SQLHANDLE parent) {
  std::vector<SQLHANDLE> children;
  for (const auto& [h, e] : l.live) {
    if (e.parent == parent) children.push_back(h);
  }
  for (SQLHANDLE child : children) {
    l.live.erase(child);
    ForgetChildren(l, child);
  }
}

void Use(const char* call, SQLHSTMT st) {
  Ledger& l = TheLedger();
  std::lock_guard<std::mutex> lock(l.mu);
  CheckLive(l, call, SQL_HANDLE_STMT, st);
}

}  // namespace

extern "C" {

SQLRETURN __wrap_SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  Ledger& l = TheLedger();
  if (type != SQL_HANDLE_ENV) {
    std::lock_guard<std::mutex> lock(l.mu);
    CheckLive(l, "SQLAllocHandle", type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, input);
  }
  const SQLRETURN rc = __real_SQLAllocHandle(type, input, output);
  if (SQL_SUCCEEDED(rc) && output != nullptr) {
    std::lock_guard<std::mutex> lock(l.mu);
    l.live[*output] = Entry{type, type == SQL_HANDLE_ENV ? SQL_NULL_HANDLE : input};
  }
  return rc;
}

SQLRETURN __wrap_SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  Ledger& l = TheLedger();
  {
    std::lock_guard<std::mutex> lock(l.mu);
    CheckLive(l, "SQLFreeHandle", type, handle);
  }
  const SQLRETURN rc = __real_SQLFreeHandle(type, handle);
  if (SQL_SUCCEEDED(rc)) {
    std::lock_guard<std::mutex> lock(l.mu);
    l.live.erase(handle);
    ForgetChildren(l, handle);
  }
  return rc;
}

// A disconnect frees the connection's statements.
SQLRETURN __wrap_SQLDisconnect(SQLHDBC dbc) {
  Ledger& l = TheLedger();
  {
    std::lock_guard<std::mutex> lock(l.mu);
    CheckLive(l, "SQLDisconnect", SQL_HANDLE_DBC, dbc);
  }
  const SQLRETURN rc = __real_SQLDisconnect(dbc);
  if (SQL_SUCCEEDED(rc)) {
    std::lock_guard<std::mutex> lock(l.mu);
    ForgetChildren(l, dbc);
  }
  return rc;
}

// A cancel comes from another thread while its statement runs: its handle
// must still be live when the cancel returns.
SQLRETURN __wrap_SQLCancel(SQLHSTMT st) {
  Use("SQLCancel", st);
  const SQLRETURN rc = __real_SQLCancel(st);
  Use("the return of SQLCancel", st);
  return rc;
}

SQLRETURN __wrap_SQLFreeStmt(SQLHSTMT st, SQLUSMALLINT option) {
  Use("SQLFreeStmt", st);
  return __real_SQLFreeStmt(st, option);
}

SQLRETURN __wrap_SQLExecDirect(SQLHSTMT st, SQLCHAR* text, SQLINTEGER length) {
  Use("SQLExecDirect", st);
  return __real_SQLExecDirect(st, text, length);
}

SQLRETURN __wrap_SQLExecDirectW(SQLHSTMT st, SQLWCHAR* text, SQLINTEGER length) {
  Use("SQLExecDirectW", st);
  return __real_SQLExecDirectW(st, text, length);
}

SQLRETURN __wrap_SQLFetch(SQLHSTMT st) {
  Use("SQLFetch", st);
  return __real_SQLFetch(st);
}

SQLRETURN __wrap_SQLMoreResults(SQLHSTMT st) {
  Use("SQLMoreResults", st);
  return __real_SQLMoreResults(st);
}

SQLRETURN __wrap_SQLNumResultCols(SQLHSTMT st, SQLSMALLINT* count) {
  Use("SQLNumResultCols", st);
  return __real_SQLNumResultCols(st, count);
}

}  // extern "C"
