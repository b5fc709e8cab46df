/*
 * Tests the binary dataset stream through TDABINAdapter. It checks the exact bytes of a small
 * stream and how row counts, cursor position and field kinds shape what is written. It also
 * round-trips schemas, rows and deltas through a second adapter. Small helpers build expected
 * bytes and cut the row section out of a written stream, so most checks compare hex text. The
 * failure tests check the error message and that DisableCount is back to zero, meaning controls
 * were enabled again after the throw. Reading tests call InitializeStreamer in a read mode, then
 * ReadDataset or ReadDelta, then FinalizeStreamer.
 */
#include "wire/dastream/da_bin_adapter.h"

#include <gtest/gtest.h>

#include <limits>

#include "wire/dastream/da_memory_dataset.h"
#include "wire/dastream/dataset_stream_reader.h"
#include "wire/wire_errors.h"
#include "wire/wire_for_tests.h"

namespace orva::wire::dastream {
namespace {

using testing::Hex;
using testing::Le32;
using testing::ToHex;

// Builds a length-prefixed name: one byte holding the length, then the text. The length passes
// through a char, so names must be shorter than 256 characters.
std::string Prop(const std::string& name) {
  return std::string(1, static_cast<char>(name.size())) + name;
}
// Prefixes the length-prefixed text with the fixed byte that the expected schema puts before
// identifier values such as datInteger.
std::string Ident(const std::string& v) {
  return "\x07" + Prop(v);
}

// Integer field of size 0, the field kind most tests use.
TDAField IntField(const std::string& name) {
  return ResultField(name, ftInteger, 0);
}

// Writes the dataset as the only element of a fresh stream through WriteDatasetToStream, which
// initializes, writes and finalizes. The returned row count goes back through rows when it is
// given. A max_rows of -1 means no limit, as MaxRows shows.
std::string Write(IDADataset& ds, int options = woRows | woSchema, int max_rows = -1,
                  int* rows = nullptr) {
  MemoryStream s;
  TDABINAdapter adapter;
  const int n = adapter.WriteDatasetToStream(s, ds, options, max_rows);
  if (rows != nullptr) *rows = n;
  return s.Release();
}

// The bytes of the one element's rows: after the schema, before the table.
std::string RowBytes(const std::string& stream) {
  // The table position sits right after the eight-character magic, at offset 8, and the end of the
  // schema is read at offset 13. Only the two low bytes of each little-endian value are read, so
  // the stream must be shorter than 65536 bytes.
  const uint32_t end_of_schema =
      static_cast<uint8_t>(stream[13]) | (static_cast<uint8_t>(stream[14]) << 8);
  const uint32_t table = static_cast<uint8_t>(stream[8]) | (static_cast<uint8_t>(stream[9]) << 8);
  // The row section runs from the end of the schema up to the element table. For one element, that
  // is its count followed by the values.
  return stream.substr(end_of_schema, table - end_of_schema);
}

// Builds the whole expected stream by hand for one integer field and one row: the magic, the
// header values, the field's properties in their written order, the row section, and the element
// table naming DynamicDataset. Checking the size first makes a changed layout show up as a length
// mismatch before the byte comparison.
TEST(BinDataStream, WorkedExampleOf194Bytes) {
  TDAMemoryDataset ds("DynamicDataset", {IntField("ID")});
  ds.AddRow({Variant(5)});
  int rows = 0;
  const std::string bytes = Write(ds, woRows | woSchema, -1, &rows);
  const std::string item = Prop("Name") + "\x06\x02ID" + Prop("DataType") + Ident("datInteger") +
                           Prop("BlobType") + Ident("dabtUnknown") + Prop("DisplayWidth") +
                           Hex("0200") + Prop("Alignment") + Ident("taLeftJustify") +
                           Prop("InPrimaryKey") + Hex("08") + Prop("Calculated") + Hex("08") +
                           Prop("Lookup") + Hex("08") + Prop("LookupCache") + Hex("08");
  const std::string expected = "DABIN100" + Hex("AC000000 09 A4000000 0201 0E 01") + item +
                               Hex("0000 0200 01000000 0206 0205 0201 0200") + "\x06\x0E" +
                               "DynamicDataset" + Hex("020C");
  EXPECT_EQ(expected.size(), 194u);
  EXPECT_EQ(ToHex(bytes), ToHex(expected));
  EXPECT_EQ(rows, 1);
}

// 12 is the eight-byte magic plus the four-byte table position. After writing, the stream is
// therefore left just past the table offset, not at its end.
TEST(BinDataStream, StreamIsLeftBehindTheTableOffset) {
  TDAMemoryDataset ds("D", {IntField("ID")});
  MemoryStream s;
  TDABINAdapter().WriteDatasetToStream(s, ds, woRows | woSchema, -1);
  EXPECT_EQ(s.Position(), 12u);
}

TEST(BinDataStream, MaxRows) {
  struct Case {
    int max_rows;
    int written;
  };
  // 0 writes nothing, -1 writes every row, a limit above the row count writes all three, and 2
  // stops after two. The count stored at the start of the row section must match the count
  // returned.
  for (const Case c : {Case{0, 0}, Case{-1, 3}, Case{5, 3}, Case{2, 2}}) {
    TDAMemoryDataset ds("D", {IntField("ID")});
    for (int i = 0; i < 3; ++i) ds.AddRow({Variant(i)});
    int rows = -99;
    const std::string bytes = Write(ds, woRows | woSchema, c.max_rows, &rows);
    EXPECT_EQ(rows, c.written);
    EXPECT_EQ(RowBytes(bytes).substr(0, 4), Le32(c.written)) << c.max_rows;
  }
}

TEST(BinDataStream, RowsStartAtTheCurrentRecord) {
  TDAMemoryDataset ds("D", {IntField("ID")});
  for (int i = 0; i < 3; ++i) ds.AddRow({Variant(i)});
  ds.Open();
  // With the cursor moved to record 2 of three, the written count is one. Writing therefore begins
  // at the current record instead of rewinding to the first.
  ds.SetRecNo(2);
  EXPECT_EQ(ToHex(RowBytes(Write(ds))), ToHex(Le32(1) + Hex("0206 0202")));
}

TEST(BinDataStream, WithoutRowsFlagCountIsMinusOne) {
  TDAMemoryDataset ds("D", {IntField("ID")});
  ds.AddRow({Variant(1)});
  const std::string bytes = Write(ds, woSchema);
  // Without woRows the count slot is still written and holds -1, and nothing follows it in the row
  // section.
  EXPECT_EQ(RowBytes(bytes), Le32(-1));
  // Without the schema flag: false and an end-of-schema of 0.
  const std::string no_schema = Write(ds, woRows);
  // Offset 12 is just past the table position, where the schema flag and the end-of-schema value
  // begin.
  EXPECT_EQ(ToHex(no_schema.substr(12, 5)), "08 00 00 00 00");
}

// Each case writes a one-field, one-row dataset. It compares the row section with a count of one
// plus the case's marker and value bytes.
TEST(BinDataStream, ValueEncodingByMarker) {
  struct Case {
    const char* what;
    TFieldType type;
    Variant value;
    std::string bytes;  // marker and value
  };
  // Cases sit on either side of the points where the expected bytes change form: 255 and 256
  // characters, 127 and 128, 32767 and 32768, and wide text that is all ASCII against text that is
  // not. A BCD field given a double is expected to produce the same bytes as the currency case.
  const Case cases[] = {
      {"null", ftInteger, Variant::Null(), Hex("0200")},
      {"empty string", ftString, Variant(""), Hex("0201 0600")},
      {"empty wide string", ftWideString, Variant(std::u16string()), Hex("020B 12 00000000")},
      {"127", ftInteger, Variant(127), Hex("0206 027F")},
      {"128", ftInteger, Variant(128), Hex("0206 038000")},
      {"-128", ftInteger, Variant(-128), Hex("0206 0280")},
      {"-129", ftInteger, Variant(-129), Hex("0206 037FFF")},
      {"32767", ftInteger, Variant(32767), Hex("0206 03FF7F")},
      {"32768", ftInteger, Variant(32768), Hex("0206 0400800000")},
      {"large 2^31", ftLargeint, Variant(int64_t{1} << 31), Hex("0207 13 0000008000000000")},
      {"large small", ftLargeint, Variant(int64_t{5}), Hex("0207 0205")},
      {"boolean", ftBoolean, Variant(true), Hex("0208 09")},
      {"float 1.0", ftFloat, Variant(1.0), Hex("0203 05 0000000000000080FF3F")},
      {"currency 1.5", ftCurrency, Variant::Currency(15000), Hex("0204 10 983A000000000000")},
      {"currency from double", ftFMTBcd, Variant(1.5), Hex("0204 10 983A000000000000")},
      {"date", ftDateTime, Variant::Date(2.5), Hex("0202 11 0000000000000440")},
      {"string 255", ftString, Variant(std::string(255, 'a')),
       Hex("0201 06FF") + std::string(255, 'a')},
      {"string 256", ftString, Variant(std::string(256, 'a')),
       Hex("0201 0C") + Le32(256) + std::string(256, 'a')},
      {"string not ASCII", ftString, Variant(std::string("caf\xE9")),
       Hex("0201 14") + Le32(5) + "caf\xC3\xA9"},
      {"blob 255", ftBlob, Variant::ByteArray(std::string(255, '\x01')),
       Hex("020A 06FF") + std::string(255, '\x01')},
      {"blob 256", ftBlob, Variant::ByteArray(std::string(256, '\x01')),
       Hex("020A 0C") + Le32(256) + std::string(256, '\x01')},
      {"memo text", ftMemo, Variant("notes"), Hex("0209 0605") + "notes"},
      {"wide ASCII", ftWideString, Variant(std::u16string(u"ab")), Hex("020B 0602 6162")},
      {"wide ASCII 255", ftWideString, Variant(std::u16string(255, u'w')),
       Hex("020B 06FF") + std::string(255, 'w')},
      {"wide ASCII 600", ftWideString, Variant(std::u16string(600, u'w')),
       Hex("020B 0C") + Le32(600) + std::string(600, 'w')},
      {"wide long, one accent at the end", ftWideString,
       Variant(std::u16string(600, u'w') + u"\u00e9"),
       Hex("020B 14") + Le32(602) + std::string(600, 'w') + "\xC3\xA9"},
      {"wide one accent", ftWideString, Variant(std::u16string(u"\u00e9")),
       Hex("020B 12 01000000 E900")},
      {"wide mixed", ftWideString, Variant(std::u16string(u"ab\u00e9")),
       Hex("020B 14 04000000 6162C3A9")},
      {"wide outside the code page", ftWideString, Variant(std::u16string(u"abc\u0416")),
       Hex("020B 14 05000000 616263D096")},
  };
  for (const Case& c : cases) {
    TDAMemoryDataset ds("D", {ResultField("F", c.type, 0)});
    ds.AddRow({c.value});
    EXPECT_EQ(ToHex(RowBytes(Write(ds))), ToHex(Le32(1) + c.bytes)) << c.what;
  }
}

// The calculated and lookup columns are left out of the row, so only ID's value follows the count
// of one.
TEST(BinDataStream, CalculatedAndLookupFieldsAreSkipped) {
  TDAField calc = IntField("C");
  calc.Calculated = true;
  TDAField look = IntField("L");
  look.Lookup = true;
  TDAMemoryDataset ds("D", {calc, IntField("ID"), look});
  ds.AddRow({Variant(1), Variant(2), Variant(3)});
  EXPECT_EQ(ToHex(RowBytes(Write(ds))), ToHex(Le32(1) + Hex("0206 0202")));
}

TEST(BinDataStream, RefusesWhatItCannotWrite) {
  struct Case {
    const char* what;
    TFieldType type;
    Variant value;
    const char* message;
  };
  // The blob case expects a specific message. The text-in-integer case only has to throw, so its
  // message is null and not compared.
  const Case cases[] = {
      {"blob of variants", ftBlob, Variant::Array(varVariant, 0, {Variant(1)}),
       "Invalid variant type (8204) for Blob."},
      {"text as integer", ftInteger, Variant("x"), nullptr},
  };
  for (const Case& c : cases) {
    TDAMemoryDataset ds("D", {ResultField("F", c.type, 0)});
    ds.AddRow({c.value});
    try {
      Write(ds);
      ADD_FAILURE() << c.what;
    } catch (const std::exception& e) {
      if (c.message != nullptr) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    // Checked after every failure: the writer disabled controls during the write and must have
    // enabled them again on the error path.
    EXPECT_EQ(ds.DisableCount(), 0) << "controls enabled again after " << c.what;
  }
  // ftADT is refused while the field is being built, before any writing.
  try {
    ResultField("X", ftADT, 0);
    ADD_FAILURE();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "FieldType ftADT (26) is not supported");
  }
}

// The names differ only in case. The streamer indexes names upper-cased, so the second counts as a
// duplicate.
TEST(BinDataStream, SecondDatasetOfOneNameFailsBeforeWriting) {
  TDAMemoryDataset a("Same", {IntField("ID")});
  TDAMemoryDataset b("SAME", {IntField("ID")});
  MemoryStream s;
  TDABINAdapter adapter;
  adapter.InitializeStreamer(&s, aiWrite);
  adapter.WriteDataset(a, woRows | woSchema, -1);
  const size_t size = s.Size();
  try {
    adapter.WriteDataset(b, woRows | woSchema, -1);
    FAIL();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "A dataset called \"SAME\" is already present");
  }
  // An unchanged size shows the duplicate check runs before any of the second dataset's bytes
  // reach the stream.
  EXPECT_EQ(s.Size(), size);
  adapter.FinalizeStreamer();
}

// Every non-default field attribute, a parameter, a full row and an all-null row are written and
// read back. The lookup name is lower case to show that element lookup ignores case.
TEST(BinDataStream, SchemaAndRowsRoundTrip) {
  TDAField name = ResultField("Name", ftString, 40);
  name.Description = "caf\xE9 name";
  name.Required = true;
  name.LogChanges = false;
  name.Visible = false;
  name.ReadOnly = true;
  name.CustomAttributes = {"a=1", "b=2"};
  name.Alignment = taCenter;
  name.BlobType = dabtMemo;
  name.InPrimaryKey = true;
  name.DisplayWidth = 300;
  std::vector<TDAField> fields = {IntField("ID"),
                                  name,
                                  ResultField("Born", ftDateTime, 0),
                                  ResultField("Money", ftCurrency, 0),
                                  ResultField("Ratio", ftFloat, 0),
                                  ResultField("Big", ftLargeint, 0),
                                  ResultField("Flag", ftBoolean, 0),
                                  ResultField("Memo", ftMemo, 0),
                                  ResultField("Wide", ftWideString, 0)};
  TDAMemoryDataset ds("People", fields);
  TDAParam p;
  p.Name = "P1";
  p.DataType = datInteger;
  p.ParamType = daptInput;
  ds.MutableParams().push_back(p);
  ds.AddRow({Variant(1), Variant("Ann"), Variant::Date(40000.5), Variant::Currency(-12345),
             Variant(0.1), Variant(int64_t{-1} << 40), Variant(false), Variant("long text"),
             Variant(std::u16string(u"\u0416x"))});
  ds.AddRow(std::vector<Variant>(fields.size(), Variant::Null()));
  const std::string bytes = Write(ds);

  MemoryStream s(bytes);
  TDABINAdapter reader;
  // aiReadFromBeginning rewinds the stream before the element table is read.
  reader.InitializeStreamer(&s, aiReadFromBeginning);
  ASSERT_EQ(reader.DatasetCount(), 1u);
  EXPECT_EQ(reader.DatasetInfo(0).Name, "People");
  TDAMemoryDataset out("x");
  // apply_schema true sets the empty target's fields and params before the rows are read.
  reader.ReadDataset("people", out, true);
  reader.FinalizeStreamer();
  EXPECT_EQ(out.Fields(), fields);
  EXPECT_EQ(out.Params(), ds.Params());
  EXPECT_TRUE(out.Fields()[1].ReadOnly) << "read-only flag restored";
  ASSERT_EQ(out.Rows().size(), 2u);
  const auto& r = out.Rows()[0];
  EXPECT_EQ(r[0].AsInteger(), 1);
  EXPECT_EQ(r[1], Variant("Ann"));
  EXPECT_EQ(r[2], Variant::Date(40000.5));
  EXPECT_EQ(r[3], Variant::Currency(-12345));
  EXPECT_EQ(r[4], Variant(0.1));
  EXPECT_EQ(r[5].AsInt64(), int64_t{-1} << 40);
  EXPECT_EQ(r[6], Variant(false));
  EXPECT_EQ(r[7], Variant("long text"));
  EXPECT_EQ(r[8], Variant(std::u16string(u"\u0416x")));
  // The all-null row must come back null in every column.
  for (const Variant& v : out.Rows()[1]) EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(out.DisableCount(), 0);
}

// A dataset other than the in-memory one (rows arrive through Append,
// SetFieldValue and Post), keeping them in an in-memory one.
class OtherDataset : public IDADataset {
 public:
  // Every override forwards to the wrapped table and keeps no state of its own. The wrapped table
  // afterwards shows exactly what the reader did through the interface.
  explicit OtherDataset(TDAMemoryDataset& rows) : rows_(rows) {}
  std::string Name() const override { return rows_.Name(); }
  const std::vector<TDAField>& Fields() const override { return rows_.Fields(); }
  const std::vector<TDAParam>& Params() const override { return rows_.Params(); }
  void SetFields(std::vector<TDAField> f) override { rows_.SetFields(std::move(f)); }
  void SetParams(std::vector<TDAParam> p) override { rows_.SetParams(std::move(p)); }
  void SetFieldReadOnly(size_t f, bool ro) override { rows_.SetFieldReadOnly(f, ro); }
  bool Active() const override { return rows_.Active(); }
  void Open() override { rows_.Open(); }
  bool Eof() override { return rows_.Eof(); }
  void Next() override { rows_.Next(); }
  void DisableControls() override { rows_.DisableControls(); }
  void EnableControls() override { rows_.EnableControls(); }
  bool FieldIsNull(size_t f) override { return rows_.FieldIsNull(f); }
  Variant FieldValue(size_t f) override { return rows_.FieldValue(f); }
  void Append() override { rows_.Append(); }
  void SetFieldValue(size_t f, const Variant& v) override { rows_.SetFieldValue(f, v); }
  void Post() override { rows_.Post(); }
  void Cancel() override { rows_.Cancel(); }

 private:
  // Held by reference, so the wrapped table must outlive this object.
  TDAMemoryDataset& rows_;
};

// The in-memory dataset is filled value by value, any other through Append
// and Post: both end with the same rows, whole rows only when the stream
// fails inside a row, and the cursor on the last row read.
TEST(BinDataStream, EveryDatasetReadsTheSameRows) {
  const std::vector<TDAField> fields = {IntField("ID"),
                                        ResultField("Name", ftString, 40),
                                        ResultField("Born", ftDateTime, 0),
                                        ResultField("Money", ftCurrency, 0),
                                        ResultField("Ratio", ftFloat, 0),
                                        ResultField("Big", ftLargeint, 0),
                                        ResultField("Flag", ftBoolean, 0),
                                        ResultField("Memo", ftMemo, 0),
                                        ResultField("Wide", ftWideString, 0)};
  TDAMemoryDataset ds("D", fields);
  // The values probe edges: an empty string, a negative date, a tiny double, the largest int64, a
  // memo above 65535 characters, and wide text with a character outside the basic plane.
  ds.AddRow({Variant(1), Variant(""), Variant::Date(-1.75), Variant::Currency(12345678),
             Variant(1e-300), Variant(std::numeric_limits<int64_t>::max()), Variant(true),
             Variant(std::string(70000, 'm')), Variant(std::u16string(u"\u0416\U0001F600"))});
  ds.AddRow(std::vector<Variant>(fields.size(), Variant::Null()));
  ds.AddRow({Variant(3), Variant("O'Brien \xE9"), Variant::Date(45000.5), Variant::Currency(-1),
             Variant(-0.5), Variant(int64_t{-1} << 40), Variant(false), Variant("bad"),
             Variant(std::u16string())});
  const std::string good = Write(ds);
  std::string broken = good;
  broken[broken.rfind("bad") - 2] = 0x05;  // the third row's memo tagged as a float
  // Each stream is read twice, into the in-memory table directly and through the wrapper. The
  // broken stream must fail with the given message after the two earlier rows.
  for (const auto& [stream, error] :
       {std::pair<std::string, std::string>{good, ""}, {broken, "Invalid property value"}}) {
    std::vector<std::vector<Variant>> rows[2];
    for (int other = 0; other < 2; ++other) {
      SCOPED_TRACE(std::string(error.empty() ? "good" : "broken") + (other ? ", other" : ""));
      MemoryStream s(stream);
      TDABINAdapter reader;
      reader.InitializeStreamer(&s, aiReadFromBeginning);
      TDAMemoryDataset table("t");
      OtherDataset through(table);
      IDADataset& target = other ? static_cast<IDADataset&>(through) : table;
      try {
        reader.ReadDataset("D", target, true);
        EXPECT_EQ(error, "");
      } catch (const EReadError& e) {
        EXPECT_EQ(e.what(), error);
      }
      // Rows are taken from the memory table in both passes, because the wrapper writes into it.
      rows[other] = table.Rows().Values();
      // The broken stream keeps two rows: the third row, which fails partway, is dropped rather
      // than left half filled.
      ASSERT_EQ(rows[other].size(), error.empty() ? 3u : 2u);
      // The cursor stays on the last row read, so field 0 gives that row's first value.
      EXPECT_EQ(table.FieldValue(0), rows[other].back()[0]);
      // Adding a row after the read, even after a failure, shows the table is left usable with all
      // nine columns in place.
      table.AddRow(std::vector<Variant>(fields.size(), Variant(7)));
      EXPECT_EQ(table.Rows()[rows[other].size()][8], Variant(7));
    }
    // Both paths must agree with each other and with the source rows.
    EXPECT_EQ(rows[0], rows[1]);
    for (size_t i = 0; i < rows[0].size(); ++i) EXPECT_EQ(rows[0][i], ds.Rows().Values()[i]);
  }
}

// Writes two deltas and a null pointer into one stream. It then reads the deltas back by names in
// other case: one through the pointer overload, which looks up the delta's own Name, and one by
// string.
TEST(BinDataStream, DeltaRoundTrip) {
  TDADelta d;
  d.Name = "Changes";
  d.LoggedFields = {{"ID", datInteger}, {"Pic", datBlob}, {"Note", datWideString}};
  d.KeyFields = {"ID"};
  TDADeltaChange c;
  c.ChangeType = ctUpdate;
  c.RecID = 300;
  c.Status = 2;
  c.Message = "ok";
  c.NewValues = {Variant(7), Variant::ByteArray(std::string("\x00\x01", 2)),
                 Variant(std::u16string(u"n\u00e9"))};
  // The old values mix an unassigned Variant and a null one, and the reader must keep the two
  // distinct.
  c.OldValues = {Variant(6), Variant(), Variant::Null()};
  d.Changes = {c};
  TDADelta empty;
  empty.Name = "None";
  empty.LoggedFields = {{"ID", datInteger}};

  MemoryStream s;
  TDABINAdapter w;
  w.InitializeStreamer(&s, aiWrite);
  w.WriteDelta(d);
  w.WriteDelta(empty);
  // A null pointer is refused by the overload before anything is written.
  EXPECT_THROW(w.WriteDelta(static_cast<const TDADelta*>(nullptr)), EDAException);
  w.FinalizeStreamer();

  TDABINAdapter r;
  // The same stream object is reused. aiReadFromBeginning moves it back from the end of the write.
  r.InitializeStreamer(&s, aiReadFromBeginning);
  ASSERT_EQ(r.DeltaCount(), 2u);
  TDADelta back;
  back.Name = "changes";
  r.ReadDelta(&back);
  EXPECT_EQ(back.LoggedFields, d.LoggedFields);
  EXPECT_EQ(back.KeyFields, d.KeyFields);
  ASSERT_EQ(back.Changes.size(), 1u);
  const TDADeltaChange& bc = back.Changes[0];
  EXPECT_EQ(bc.ChangeType, ctUpdate);
  EXPECT_EQ(bc.RecID, 300);
  EXPECT_EQ(bc.Status, 2);
  EXPECT_EQ(bc.Message, "ok");
  EXPECT_EQ(bc.NewValues[0].AsInteger(), 7);
  EXPECT_EQ(bc.NewValues[1], Variant::ByteArray(std::string("\x00\x01", 2)));
  EXPECT_EQ(bc.NewValues[2], Variant(std::u16string(u"n\u00e9")));
  EXPECT_TRUE(bc.OldValues[1].IsEmpty());
  EXPECT_TRUE(bc.OldValues[2].IsNull());
  TDADelta none;
  // An element with no changes still carries its logged fields.
  r.ReadDelta("NONE", none);
  EXPECT_TRUE(none.Changes.empty());
  EXPECT_EQ(none.LoggedFields.size(), 1u);
}

// A dataset's rows and a delta's changes have no limit of their own by
// default; a reader given a lower one reads up to it and refuses a stream
// past it as it refuses a count the stream cannot hold.
TEST(BinDataStream, RowsAndChangesPastTheLimitAreRefused) {
  // One dataset and one delta, with three entries each. Limits of int32 max and 3 read them whole,
  // while 2 is refused. Only dataset_rows is set, and the delta read is expected to follow that
  // limit too.
  TDAMemoryDataset ds("D", {IntField("ID")});
  TDADelta d;
  d.Name = "Changes";
  d.LoggedFields = {{"ID", datInteger}};
  for (int i = 0; i < 3; ++i) {
    ds.AddRow({Variant(i)});
    TDADeltaChange c;
    c.ChangeType = ctInsert;
    c.RecID = i;
    c.NewValues = {Variant(i)};
    c.OldValues = {Variant()};
    d.Changes.push_back(c);
  }
  const std::string rows = Write(ds);
  MemoryStream changes;
  TDABINAdapter w;
  w.InitializeStreamer(&changes, aiWrite);
  w.WriteDelta(d);
  w.FinalizeStreamer();
  for (const int32_t limit : {std::numeric_limits<int32_t>::max(), 3, 2}) {
    SCOPED_TRACE(limit);
    platform::ReaderLimits limits;
    limits.dataset_rows = limit;
    const std::string error = limit < 3 ? "Stream read error" : "";
    try {
      // ReadDatasetStream is given the limits as well, with no params and ANSI text.
      EXPECT_EQ(ReadDatasetStream(rows, {}, StreamText::kAnsi, limits)->Rows().size(), 3u);
      EXPECT_EQ(error, "");
    } catch (const EReadError& e) {
      EXPECT_EQ(e.what(), error);
    }
    // The reader takes the limits at construction. Each pass rewinds the shared stream through
    // aiReadFromBeginning.
    TDABINAdapter r(limits);
    r.InitializeStreamer(&changes, aiReadFromBeginning);
    TDADelta back;
    try {
      r.ReadDelta("Changes", back);
      EXPECT_EQ(back.Changes.size(), 3u);
      EXPECT_EQ(error, "");
    } catch (const EReadError& e) {
      EXPECT_EQ(e.what(), error);
    }
    r.FinalizeStreamer();
  }
}

// An array in an integer column fails as a generic write error. The same array in a blob column
// fails with the blob type message.
TEST(BinDataStream, DeltaRefusesArraysAndNonByteBlobs) {
  TDADelta d;
  d.Name = "D";
  d.LoggedFields = {{"A", datInteger}};
  TDADeltaChange c;
  c.NewValues = {Variant::Array(varVariant, 0, {})};
  c.OldValues = {Variant()};
  d.Changes = {c};
  MemoryStream s;
  TDABINAdapter w;
  w.InitializeStreamer(&s, aiWrite);
  try {
    w.WriteDelta(d);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  // A new name keeps the second write clear of the duplicate-name check, whatever the failed write
  // left in the element list.
  d.Name = "D2";
  d.LoggedFields = {{"B", datBlob}};
  try {
    w.WriteDelta(d);
    FAIL();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "Invalid variant type (8204) for Blob.");
  }
  w.FinalizeStreamer();
}

// A table position of 12 points right after the header, so the element table is empty and any
// lookup fails with Unknown dataset.
TEST(BinDataStream, HeaderOnlyStreamHasNoElements) {
  MemoryStream s("DABIN100" + Le32(12));
  TDABINAdapter r;
  r.InitializeStreamer(&s, aiRead);
  EXPECT_EQ(r.DatasetCount(), 0u);
  EXPECT_EQ(r.DeltaCount(), 0u);
  TDAMemoryDataset t("t");
  try {
    r.ReadDataset("X", t, false);
    FAIL();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "Unknown dataset X");
  }
}

// The same adapter survives each refused initialization, because in_use is only set after success.
// The checks run in a fixed order, so each case fails on the check it targets.
TEST(BinDataStream, StreamerStateErrors) {
  TDABINAdapter a;
  MemoryStream empty;
  MemoryStream s("DABIN100" + Le32(12));
  struct Case {
    MemoryStream* stream;
    TDAAdapterInitialization mode;
    const char* message;
  };
  const Case cases[] = {
      {&s, aiNone, "Invalid DataStreamer initialization parameter."},
      {nullptr, aiRead, "Stream parameter must assigned."},
      {&empty, aiRead, "Stream may not me empty for Read mode."},
  };
  for (const Case& c : cases) {
    try {
      a.InitializeStreamer(c.stream, c.mode);
      ADD_FAILURE() << c.message;
    } catch (const EDAException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // After a successful read initialization, a second initialization and a write are both refused.
  a.InitializeStreamer(&s, aiRead);
  try {
    a.InitializeStreamer(&s, aiRead);
    ADD_FAILURE();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "Cannot Initialize Streamer that is already in use.");
  }
  TDAMemoryDataset ds("D");
  try {
    a.WriteDataset(ds, woRows, -1);
    ADD_FAILURE();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "Adapter was not initialized for this operation");
  }
  a.FinalizeStreamer();
  EXPECT_FALSE(a.InUse());
}

// The schema pass is refused on an open table, but the rows-only pass is allowed. The source has
// no rows, so the table stays empty.
TEST(BinDataStream, CannotApplySchemaToActiveTable) {
  TDAMemoryDataset ds("D", {IntField("ID")});
  MemoryStream s(Write(ds));
  TDABINAdapter r;
  r.InitializeStreamer(&s, aiRead);
  TDAMemoryDataset t("t", {IntField("ID")});
  t.Open();
  try {
    r.ReadDataset("D", t, true);
    FAIL();
  } catch (const EDAException& e) {
    EXPECT_STREQ(e.what(), "Cannot apply a schema if the destination is active");
  }
  r.ReadDataset("D", t, false);  // rows only into the open table
  EXPECT_TRUE(t.Rows().empty());
}

// Each case corrupts one thing in a good stream or a hand-built header. The expected message shows
// whether the edit is caught as a format error, a read past the stream, or a duplicate element.
TEST(BinDataStream, RefusesMalformedStreams) {
  TDAMemoryDataset ds("D", {IntField("ID")});
  ds.AddRow({Variant(1)});
  const std::string good = Write(ds);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // These fixed offsets depend on the exact layout of this one-row stream and must move with any
  // change to the schema bytes.
  std::string huge_rows = good;
  huge_rows.replace(164, 4, Le32(0x7FFFFFFF));
  std::string bad_tag = good;
  bad_tag[168] = 0x05;  // the marker tagged as a float
  std::string bad_ident = good;
  // The replacement has the same length, so every later offset stays valid.
  bad_ident.replace(bad_ident.find("datInteger"), 10, "datNothing");
  const Case cases[] = {
      {"wrong magic", "DABIN200" + Le32(12), "Incompatible binary adapter stream"},
      {"short magic", "DABIN", "Stream read error"},
      {"table past the end", "DABIN100" + Le32(1000), "Stream read error"},
      {"negative table position", "DABIN100" + Le32(-5), "Stream read error"},
      {"duplicate element",
       "DABIN100" + Le32(13) + "X" + Hex("0202 0200 0601 44 020C 0200 0601 64 020C"),
       "A dataset called \"d\" is already present"},
      {"row count beyond the stream", huge_rows, "Stream read error"},
      {"marker not an integer", bad_tag, "Invalid property value"},
      {"unknown identifier", bad_ident, "Invalid property value"},
      {"truncated value",
       "DABIN100" + Le32(13) + "X" + Hex("0201 0200 0601 44 0216 08 00000000") + Le32(1) +
           Hex("0206 0305"),
       "Stream read error"},
  };
  // A new reader and table are used for each case, and DisableCount must be zero after every
  // refusal.
  for (const Case& c : cases) {
    MemoryStream s(c.bytes);
    TDABINAdapter r;
    TDAMemoryDataset t("t", {IntField("ID")});
    try {
      r.InitializeStreamer(&s, aiRead);
      r.ReadDataset("D", t, true);
      ADD_FAILURE() << c.what;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_EQ(t.DisableCount(), 0) << c.what;
  }
}

}  // namespace
}  // namespace orva::wire::dastream
