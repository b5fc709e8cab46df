// The database exports: the exact statements on a recording connection, the
// pass-through exports and script runs on SQLite over ODBC, and the paths
// that need a server (existence, creation, removal, login failure, server
// errors in scripts) on PostgreSQL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "data/recording_connection_for_tests.h"
#include "platform/os/profile.h"
#include "setup/VrBriskZeosLib.h"
#include "setup/connection_template.h"
#include "setup/setup_db_for_tests.h"
#include "setup/setup_for_tests.h"
#include "setup/uVrZeosDM.h"

namespace orva::setup {
namespace {

using Answer = data::testing::StatementAnswer;
using data::testing::RecordingConnection;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::VarBlockForTests;

// Every export runs on a freshly loaded library's session.
class ExportTest : public ::testing::Test {
 protected:
  // Session state carries from one export to the next (ADO_SQL7, once read as "Y", stays in
  // force), so each test starts and ends with a reset to keep one test's settings out of
  // another's.
  void SetUp() override { testing::ResetSession(); }
  void TearDown() override {
    // The opener installed by RecordedExportTest captures that fixture's this; clearing it before
    // the reset keeps a later test from calling into a fixture that no longer exists.
    testing::SetConnectionOpener(nullptr);
    testing::ResetSession();
  }
};

// ---- The statements, on a recording connection ----

class RecordedExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // The first template carries UID and PWD and the second does not;
    // TheLoginWayFollowsWindowsSecurity shows ADO_WINDOWS_SECURITY "0" picks the first (five
    // pairs) and "1" the second.
    testing::WriteConnectionTemplates(
        "Driver=FreeTDS;Server=<server>;Database=<database>;UID=<user>;PWD=<password>;",
        "Driver=FreeTDS;Server=<server>;Database=<database>;");
    // Each connection attempt records its spec and gets a new journal, so Sent() sees only the
    // last session's statements, while specs_ keeps every attempt in order.
    testing::SetConnectionOpener([this](const data::ConnectionSpec& spec) {
      specs_.push_back(spec);
      last_ = std::make_shared<data::testing::StatementJournal>();
      auto c = std::make_unique<RecordingConnection>(
          [this](const std::string&) {
            Answer a;
            // Every statement, the existence query included, is answered with one row holding 1 or
            // 0 from exists_, so CreateDatabase's catalogue count reads that flag.
            a.rows = {{Variant(int64_t{exists_ ? 1 : 0})}};
            return a;
          },
          last_);
      // The throw comes after the spec and a new empty journal are recorded, so a refused login
      // still leaves its spec in specs_ and Sent() returns nothing.
      if (refuse_login_) throw std::runtime_error("Login failed for user 'sa'.");
      return c;
    });
    block_.Set("ZEOS_HOST", "SRV");
    block_.Set("ADO_USERID", "sa");
    // This password is the text ThePasswordNeverReachesTheLog looks for in the installer log and
    // error message.
    block_.Set("ADO_PASSWORD", "Pw-Secret-1");
    // TEMP points at the test folder, where the exports read and write their files.
    block_.Set("TEMP", testing::TestFolder());
  }
  // Statements of the last session, existence queries included.
  std::vector<std::string> Sent() const {
    // Empty when no connection was opened at all, as when a database name is refused before any
    // SQL.
    return last_ ? last_->Statements() : std::vector<std::string>{};
  }

  VarBlockForTests block_{96, 64, 8192};
  std::vector<data::ConnectionSpec> specs_;
  // Shared with the RecordingConnection, so the statements stay readable after the export has
  // finished with its connection.
  RecordingConnection::Journal last_;  // of the last connection opened
  // Read by the answer callback on every statement; false makes the existence check count 0, so
  // CreateDatabase goes on to create.
  bool exists_ = false;
  bool refuse_login_ = false;
};

// what names the test case through CaseName; exists_query and statement are the two texts
// expected, in that order, on the recording connection.
struct CreateCase {
  const char* what;
  const char* name;
  const char* data_path;
  const char* log_name;
  const char* log_path;
  const char* exists_query;
  const char* statement;
};

class CreateDatabaseTextTest : public RecordedExportTest,
                               public ::testing::WithParamInterface<CreateCase> {};

// With exists_ false the count answers 0, so exactly two statements go out: the existence query,
// then CREATE DATABASE.
TEST_P(CreateDatabaseTextTest, QuotesNamesAndPaths) {
  const CreateCase& c = GetParam();
  block_.Set("ADO_DBNAME", c.name);
  block_.Set("ADO_DBPATH", c.data_path);
  block_.Set("ADO_DBLOG", c.log_name);
  block_.Set("ADO_DBLOGPATH", c.log_path);
  EXPECT_EQ(CreateDatabase(block_.get()), -1);
  EXPECT_THAT(Sent(), ElementsAre(c.exists_query, c.statement));
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "Yes");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "N");
}

// The cases show the quoting rules: outer brackets and surrounding blanks are stripped, a "]" is
// doubled inside the brackets and a "'" inside N'...' literals. For "a]b" the query compares 'a]b'
// and the statement reads [a]]b] with NAME = N'a]b'; for "O'Brien" the bracket keeps one quote
// while NAME = N'O''Brien'. Blanks inside brackets stay, and COLLATE is appended since ADO_SQL7 is
// not "Y".
INSTANTIATE_TEST_SUITE_P(
    Names, CreateDatabaseTextTest,
    ::testing::Values(
        CreateCase{
            "plain", "Reports", "D:\\Data\\Reports.mdf", "Reports_log", "D:\\Data\\Reports.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = 'Reports'",
            "CREATE DATABASE [Reports] ON (NAME = N'Reports', FILENAME = N'D:\\Data\\Reports.mdf', "
            "SIZE = 75, FILEGROWTH = 10%) LOG ON (NAME = N'Reports_log', FILENAME = "
            "N'D:\\Data\\Reports.ldf' , FILEGROWTH = 10%) \r\n COLLATE "
            "SQL_Latin1_General_CP1_CS_AS"},
        CreateCase{
            "bracketed", "[Reports]", "r.mdf", "r_log", "r.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = 'Reports'",
            "CREATE DATABASE [Reports] ON (NAME = N'Reports', FILENAME = N'r.mdf', SIZE = 75, "
            "FILEGROWTH = 10%) LOG ON (NAME = N'r_log', FILENAME = N'r.ldf' , FILEGROWTH = "
            "10%) \r\n COLLATE SQL_Latin1_General_CP1_CS_AS"},
        CreateCase{
            "hostile name", "R] ON (NAME=x); DROP DATABASE master; --", "r.mdf", "r_log", "r.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = 'R] ON "
            "(NAME=x); DROP DATABASE master; --'",
            "CREATE DATABASE [R]] ON (NAME=x); DROP DATABASE master; --] ON (NAME = N'R] ON "
            "(NAME=x); DROP DATABASE master; --', FILENAME = N'r.mdf', SIZE = 75, FILEGROWTH = "
            "10%) LOG ON (NAME = N'r_log', FILENAME = N'r.ldf' , FILEGROWTH = 10%) \r\n COLLATE "
            "SQL_Latin1_General_CP1_CS_AS"},
        // The name is prepared once: the database checked is the one created.
        CreateCase{
            "leading and trailing blanks", "  Reports ", "r.mdf", "r_log", "r.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = 'Reports'",
            "CREATE DATABASE [Reports] ON (NAME = N'Reports', FILENAME = N'r.mdf', SIZE = 75, "
            "FILEGROWTH = 10%) LOG ON (NAME = N'r_log', FILENAME = N'r.ldf' , FILEGROWTH = "
            "10%) \r\n COLLATE SQL_Latin1_General_CP1_CS_AS"},
        CreateCase{
            "a bracket inside", "a]b", "r.mdf", "r_log", "r.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = 'a]b'",
            "CREATE DATABASE [a]]b] ON (NAME = N'a]b', FILENAME = N'r.mdf', SIZE = 75, "
            "FILEGROWTH = 10%) LOG ON (NAME = N'r_log', FILENAME = N'r.ldf' , FILEGROWTH = "
            "10%) \r\n COLLATE SQL_Latin1_General_CP1_CS_AS"},
        CreateCase{
            "blanks inside the brackets", "[ Praxis M\xFCller ]", "C:\\Daten\\M\xFCller.mdf",
            "m_log", "m.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = ' Praxis "
            "M\xFCller '",
            "CREATE DATABASE [ Praxis M\xFCller ] ON (NAME = N' Praxis M\xFCller ', FILENAME = "
            "N'C:\\Daten\\M\xFCller.mdf', SIZE = 75, FILEGROWTH = 10%) LOG ON (NAME = N'm_log', "
            "FILENAME = N'm.ldf' , FILEGROWTH = 10%) \r\n COLLATE SQL_Latin1_General_CP1_CS_AS"},
        CreateCase{
            "hostile paths", "O'Brien", "C:\\it's\\d.mdf", "l'); DROP TABLE t; --", "C:\\x'.ldf",
            "select count(*) from master.dbo.sysdatabases\r\nwhere sysdatabases.name = 'O''Brien'",
            "CREATE DATABASE [O'Brien] ON (NAME = N'O''Brien', FILENAME = N'C:\\it''s\\d.mdf', "
            "SIZE = 75, FILEGROWTH = 10%) LOG ON (NAME = N'l''); DROP TABLE t; --', FILENAME = "
            "N'C:\\x''.ldf' , FILEGROWTH = 10%) \r\n COLLATE SQL_Latin1_General_CP1_CS_AS"}),
    [](const auto& info) { return testing::CaseName(info.param.what); });

// Each name is refused before a connection opens, so Sent() stays empty: empty, "[]" (nothing left
// once the brackets go), one with a line break, and one of 129 characters. CreateDatabase returns
// 0 here, DropDatabase -1, and both start the message with "The database name ".
TEST_F(RecordedExportTest, ANameThatCannotBeQuotedIsRefusedBeforeAnySql) {
  const std::string too_long(129, 'a');
  for (const std::string& name :
       {std::string(), std::string("[]"), std::string("bad\nname"), too_long}) {
    SCOPED_TRACE(name);
    block_.Set("ADO_DBNAME", name);
    // Cleared each round, so the prefix check sees this round's message and not the last one's.
    block_.Set("ADO_ERRORMSG", "");
    EXPECT_EQ(CreateDatabase(block_.get()), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(block_.Get("ADO_ERRORMSG"), StartsWith("The database name "));
    EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
    EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
    EXPECT_EQ(DropDatabase(block_.get()), -1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_THAT(block_.Get("ADO_ERRORMSG"), StartsWith("The database name "));
  }
}

// Dropping strips outer brackets and doubles an inner "]", so "a]; DROP DATABASE b" stays one
// name; the connection goes to master, not to the database being dropped.
TEST_F(RecordedExportTest, DropDatabaseQuotesItsName) {
  for (const auto& [name, statement] : std::vector<std::pair<std::string, std::string>>{
           {"Reports", "DROP DATABASE [Reports]"},
           {"[Reports]", "DROP DATABASE [Reports]"},
           {"a]; DROP DATABASE b", "DROP DATABASE [a]]; DROP DATABASE b]"}}) {
    block_.Set("ADO_DBNAME", name);
    EXPECT_EQ(DropDatabase(block_.get()), -1);
    EXPECT_THAT(Sent(), ElementsAre(statement));
    EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "Yes");
  }
  EXPECT_EQ(specs_.back().Get("Database"), "master");
}

// Both exports send ADO_SQL unchanged, ":x" included, so there is no parameter binding; they
// differ only in the database of the connection spec, master or ADO_DBNAME.
TEST_F(RecordedExportTest, StatementsRunVerbatimOnTheirDatabase) {
  block_.Set("ADO_DBNAME", "Reports");
  block_.Set("ADO_SQL", "EXEC sp_addlogin 'orva', :x");
  EXPECT_EQ(SQLExecOnMaster(block_.get()), -1);
  EXPECT_EQ(specs_.back().Get("Database"), "master");
  EXPECT_THAT(Sent(), ElementsAre("EXEC sp_addlogin 'orva', :x"));
  EXPECT_EQ(SQLExec(block_.get()), -1);
  EXPECT_EQ(specs_.back().Get("Database"), "Reports");
  EXPECT_THAT(Sent(), ElementsAre("EXEC sp_addlogin 'orva', :x"));
}

// DoSQL connects to ADO_DBNAME; only without one does the login step fall
// back on ZEOS_DBNAME.
TEST_F(RecordedExportTest, ZeosDbNameIsTheFallbackOfTheDatabaseName) {
  // The third case leaves both names empty, and the spec then carries an empty Database.
  for (const auto& [ado, zeos, used] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"", "Fallback DB", "Fallback DB"},
           {"Reports", "Fallback DB", "Reports"},
           {"", "", ""}}) {
    block_.Set("ADO_DBNAME", ado);
    block_.Set("ZEOS_DBNAME", zeos);
    block_.Set("SCRIPTFILE", "absent.sql");
    // The result is ignored because the script is absent; only the spec used to connect matters
    // here.
    DoSQL(block_.get());
    ASSERT_FALSE(specs_.empty());
    EXPECT_EQ(specs_.back().Get("Database"), used) << ado << "/" << zeos;
  }
}

// exists_ makes the count answer 1, so only the existence query is sent; " [Reports]" is trimmed
// and unbracketed to Reports in the message.
TEST_F(RecordedExportTest, AnExistingDatabaseIsNotCreated) {
  exists_ = true;
  block_.Set("ADO_DBNAME", " [Reports]");
  EXPECT_EQ(CreateDatabase(block_.get()), 0);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Database Reports already exists");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
}

// Only an uppercase "Y" turns the collation off, and once a connecting export has read it, setting
// "N" later does not turn it back on within the session. The statement then ends at "FILEGROWTH =
// 10%) " with its trailing blank.
TEST_F(RecordedExportTest, OnceSql7IsSetTheCollationStaysOff) {
  block_.Set("ADO_DBNAME", "Reports");
  block_.Set("ADO_SQL7", "y");  // only "Y" counts
  CreateDatabase(block_.get());
  EXPECT_THAT(Sent().back(), HasSubstr("COLLATE"));
  block_.Set("ADO_SQL7", "Y");
  GetSQLValue(block_.get());  // any connecting export reads it
  block_.Set("ADO_SQL7", "N");
  CreateDatabase(block_.get());
  EXPECT_THAT(Sent().back(), Not(HasSubstr("COLLATE")));
  EXPECT_THAT(Sent().back(), ::testing::EndsWith("FILEGROWTH = 10%) "));
}

// Values holding ";", "=" or braces stay whole: the first spec has exactly five pairs, so the
// password adds no Server pair. Setting "1" switches to the template without UID and PWD.
TEST_F(RecordedExportTest, TheLoginWayFollowsWindowsSecurityAndValuesCannotAddPairs) {
  block_.Set("ADO_DBNAME", "Rep;orts");
  block_.Set("ADO_PASSWORD", "x;Server=evil;{}");
  block_.Set("ADO_WINDOWS_SECURITY", "0");
  GetSQLValue(block_.get());
  ASSERT_EQ(specs_.size(), 1u);
  EXPECT_EQ(specs_[0].Get("Server"), "SRV");
  EXPECT_EQ(specs_[0].Get("Database"), "Rep;orts");
  EXPECT_EQ(specs_[0].Get("UID"), "sa");
  EXPECT_EQ(specs_[0].Get("PWD"), "x;Server=evil;{}");
  EXPECT_EQ(specs_[0].pairs.size(), 5u);

  block_.Set("ADO_WINDOWS_SECURITY", "1");
  GetSQLValue(block_.get());
  ASSERT_EQ(specs_.size(), 2u);
  EXPECT_EQ(specs_[1].Get("Database"), "Rep;orts");
  EXPECT_FALSE(specs_[1].Has("UID"));
  EXPECT_FALSE(specs_[1].Has("PWD"));
}

// A successful login, then two refused ones; the logged connection string shows "PWD=;" with the
// value blanked, and the password is found neither in the log nor in ADO_ERRORMSG.
TEST_F(RecordedExportTest, ThePasswordNeverReachesTheLog) {
  block_.Set("ADO_DBNAME", "Reports");
  GetSQLValue(block_.get());
  refuse_login_ = true;
  DoSQL(block_.get());
  CreateDatabase(block_.get());
  const std::string log = testing::InstallerLogText();
  EXPECT_THAT(log, HasSubstr("Logging in"));
  EXPECT_THAT(log, HasSubstr("PWD=;"));
  EXPECT_THAT(log, Not(HasSubstr("Pw-Secret-1")));
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), Not(HasSubstr("Pw-Secret-1")));
}

// Each export words the same refusal its own way: GetDBVersion adds the server's reason and sets
// LOGGEDIN to No, DoSQL says only "Errors in script", CreateDatabase only "Unable to log in", and
// DBExists returns 0 without setting DBEXISTS.
TEST_F(RecordedExportTest, LoginFailuresReportInEachExportsOwnWords) {
  refuse_login_ = true;
  block_.Set("ADO_DBNAME", "Reports");
  EXPECT_EQ(GetDBVersion(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Unable to log in\r\nLogin failed for user 'sa'.");
  EXPECT_EQ(block_.Get("LOGGEDIN"), "No");
  EXPECT_EQ(DoSQL(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Errors in script");
  EXPECT_EQ(CreateDatabase(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Unable to log in");
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(DBExists(block_.get()), 0);
  EXPECT_FALSE(block_.Has("DBEXISTS"));

  // No file is touched: neither the old INI file nor a new one.
  const std::string ini_path = testing::TestFolder() + "/kept.ini";
  testing::WriteFile(ini_path, "[Practice1]\r\nName=O'Neill\r\n");
  block_.Set("ADO_INIFILE", ini_path);
  block_.Set("ADO_SECTIONPARAM", "Practice");
  block_.Set("SCRIPTFILE", testing::TestFolder() + "/absent.sql");
  // The failed login comes before the INI file is opened, so it keeps its text, and the message
  // carries the server's reason.
  EXPECT_EQ(MakeINIFileFromSQL(block_.get()), 0);
  EXPECT_EQ(testing::ReadFile(ini_path), "[Practice1]\r\nName=O'Neill\r\n");
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Unable to log in\r\nLogin failed for user 'sa'.");
}

// "Server" has no "=", so the template is rejected before any connection is tried (specs_ stays
// empty); the installer sees only the short text and the log the cause.
TEST_F(RecordedExportTest, ABadConnectionTemplateIsLoggedBehindTheInstallersText) {
  testing::WriteConnectionTemplates("Driver=FreeTDS;Server", "Driver=FreeTDS;");
  EXPECT_EQ(GetDBVersion(block_.get()), 0);
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Unable to log in");
  EXPECT_TRUE(specs_.empty());
  EXPECT_THAT(testing::InstallerLogText(),
              HasSubstr("Unable to log in: Connection template: \"Server\" is not name=value"));
}

// Settings that cannot be read (a folder at their path keeps root out too)
// are named, not taken for missing templates.
TEST_F(RecordedExportTest, ConnectionSettingsThatCannotBeReadAreNamed) {
  // A folder at the settings file's path makes the read fail with "Is a directory", even for root.
  const std::string path = testing::TestFolder() + "/" + std::string(kSetupSettingsFile);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(GetDBVersion(block_.get()), 0);
  // Removed before the checks so that a failing expectation does not leave the folder behind for
  // later tests.
  std::filesystem::remove(path);
  const std::string why = "cannot read " + path + ": Is a directory";
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Unable to log in\r\n" + why);
  EXPECT_TRUE(specs_.empty());
  EXPECT_THAT(testing::InstallerLogText(), HasSubstr("Unable to log in: " + why));
}

// ---- SQLite over ODBC ----

class SqliteExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    // The counter gives each test its own folder, so databases and files of one test never meet
    // another's.
    static int n = 0;
    dir_ = testing::TestFolder() + "/sqlite" + std::to_string(n++);
    std::filesystem::create_directories(dir_);
    testing::WriteConnectionTemplates("Driver=SQLite3;Database=<database>;",
                                      "Driver=SQLite3;Database=<database>;");
    // With SQLite the database name is the file's path, put into both templates' <database>.
    block_.Set("ADO_DBNAME", dir_ + "/report.db");
    block_.Set("TEMP", dir_);
    // The runner's existence checks read these system tables.
    Exec("CREATE TABLE sysobjects (name varchar(128), xtype varchar(2))");
    Exec("CREATE TABLE sysindexes (name varchar(128))");
  }
  void Exec(const std::string& sql) {
    block_.Set("ADO_SQL", sql);
    ASSERT_EQ(SQLExec(block_.get()), -1);
    ASSERT_EQ(block_.Get("ADO_DBERROR"), "N") << block_.Get("ADO_ERRORMSG");
  }
  // Returns SQLVALUE; it is empty both for no row and for NULL, as StatementsAndValuesPassThrough
  // shows.
  std::string Value(const std::string& sql) {
    block_.Set("SQLTEXT", sql);
    EXPECT_EQ(GetSQLValue(block_.get()), -1);
    return block_.Get("SQLVALUE");
  }
  // Runs the script stem.sql through DoSQL; its log stem.log.
  std::string DoScript(const std::string& stem, const std::string& script) {
    testing::WriteFile(dir_ + "/" + stem + ".sql", script);
    block_.Set("SCRIPTFILE", stem + ".sql");
    block_.Set("SQLLOGFILE", stem + ".log");
    EXPECT_EQ(DoSQL(block_.get()), -1);
    return testing::ReadFile(dir_ + "/" + stem + ".log");
  }

  std::string dir_;
  VarBlockForTests block_{96, 64, 8192};
};

TEST_F(SqliteExportTest, StatementsAndValuesPassThrough) {
  Exec("CREATE TABLE Version (v varchar(10))");
  Exec("INSERT INTO Version VALUES ('1.4')");
  EXPECT_EQ(Value("SELECT v FROM Version"), "1.4");
  EXPECT_EQ(Value("SELECT v FROM Version WHERE 1 = 0"), "");
  EXPECT_EQ(Value("SELECT NULL"), "");
  // ":" is plain text, not a parameter.
  EXPECT_EQ(Value("SELECT 'a:b'"), "a:b");

  // A failing query still returns -1; the failure shows only in ADO_DBERROR and the message.
  block_.Set("SQLTEXT", "SELECT nothing FROM missing");
  EXPECT_EQ(GetSQLValue(block_.get()), -1);
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), StartsWith("Error running SQL\r\n\r\n"));
  // The next export starts with the flag cleared but keeps the text.
  Exec("SELECT 1");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), StartsWith("Error running SQL"));
}

// An empty Version table gives an empty DBVERSION, and still counts as logged in.
TEST_F(SqliteExportTest, TheVersionPairReadsWhatItSet) {
  Exec("CREATE TABLE Version (v varchar(10))");
  block_.Set("VERSIONGETSQL", "SELECT v FROM Version");
  EXPECT_EQ(GetDBVersion(block_.get()), -1);
  EXPECT_EQ(block_.Get("DBVERSION"), "");
  EXPECT_EQ(block_.Get("LOGGEDIN"), "Yes");

  block_.Set("VERSIONSETSQL1", "DELETE FROM Version");
  block_.Set("VERSIONSETSQL2", "INSERT INTO Version VALUES ('2.0')");
  EXPECT_EQ(SetDBVersion(block_.get()), -1);
  EXPECT_EQ(block_.Get("VERSIONSET"), "1");
  EXPECT_EQ(GetDBVersion(block_.get()), -1);
  EXPECT_EQ(block_.Get("DBVERSION"), "2.0");

  // A failing first statement stops the pair and leaves VERSIONSET alone.
  block_.Set("VERSIONSET", "0");
  block_.Set("VERSIONSETSQL1", "DELETE FROM NoSuchTable");
  block_.Set("VERSIONSETSQL2", "DELETE FROM Version");
  EXPECT_EQ(SetDBVersion(block_.get()), -1);
  EXPECT_EQ(block_.Get("VERSIONSET"), "0");
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"),
              StartsWith("Error running SQL\r\nDELETE FROM NoSuchTable\r\n"));
  EXPECT_EQ(Value("SELECT v FROM Version"), "2.0");
}

// The BOM is skipped, each row becomes PracticeN counted from 1 in row order, a Values section
// holding Count comes first, and the old [Old] section is gone. In values a "'" becomes a blank
// and so does each CR and LF: "Two" CR LF "[Values]" LF "Count=99" becomes "Two  [Values]
// Count=99", so a value cannot open a section.
TEST_F(SqliteExportTest, MakeIniFileWritesOneSectionPerRowOnOneLineEach) {
  Exec("CREATE TABLE Practice (Code varchar(10), Name varchar(60))");
  Exec("INSERT INTO Practice VALUES ('A1', 'O''Neill')");
  Exec(
      "INSERT INTO Practice VALUES ('B2', 'Two' || char(13) || char(10) || '[Values]' || char(10) "
      "|| 'Count=99')");
  const std::string ini_path = dir_ + "/practices.ini";
  testing::WriteFile(ini_path, "[Old]\nKey=1\n");
  testing::WriteFile(dir_ + "/practices.sql",
                     "\xEF\xBB\xBFSELECT Code, Name\r\nFROM Practice\r\nORDER BY Code\r\n");
  block_.Set("ADO_SECTIONPARAM", "Practice");
  block_.Set("ADO_INIFILE", ini_path);
  block_.Set("SCRIPTFILE", dir_ + "/practices.sql");
  EXPECT_EQ(MakeINIFileFromSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "N") << block_.Get("ADO_ERRORMSG");
  platform::TIniFile ini(ini_path);
  EXPECT_THAT(ini.ReadSections(), ElementsAre("Values", "Practice1", "Practice2"));
  EXPECT_EQ(ini.ReadString("Values", "Count", ""), "2");
  EXPECT_EQ(ini.ReadString("Practice1", "Code", ""), "A1");
  EXPECT_EQ(ini.ReadString("Practice1", "Name", ""), "O Neill");
  EXPECT_EQ(ini.ReadString("Practice2", "Name", ""), "Two  [Values] Count=99");
}

// A link planted at ADO_INIFILE's name is refused, naming the file; the file
// it points at keeps its text.
TEST_F(SqliteExportTest, MakeIniFileRefusesALinkAtItsName) {
  // The export still returns -1 but sets ADO_DBERROR, leaving both the link and its target's text
  // as they were.
  Exec("CREATE TABLE Practice (Code varchar(10))");
  Exec("INSERT INTO Practice VALUES ('A1')");
  const std::string elsewhere = dir_ + "/elsewhere.ini";
  testing::WriteFile(elsewhere, "[Keep]\r\nKey=1\r\n");
  const std::string linked = dir_ + "/linked.ini";
  std::filesystem::create_symlink(elsewhere, linked);
  testing::WriteFile(dir_ + "/linked.sql", "SELECT Code FROM Practice\r\n");
  block_.Set("ADO_SECTIONPARAM", "Practice");
  block_.Set("ADO_INIFILE", linked);
  block_.Set("SCRIPTFILE", dir_ + "/linked.sql");
  EXPECT_EQ(MakeINIFileFromSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
  EXPECT_THAT(block_.Get("ADO_ERRORMSG"), HasSubstr(linked + ": it is a symbolic link"));
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_EQ(testing::ReadFile(elsewhere), "[Keep]\r\nKey=1\r\n");
}

// A bare ADO_INIFILE lands in the settings folder, and the old file removed
// is that one: no stale section of an earlier run survives. A file of that
// name in TEMP is not the one written and is left alone.
TEST_F(SqliteExportTest, MakeIniFileWithABareNameReplacesTheFileItWrites) {
  // The stale Practice3 and Count=3 are gone, leaving Count=1, while the file of the same name in
  // TEMP keeps its text.
  Exec("CREATE TABLE Practice (Code varchar(10))");
  Exec("INSERT INTO Practice VALUES ('A1')");
  const std::string written = testing::TestFolder() + "/bare-practices.ini";
  testing::WriteFile(written, "[Values]\r\nCount=3\r\n[Practice3]\r\nCode=Z9\r\n");
  testing::WriteFile(dir_ + "/bare-practices.ini", "[Other]\r\nKey=1\r\n");
  testing::WriteFile(dir_ + "/bare.sql", "SELECT Code FROM Practice\r\n");
  block_.Set("ADO_SECTIONPARAM", "Practice");
  block_.Set("ADO_INIFILE", "bare-practices.ini");
  block_.Set("SCRIPTFILE", dir_ + "/bare.sql");
  EXPECT_EQ(MakeINIFileFromSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "N") << block_.Get("ADO_ERRORMSG");
  platform::TIniFile ini(written);
  EXPECT_THAT(ini.ReadSections(), ElementsAre("Values", "Practice1"));
  EXPECT_EQ(ini.ReadString("Values", "Count", ""), "1");
  EXPECT_EQ(testing::ReadFile(dir_ + "/bare-practices.ini"), "[Other]\r\nKey=1\r\n");
}

// The first CREATE is skipped because sysobjects lists Existing as type 'U'. Made gets 1, the
// insert into Nowhere fails and stops the run, so 2 is never inserted and group_concat gives "1".
TEST_F(SqliteExportTest, DoSqlRunsBatchesStopsAtAnErrorAndKeepsItsLog) {
  Exec("CREATE TABLE Existing (a int)");
  Exec("INSERT INTO sysobjects VALUES ('Existing', 'U')");
  testing::WriteFile(dir_ + "/install.sql",
                     "-- Existing table\n"
                     "CREATE TABLE Existing (a int)\n"
                     "GO\n"
                     "CREATE TABLE Made (a int)\n"
                     "GO\n"
                     "INSERT INTO Made VALUES (1)\n"
                     "GO\n"
                     "INSERT INTO Nowhere VALUES (1)\n"
                     "GO\n"
                     "INSERT INTO Made VALUES (2)\n"
                     "GO\n");
  block_.Set("SCRIPTFILE", "install.sql");
  block_.Set("SQLLOGFILE", "install.log");
  EXPECT_EQ(DoSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("LOGGEDIN"), "Yes");
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Errors in script");
  EXPECT_EQ(Value("SELECT group_concat(a) FROM Made"), "1");
  const std::string log = testing::ReadFile(dir_ + "/install.log");
  EXPECT_THAT(log, HasSubstr("Table Existing already exists, query not run\n"));
  EXPECT_THAT(log, HasSubstr("Error in script "));
  EXPECT_THAT(log, HasSubstr("Nowhere"));
  EXPECT_THAT(log, ::testing::EndsWith("Script abandoned -  errors in script\n"));

  // The statements after the last separator are a batch too.
  testing::WriteFile(dir_ + "/fix.sql",
                     "INSERT INTO Made VALUES (3)\nGO\nINSERT INTO Made VALUES (4)\n");
  block_.Set("SCRIPTFILE", "fix.sql");
  // An empty SQLLOGFILE means no log is kept for this run.
  block_.Set("SQLLOGFILE", "");
  EXPECT_EQ(DoSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "Yes");
  EXPECT_EQ(Value("SELECT group_concat(a) FROM Made"), "1,3,4");
  // Without SQLLOGFILE no log is kept (the old one is left as it was).
  EXPECT_EQ(testing::ReadFile(dir_ + "/install.log"), log);
}

// A UTF-8 script holding a character the ANSI code page lacks is a failed
// run that stores nothing, not "?" in its place.
TEST_F(SqliteExportTest, DoSqlFailsAScriptWithACharacterTheCodePageLacks) {
  const std::string log = DoScript("towns",
                                   "\xEF\xBB\xBF"
                                   "CREATE TABLE Towns (Name varchar(20))\r\nGO\r\n"
                                   "INSERT INTO Towns VALUES ('\xC5\x81\xC3\xB3"
                                   "d\xC5\xBA')\r\nGO\r\n");
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "Y");
  EXPECT_EQ(block_.Get("ADO_ERRORMSG"), "Errors in script");
  EXPECT_EQ(Value("SELECT count(*) FROM sqlite_master WHERE name = 'Towns'"), "0");
  EXPECT_THAT(log, HasSubstr("Line 3 of the script file " + dir_ + "/towns.sql holds U+0141"));
}

// A name on the line after its keyword is checked like one beside it, so
// the table is not created a second time.
TEST_F(SqliteExportTest, DoSqlChecksANameOnTheLineAfterItsKeyword) {
  // The row in sysobjects is what lets the runner find Staff and skip the CREATE.
  Exec("CREATE TABLE Staff (ID int)");
  Exec("INSERT INTO sysobjects VALUES ('Staff', 'U')");
  const std::string log = DoScript("staff", "CREATE TABLE\r\nStaff (ID int)\r\nGO\r\n");
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "Yes");
  EXPECT_THAT(log, HasSubstr("Table Staff already exists, query not run\n"));
}

// A missing script fails the run (SCRIPTSUCCESS No) but is not a database error: ADO_DBERROR stays
// "N".
TEST_F(SqliteExportTest, AMissingScriptIsOnlyAFailedRun) {
  block_.Set("SCRIPTFILE", "absent.sql");
  EXPECT_EQ(DoSQL(block_.get()), -1);
  EXPECT_EQ(block_.Get("SCRIPTSUCCESS"), "No");
  EXPECT_EQ(block_.Get("ADO_DBERROR"), "N");
}

}  // namespace
}  // namespace orva::setup
