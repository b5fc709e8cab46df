/*
 * Loads one XML response document into a table of the reporting database, on its own thread,
 * scanning the text with plain searches rather than an XML parser. Execute reads the report's GUID
 * and Name and looks up the target table in Datasets by the upper-case GUID. It then reads the
 * table's fields and matches each <ColumnInformation> header to a field, giving it the column's ID
 * and adding it to the INSERT column list. Each <Row>'s <Col> values are then put in that column
 * order, turned into SQL literals and inserted one row per statement. Per-load state (fields_,
 * column_ids_, wide_texts_, row_number_, last_values_) is cleared at the start of Execute. Errors
 * do not escape: they end the load and leave their text in error_text_.
 */
#include "emis/plugin/LoadDataThread.h"

#include <algorithm>
#include <cstdint>

#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "emis/plugin/ansi_document.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/sql_literals.h"
#include "emis/plugin/sql_names.h"
#include "emis/plugin/statement_runner.h"
#include "platform/concurrency/handled_exception.h"
#include "platform/text/ansi.h"
#include "platform/text/xml_entities.h"
#include "platform/vocabulary/numconv.h"

namespace orva::emis::plugin {

namespace {

constexpr std::string_view kColumnInfo = "<ColumnInformation>";
constexpr std::string_view kColumnInfoEnd = "</ColumnInformation>";
constexpr size_t kColumnStep = 16;  // characters skipped behind each column's header

// The value of <name>...</name> when its start tag lies before limit; the
// position moves behind the end tag. "" and pos unchanged otherwise.
std::string ReadBoundedValue(std::string_view doc, std::string_view name, size_t& pos,
                             size_t limit) {
  // The limit is checked here; ReadElementValue then searches again from pos, finds the same start
  // tag and decodes entities.
  const std::string open = "<" + std::string(name) + ">";
  size_t start = doc.find(open, pos);
  if (start == std::string_view::npos || start >= limit) return {};
  return TLoadDataThread::ReadElementValue(doc, name, pos);
}

// Fields of these types take BuildValue's date path; every other type is quoted as text.
bool IsDateField(TFieldType t) {
  return t == ftDate || t == ftDateTime || t == ftTimeStamp;
}

// Only character fields are cut to their size: for numbers the size is a
// scale or a byte count, not a width.
bool IsTextField(TFieldType t) {
  return t == ftString || t == ftFixedChar || t == ftWideString;
}

// The text without its blanks.
std::string RemoveBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

// The text of <name>...</name> as it stands, when its start tag lies before
// limit; the position moves behind the end tag. "" and pos unchanged otherwise.
std::string ReadBoundedRaw(std::string_view doc, std::string_view name, size_t& pos, size_t limit) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  size_t start = doc.find(open, pos);
  if (start == std::string_view::npos || start >= limit) return {};
  start += open.size();
  const size_t end = doc.find(close, start);
  if (end == std::string_view::npos) {
    pos = doc.size();
    return std::string(doc.substr(start));
  }
  pos = end + close.size();
  return std::string(doc.substr(start, end - start));
}

}  // namespace

TLoadDataThread::~TLoadDataThread() {
  // The thread is told to stop and joined before the object goes. Execute checks Terminated before
  // each row, so a running load ends with "stopped by user".
  Terminate();
  WaitFor();
}

// Passes three callbacks: the body, the end notice (OnTerminate, only when set), and a handler
// giving error_text_ the same form as Execute's own catch, without the bracketed values.
void TLoadDataThread::Start() {
  // What Execute lets out (memory running out) fails the load as its own errors do.
  thread_.Start([this] { Execute(); },
                [this] {
                  if (OnTerminate) OnTerminate(*this);
                },
                [this](const std::string& what) {
                  error_text_ = "Error loading xml \"" + name_ + "\"\n" + what;
                });
}

// Searches from pos and moves pos behind the end tag; with no end tag the value runs to the
// document's end and pos goes there. With no start tag, pos stays and "" comes back. Entities are
// decoded only when a "&" is present.
std::string TLoadDataThread::ReadElementValue(std::string_view doc, std::string_view name,
                                              size_t& pos) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  size_t start = doc.find(open, pos);
  if (start == std::string_view::npos) return {};
  start += open.size();
  size_t end = doc.find(close, start);
  std::string value;
  if (end == std::string_view::npos) {
    value = std::string(doc.substr(start));
    pos = doc.size();
  } else {
    value = std::string(doc.substr(start, end - start));
    pos = end + close.size();
  }
  if (value.find('&') != std::string::npos)
    value = platform::DecodeXmlEntities(value, platform::XmlEntityCase::kExact);
  return value;
}

// SameText ignores case; the first matching field wins.
TFldDef* TLoadDataThread::FindFieldByName(std::string_view name) {
  for (TFldDef& f : fields_) {
    if (platform::SameText(f.FieldName, name)) return &f;
  }
  return nullptr;
}

// ColumnID 0 is how ReadColumnInformation tells a field that has no column yet.
const TFldDef* TLoadDataThread::FindFieldByColumnID(int32_t id) const {
  for (const TFldDef& f : fields_) {
    if (f.ColumnID == id) return &f;
  }
  return nullptr;
}

// Starts each field with ColumnID 0. An empty table name leaves fields_ empty without touching the
// connection.
void TLoadDataThread::ReadFieldDefs(const std::string& table) {
  fields_.clear();
  if (table.empty()) return;
  if (!Supported(Interface)) throw EEMISPluginError(UnsupportedInterfaceText(Interface));
  if (!Connection) throw EEMISPluginError("Not logged in to the reporting database");
  std::vector<data::FieldDef> defs = Connection->GetTableFields(table);
  // For example, "Results" finds nothing when the table is stored as "RESULTS", so the table names
  // are searched case-insensitively and the stored name is used.
  if (defs.empty()) {
    // A table created without quotes may be stored in another case.
    for (const std::string& name : Connection->GetTableNames()) {
      if (platform::SameText(name, table)) {
        defs = Connection->GetTableFields(name);
        break;
      }
    }
  }
  for (const data::FieldDef& d : defs) fields_.push_back({d.name, 0, d.data_type, d.size});
}

// Finds the block from the document's start whatever pos holds, then moves pos through it. Each
// column's header, with its blanks removed, must name a field not yet given a column, and its ID
// must be new. The column list takes the trimmed header upper-cased: "Patient Id" gives
// "PATIENTID".
std::string TLoadDataThread::ReadColumnInformation(size_t& pos) {
  std::string columns;
  column_ids_.clear();
  const std::string_view doc = Document;
  size_t start = doc.find(kColumnInfo);
  if (start == std::string_view::npos) return columns;
  size_t end = doc.find(kColumnInfoEnd, start);
  if (end == std::string_view::npos) end = doc.size();
  pos = start;
  while (pos < end) {
    // The column's tags must stand inside the block: a scan that would reach
    // into the rows ends here.
    size_t id_at = doc.find("<ID>", pos);
    if (id_at == std::string_view::npos || id_at >= end) break;
    std::string id = ReadBoundedValue(doc, "ID", pos, end);
    std::string header = RemoveBlanks(ReadBoundedValue(doc, "Header", pos, end));
    pos += kColumnStep;
    TFldDef* field = FindFieldByName(header);
    if (field == nullptr) {
      throw EEMISPluginError("Field (" + header + ") not found in table (" + table_ + ")");
    }
    if (field->ColumnID != 0) {
      throw EEMISPluginError("Duplicate field name found in xml (" + header + ")");
    }
    int32_t column_id = 0;
    if (!platform::TryStrToInt(id, column_id)) column_id = 0;
    // Rows name their values by ID: two columns of one ID would misplace them.
    if (std::find(column_ids_.begin(), column_ids_.end(), column_id) != column_ids_.end()) {
      throw EEMISPluginError("Duplicate column ID found in xml (" + id + ")");
    }
    field->ColumnID = column_id;
    column_ids_.push_back(column_id);
    if (!columns.empty()) columns += ", ";
    columns += platform::AsciiUpper(common::Trim(header));
  }
  // Behind the end tag, or at the document's end when the block is not closed.
  pos = end == doc.size() ? end : end + kColumnInfoEnd.size();
  return columns;
}

// Returns false when no <Row> is left or the row has no end tag (pos then goes to the end), which
// ends Execute's loop. It reads at most max_values columns. A <Col> whose end lies beyond the row
// stops the reading, leaving a short row.
bool TLoadDataThread::ReadRow(size_t& pos, size_t max_values, std::vector<RowValue>& row) {
  row.clear();
  const std::string_view doc = Document;
  size_t start = doc.find("<Row>", pos);
  if (start == std::string_view::npos) return false;
  size_t end = doc.find("</Row>", start);
  if (end == std::string_view::npos) {
    pos = doc.size();
    return false;
  }
  // Columns are read only inside this row.
  size_t p = start + 5;
  while (p < end && row.size() < max_values) {
    size_t col = doc.find("<Col>", p);
    if (col == std::string_view::npos || col >= end) break;
    size_t col_end = doc.find("</Col>", col);
    if (col_end == std::string_view::npos || col_end > end) break;
    size_t q = col;
    std::string id_text = ReadBoundedValue(doc, "ID", q, col_end);
    int32_t id = -1;
    // An ID that is not a number becomes -1, which BuildValues then refuses as belonging to no
    // column.
    if (!platform::TryStrToInt(id_text, id)) id = -1;
    RowValue v{{}, id, {}};
    ReadDocumentValue(ReadBoundedRaw(doc, "Val", q, col_end), v.value, v.wide);
    row.push_back(std::move(v));
    p = col_end + 6;
  }
  pos = end + 6;
  return true;
}

// Text fields are cut to their size; wide text goes through wide_texts_ with a row and field label
// for its messages. Dates accept "N" (NULL), a year "1998" (→ "01/01/1998") and month/year
// "03/1998" (→ "01/03/1998"), parse with FormatSettings and come out quoted as dd.mm.yyyy for
// dbSQLServerUK, else mm/dd/yyyy. A zero date gives NULL.
std::string TLoadDataThread::BuildValue(const RowValue& v) {
  static const TFldDef kNoField;
  const TFldDef* field = FindFieldByColumnID(v.id);
  // A value whose ID names no field is handled as a default field: not a date, and not cut to a
  // width.
  if (field == nullptr) field = &kNoField;
  if (!IsDateField(field->DataType)) {
    const int32_t width = IsTextField(field->DataType) ? field->Size : 0;
    if (!v.wide.empty()) {
      return wide_texts_.Value(v.wide, width,
                               wide_texts_.HoldsUnicode(Connection, table_, field->FieldName),
                               "data set " + guid_ + ", row " + std::to_string(row_number_) +
                                   ", field " + field->FieldName);
    }
    return QuoteSQLText(v.value, width);
  }
  std::string value = v.value;
  if (value == "N") {
    value.clear();
  } else if (int32_t year = 0; value.size() == 4 && platform::TryStrToInt(value, year)) {
    value = "01/01/" + value;
  } else if (value.size() == 7 && value[2] == '/') {
    value = "01/" + value;
  }
  if (value.empty()) return "NULL";
  TDateTime dt = 0;
  if (!TryStrToDate(value, dt, FormatSettings)) {
    // The last ")" has no opening one; it stays, as clients read the text.
    throw EEMISPluginError("Invalid date (" + v.value + ") for field " + std::to_string(v.id) +
                           ")");
  }
  if (dt == 0) return "NULL";
  return "'" +
         FormatDateTime(
             IntDBType == common::TIntDBType::dbSQLServerUK ? "dd.mm.yyyy" : "mm/dd/yyyy", dt,
             FormatSettings) +
         "'";
}

// For example, with column_ids_ {3, 1} and a row holding IDs 1 then 3, the values come out as ID
// 3's then ID 1's, matching the column list. A repeated ID takes its first value.
std::string TLoadDataThread::BuildValues(const std::vector<RowValue>& row) {
  wide_texts_.NextStatement();
  ++row_number_;
  // Each column of the statement's list takes the value whose ID names it,
  // whatever the order of the row's columns; a value no column takes would be
  // lost.
  for (const RowValue& v : row) {
    if (std::find(column_ids_.begin(), column_ids_.end(), v.id) == column_ids_.end()) {
      throw EEMISPluginError("Row with a value for no column (ID " + std::to_string(v.id) + ")");
    }
  }
  std::string values;
  for (int32_t id : column_ids_) {
    const RowValue* found = nullptr;
    for (const RowValue& v : row) {
      if (v.id == id) {
        found = &v;
        break;
      }
    }
    if (found == nullptr) {
      throw EEMISPluginError("Row without a value for column " + std::to_string(id));
    }
    if (!values.empty()) values += ", ";
    values += BuildValue(*found);
  }
  return values;
}

// The wide texts gathered for this statement go with it.
void TLoadDataThread::ExecSQL(const std::string& statement) {
  RunStatement(Connection, Interface, statement, wide_texts_.Params());
}

void TLoadDataThread::Execute() {
  error_text_.clear();
  fields_.clear();
  column_ids_.clear();
  guid_.clear();
  name_.clear();
  table_.clear();
  last_values_.clear();
  wide_texts_.Reset();
  row_number_ = 0;
  // It lives to the end of Execute, past the catch, so it sees a failed load too.
  const common::LogNarrowedAtEnd log_changed(wide_texts_.Narrowed());
  const std::string_view doc = Document;
  // A document without the response tag ends the load with error_text_ empty.
  if (doc.empty() || !platform::AsciiContainsText(doc, "<responsedocument>")) return;
  try {
    if (Terminated()) throw EEMISPluginError("Data loading stopped by user");
    size_t pos = doc.find("<ReportID>");
    // GUID and Name are searched from <ReportID> when it exists, else from the start.
    if (pos == std::string_view::npos) pos = 0;
    guid_ = ReadElementValue(doc, "GUID", pos);
    name_ = ReadElementValue(doc, "Name", pos);
    const std::string upper_guid = platform::AsciiUpper(guid_);
    // An exact match against the upper-case GUID; with no match table_ stays empty.
    for (const auto& [set_name, table] : Datasets) {
      if (set_name == upper_guid) {
        table_ = table;
        break;
      }
    }
    CheckTargetTableName(table_);
    ReadFieldDefs(table_);
    const size_t field_count = fields_.size();
    const std::string columns = ReadColumnInformation(pos);
    // Every field of the table must have exactly one column, or no row is loaded.
    if (column_ids_.size() != field_count) {
      throw EEMISPluginError("Table (" + table_ + ") has " + std::to_string(field_count) +
                             " fields but the result has " + std::to_string(column_ids_.size()) +
                             " columns");
    }
    std::vector<RowValue> row;
    while (true) {
      if (Terminated()) throw EEMISPluginError("Data loading stopped by user");
      if (!ReadRow(pos, field_count, row)) break;
      // Short and empty rows are skipped.
      if (field_count == 0 || row.size() != field_count) continue;
      last_values_ = BuildValues(row);
      if (last_values_.empty()) continue;
      ExecSQL("INSERT INTO " + table_ + " (" + columns + ") VALUES (" + last_values_ + ")");
    }
  } catch (...) {
    // last_values_ is set only after BuildValues returns, so when building a row fails the
    // brackets hold the previous row's values; when the INSERT fails they hold the failing row's.
    error_text_ = "Error loading xml \"" + name_ + "\"\n" + platform::HandledExceptionText() +
                  "\n [" + last_values_ + "]";
  }
}

}  // namespace orva::emis::plugin
