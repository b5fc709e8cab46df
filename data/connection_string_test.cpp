/*
 * Runs table-driven tests of the parser, the log masking, the mapping of specs onto ODBC targets,
 * and reading a data name's string from an INI file written into a temporary directory. Each table
 * row runs under SCOPED_TRACE with its input text, so a failing row is named in the report.
 */
#include "data/connection_string.h"

#include <gtest/gtest.h>

#include "data/data_error.h"
#include "data/odbc_connect.h"
#include "platform/os/profile.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::data {
namespace {

TEST(ConnectionStringTest, ParsesBothForms) {
  struct Case {
    const char* text;
    const char* driver;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  // The rows cover the pool's form, including a lower-case id that comes out upper-cased and a
  // last pair with no ";". They also cover the OLE DB form, where values are trimmed or quoted,
  // and a "?" that belongs to a value.
  const Case cases[] = {
      {"ADO?AuxDriver=SQLOLEDB.1;Server=S;Database=Sales;UserID=u;Password=p;",
       "ADO",
       {{"AuxDriver", "SQLOLEDB.1"},
        {"Server", "S"},
        {"Database", "Sales"},
        {"UserID", "u"},
        {"Password", "p"}}},
      {"dbx?Database=/var/x.db;", "DBX", {{"Database", "/var/x.db"}}},
      {"IBX?Database=host:/db/x.fdb;Dialect=1",
       "IBX",
       {{"Database", "host:/db/x.fdb"}, {"Dialect", "1"}}},
      // OLE DB form: quoted values keep their ";" and doubled quotes.
      {"Provider=SQLOLEDB.1; Data Source = SRV ;Password=\"a;b\"\"c\";User ID='o''k'",
       "ADO",
       {{"Provider", "SQLOLEDB.1"},
        {"Data Source", "SRV"},
        {"Password", "a;b\"c"},
        {"User ID", "o'k"}}},
      // A "?" inside a value is not the pool's separator.
      {"Provider=MSDASQL;DSN=what?", "ADO", {{"Provider", "MSDASQL"}, {"DSN", "what?"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConnectionSpec spec = ParseConnectionString(c.text);
    EXPECT_EQ(spec.driver_id, c.driver);
    EXPECT_EQ(spec.pairs, c.pairs);
  }
  // Get ignores case: the pair written "database" is found by "DATABASE".
  EXPECT_EQ(ParseConnectionString("ADO?AuxDriver=X;database=D;").Get("DATABASE"), "D");
  // A well-formed id that is none of the three drivers raises instead of falling back to the OLE
  // DB form.
  EXPECT_THROW(ParseConnectionString("ODBC?Driver=x;"), EDatabaseError);
}

TEST(ConnectionStringTest, LogFormLeavesOutEveryPassword) {
  // Each expected output keeps every name and separator and only empties the values. The rows
  // include a quoted value and a braced value that contain ";", and a name that contains
  // "Password" without being one.
  const std::pair<const char*, const char*> cases[] = {
      {"ADO?AuxDriver=SQLOLEDB.1;Server=S;UserID=u;Password=secret;",
       "ADO?AuxDriver=SQLOLEDB.1;Server=S;UserID=u;Password=;"},
      {"Provider=SQLOLEDB;Password=\"se;cret\";User ID=u", "Provider=SQLOLEDB;Password=;User ID=u"},
      {"DRIVER=x;PWD={se;}}cret};UID=u;", "DRIVER=x;PWD=;UID=u;"},
      {"IBX?Database=x;password=secret", "IBX?Database=x;password="},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=secret;",
       "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=;"},
      {"DBX?Database=/a.db;", "DBX?Database=/a.db;"},
  };
  for (const auto& [in, out] : cases) {
    std::string logged = ConnectionStringForLog(in);
    EXPECT_EQ(logged, out);
    // Besides the exact output, these checks fail if any fragment of the secret survives, e.g.
    // "}}cret" left behind when a braced value is cut at its inner ";".
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("cret"), std::string::npos) << logged;
  }
}

TEST(ConnectionStringTest, ProvidersMapOntoOdbcDrivers) {
  struct Case {
    const char* text;
    const char* odbc;
    bool sql_server;
  };
  // Both forms map onto driver strings. In these rows "host,1433" splits into Server and Port,
  // integrated security becomes Trusted_Connection, and a Data Source under MSDASQL becomes a DSN.
  // The quoted Extended Properties are passed through as they are.
  const Case cases[] = {
      {"ADO?AuxDriver=SQLOLEDB.1;Server=S;Database=Sales;UserID=u;Password=p;",
       "Driver=FreeTDS;Server=S;Database=Sales;UID=u;PWD=p;", true},
      {"Provider=SQLNCLI10;Data Source=host,1433;Initial Catalog=R;User ID=u;Password=p",
       "Driver=FreeTDS;Server=host;Port=1433;Database=R;UID=u;PWD=p;", true},
      {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
       "Initial Catalog=Reports;Data Source=SRV",
       "Driver=FreeTDS;Server=SRV;Database=Reports;Trusted_Connection=Yes;", true},
      {"ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=/var/lib/orva/reporting.db;",
       "Driver=SQLite3;Database=/var/lib/orva/reporting.db;", false},
      {"Provider=MSDASQL.1;Data Source=Reports;User ID=u;Password=pw", "DSN=Reports;UID=u;PWD=pw;",
       false},
      {"Provider=MSDASQL;Persist Security Info=False;Extended Properties=\"DSN=R;UID=x\"",
       "DSN=R;UID=x;", false},
      // Values that would end the pair are braced.
      {"Provider=SQLOLEDB;Data Source=S;User ID=u;Password=\"p;w\"",
       "Driver=FreeTDS;Server=S;UID=u;PWD={p;w};", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OdbcTarget t = OdbcTargetFor(ParseConnectionString(c.text));
    EXPECT_EQ(t.connection_string, c.odbc);
    EXPECT_EQ(t.sql_server, c.sql_server);
  }
  // A provider with no ODBC mapping raises EDatabaseError.
  EXPECT_THROW(OdbcTargetFor(ParseConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;")),
               EDatabaseError);
}

// Which drivers connect one thread at a time, and the PostgreSQL drivers
// given the client encoding they would derive from the locale, in front of
// the user's own settings (either name, the last one given), which the
// driver still reads as before: a braced value as it stands, an unbraced one
// decoded ("+" a blank, %XX a byte).
TEST(ConnectionStringTest, DriversUnsafeForConnectsAtOnceAreEnteredAloneOrGivenTheirEncoding) {
  // Three entry modes: side by side with other connects, connect alone, or both connect and
  // disconnect alone.
  constexpr ConnectEntry kFree = ConnectEntry::kSideBySide;
  constexpr ConnectEntry kConnect = ConnectEntry::kConnectAlone;
  constexpr ConnectEntry kSqlite = ConnectEntry::kConnectAndDisconnectAlone;
  const std::string pg = "ADO?AuxDriver=MSDASQL;Driver=PostgreSQL ANSI;";
  // The encoding statement in the unbraced, encoded form that the driver decodes; the braced row
  // further down shows the same statement as plain text.
  const std::string utf8 = "SET+client_encoding+TO+%27UTF8%27";
  struct Case {
    std::string text;
    const char* locale;
    bool loads;
    ConnectEntry entry;
    std::string odbc;  // the settings as the driver is given them
  } cases[] = {
      {"ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=/a.db;", "C.UTF-8", true, kSqlite,
       "Driver=SQLite3;Database=/a.db;"},
      {"ADO?AuxDriver=MSDASQL;Driver=FreeTDS;Server=S;", "C.UTF-8", true, kFree,
       "Driver=FreeTDS;Server=S;"},
      {pg, "en_GB.UTF-8", false, kFree, "Driver=PostgreSQL ANSI;ConnSettings=" + utf8 + ";"},
      {pg + "ConnSettings=SET search_path TO s;", "C.utf8", true, kFree,
       "Driver=PostgreSQL ANSI;ConnSettings=" + utf8 + "%3BSET search_path TO s;"},
      {pg + "ConnSettings=SET+search_path+TO+s;", "C.UTF-8", true, kFree,
       "Driver=PostgreSQL ANSI;ConnSettings=" + utf8 + "%3BSET+search_path+TO+s;"},
      {pg + "a6=SET+search_path+TO+s;", "C.UTF-8", true, kFree,
       "Driver=PostgreSQL ANSI;a6=" + utf8 + "%3BSET+search_path+TO+s;"},
      // The driver reads the last of the two names.
      {pg + "A6=SET+search_path+TO+a;ConnSettings=SET+search_path+TO+b;", "C.UTF-8", true, kFree,
       "Driver=PostgreSQL ANSI;A6=SET+search_path+TO+a;ConnSettings=" + utf8 +
           "%3BSET+search_path+TO+b;"},
      // Sent braced: taken as it stands, "}" doubled.
      {"Provider=MSDASQL;Driver=PostgreSQL Unicode;ConnSettings=\"SET a TO 'x+y';SET b TO "
       "'}'\"",
       "C.UTF-8", true, kFree,
       "Driver=PostgreSQL Unicode;ConnSettings={SET client_encoding TO 'UTF8';SET a TO "
       "'x+y';SET b TO '}}'};"},
      {pg + "ConnSettings=set client_encoding to 'LATIN1';", "de_DE.ISO-8859-1", true, kFree,
       "Driver=PostgreSQL ANSI;ConnSettings=set client_encoding to 'LATIN1';"},
      {pg + "A6=set+client_encoding+to+%27LATIN1%27;", "de_DE.ISO-8859-1", true, kFree,
       "Driver=PostgreSQL ANSI;A6=set+client_encoding+to+%27LATIN1%27;"},
      {pg, "C", true, kFree, "Driver=PostgreSQL ANSI;"},
      // A locale that does not load leaves the process's as it is.
      {pg, "de_DE.ISO-8859-1", false, kFree, "Driver=PostgreSQL ANSI;"},
      {pg, "de_DE.ISO-8859-1", true, kFree,
       "Driver=PostgreSQL ANSI;ConnSettings=SET+client_encoding+TO+%27LATIN1%27;"},
      {pg, "ru_RU.KOI8-R", true, kFree,
       "Driver=PostgreSQL ANSI;ConnSettings=SET+client_encoding+TO+%27KOI8R%27;"},
      // The driver knows no name for these: it connects alone.
      {pg, "de_DE.ISO-8859-15@euro", true, kConnect, "Driver=PostgreSQL ANSI;"},
      {pg, "xx_XX.NOSUCHSET", true, kConnect, "Driver=PostgreSQL ANSI;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.locale);
    // The locale and its loads flag are passed in, so these rows do not depend on which locales
    // the machine has installed.
    OdbcTarget t = OdbcTargetFor(ParseConnectionString(c.text), c.locale, c.loads);
    EXPECT_EQ(t.entry, c.entry);
    EXPECT_EQ(t.connection_string, c.odbc);
  }
  // These two calls check LocaleLoads against the real process environment.
  EXPECT_TRUE(LocaleLoads("C"));
  EXPECT_FALSE(LocaleLoads("xx_XX.NOSUCHSET"));
}

TEST(ConnectionStringTest, ADOConnectionStringOfADataName) {
  platform::testing::TempDirForTests dir;
  const std::string file = dir / "OrvaDataServer.INI";
  // The INI uses CRLF line ends and has a section with an empty key and a section without the key.
  platform::testing::TempDirForTests::WriteFile(
      file,
      "[Main]\r\nADOConnectionstring=Provider=SQLOLEDB.1;Password=p\xE9;Data Source=S\r\n"
      "[Empty]\r\nADOConnectionstring=\r\n[Other]\r\nInterface=2\r\n");
  platform::TIniFile ini(file);
  struct Case {
    const char* data_name;
    const char* connection;
    const char* error;
  };
  // "main" shows that section lookup ignores case, and "Missing" covers a section that does not
  // exist.
  const Case cases[] = {
      {"Main", "Provider=SQLOLEDB.1;Password=p\xE9;Data Source=S", ""},
      {"main", "Provider=SQLOLEDB.1;Password=p\xE9;Data Source=S", ""},
      {"Empty", "", "No database connection strings found for Emptyin  INI file"},
      {"Other", "", "No database connection strings found for Otherin  INI file"},
      {"Missing", "", "No database connection strings found for Missingin  INI file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_name);
    // Starting from "stale" shows that a successful read clears error_text.
    std::string error = "stale";
    EXPECT_EQ(ReadADOConnectionString(ini, c.data_name, error), c.connection);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace orva::data
