/*
 * Writes datasets and deltas into one binary memory stream and reads them back by name. A stream
 * starts with an 8-byte magic and an int32 offset of an element table. DoInitialize writes or
 * checks that header, and each DoWriteDataset or DoWriteDelta records its element's name and start
 * offset through AddElement. DoFinalize appends the table and patches its offset into the header.
 * Reading looks up an element's offset through FindElementInfo and seeks there; counts and offsets
 * not known in advance are reserved as raw int32s and patched afterwards.
 */
#include "wire/dastream/da_bin_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/vocabulary/numconv.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/dastream/da_schema_io.h"
#include "wire/wire_errors.h"

namespace orva::wire::dastream {
namespace {

// Only the eight letters are written and compared; the array's terminating NUL is not part of the
// stream.
constexpr char kMagic[] = "DABIN100";
constexpr size_t kMagicSize = 8;

// Remembers the fields' ReadOnly flags, clears them, and puts them back.
class ReadOnlyCleared {
 public:
  // Every flag is saved before any is cleared, so the saved list follows the field order at
  // construction.
  explicit ReadOnlyCleared(IDADataset& ds) : ds_(ds) {
    for (const TDAField& f : ds_.Fields()) saved_.push_back(f.ReadOnly);
    for (size_t i = 0; i < saved_.size(); ++i) ds_.SetFieldReadOnly(i, false);
  }
  // Restores no more flags than the dataset has fields now, since its fields may have been
  // replaced while the guard lived.
  ~ReadOnlyCleared() {
    for (size_t i = 0; i < saved_.size() && i < ds_.Fields().size(); ++i) {
      ds_.SetFieldReadOnly(i, saved_[i]);
    }
  }
  ReadOnlyCleared(const ReadOnlyCleared&) = delete;
  ReadOnlyCleared& operator=(const ReadOnlyCleared&) = delete;

 private:
  IDADataset& ds_;
  std::vector<bool> saved_;
};

class ControlsDisabled {
 public:
  // Pairs DisableControls with EnableControls on every exit, including an exception thrown while
  // streaming.
  explicit ControlsDisabled(IDADataset& ds) : ds_(ds) { ds_.DisableControls(); }
  ~ControlsDisabled() { ds_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  IDADataset& ds_;
};

// Calculated and lookup fields are neither written nor read: a row in the stream holds a marker
// and a value only for the other fields.
bool Streamed(const TDAField& f) {
  return !f.Calculated && !f.Lookup;
}

// Offsets and counts are stored as int32, so a position past 2147483647 is refused with a write
// error instead of being truncated.
int32_t Position32(const MemoryStream& s) {
  if (s.Position() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw EWriteError("Stream write error");
  }
  return static_cast<int32_t>(s.Position());
}

// Patches a raw int32 at pos and returns to where the stream was.
void Patch(MemoryStream& s, size_t pos, int32_t value) {
  // Restoring the position lets the caller go on writing after the patched slot.
  const size_t here = s.Position();
  s.Seek(pos);
  s.WriteLE(value);
  s.Seek(here);
}

// A negative offset read from the stream is refused before it is converted to size_t, where it
// would become huge.
void SeekTo(MemoryStream& s, int32_t pos) {
  if (pos < 0) throw EReadError();
  s.Seek(static_cast<size_t>(pos));
}

[[noreturn]] void InvalidBlobType(const Variant& v) {
  throw EDAException("Invalid variant type (" + std::to_string(v.type()) + ") for Blob.");
}

// The decimal a text holds as a whole (digits on at least one side of an
// optional point), or nothing.
bool WholeDecimalText(const Variant& v, platform::DecimalText& d) {
  // "12.5", ".5" and "5." pass; a text whose parsed length falls short of its size, or one like
  // "." with no digits on either side, fails.
  if (v.type() != varString) return false;
  d = platform::ReadDecimalText(v.raw_string());
  return d.length == v.raw_string().size() && (!d.whole.empty() || !d.fraction.empty());
}

// A currency from a currency as it is, from decimal text exactly, rounded
// half away from zero to the four places; from anything else through a
// double as before.
int64_t CurrencyOf(const TDAField& f, const Variant& v) {
  // A currency's raw integer is already in units of 1/10000, as the rounding to four places below
  // produces, so it passes unchanged.
  if (v.type() == varCurrency) return v.raw_int();
  int64_t units = 0;
  platform::DecimalText d;
  if (WholeDecimalText(v, d)) {
    // Example: "12.34567" rounds half away from zero to 12.3457, giving 123457 units; when
    // RoundedDecimal fails, control falls to the range error below.
    if (platform::RoundedDecimal(d, 4, units)) return units;
  } else {
    // A double 1.5 scales to 15000 units; nearbyint rounds in the current floating-point rounding
    // mode, before the range check.
    const double scaled = std::nearbyint(v.AsDouble() * 10000.0);
    // The bounds are -2^63 and 2^63 as doubles; 2^63 itself is excluded because it does not fit in
    // int64, and a NaN fails both comparisons.
    if (scaled >= -9.2233720368547758e18 && scaled < 9.2233720368547758e18) {
      return static_cast<int64_t>(scaled);
    }
  }
  throw EDAException("Column " + f.Name +
                     " holds a value outside the range of a currency: " + v.AsString());
}

// A float field's value as the extended: a currency or a decimal text
// (exact decimals) to the extended nearest to it, anything else through a
// double as before.
void WriteFloatValue(TDAValueWriter& w, const Variant& v) {
  Extended80 e;
  platform::DecimalText d;
  if (v.type() == varCurrency) {
    // The currency's units go over with scale 4, so 123457 stands for 12.3457.
    w.WriteExtended(ScaledToExtended(v.raw_int(), 4));
  } else if (WholeDecimalText(v, d) &&
             DecimalToExtended(d.negative, std::string(d.whole) + std::string(d.fraction),
                               -static_cast<int>(d.fraction.size()), e)) {
    // Example: "12.34" gives the digits "1234" with exponent -2; when DecimalToExtended fails, the
    // value goes out as a double instead.
    w.WriteExtended(e);
  } else {
    w.WriteFloat(v.AsDouble());
  }
}

// Writes only the value, after the caller has written the marker. The field's declared type
// chooses the encoding, not the variant's. A type not listed here writes nothing, and
// ReadFieldValue matches it by reading nothing for a marker it does not list.
void WriteFieldValue(TDAValueWriter& w, const TDAField& f, const Variant& v) {
  const TDADataType type = f.DataType;
  switch (type) {
    case datString:
      if (v.type() == varString) {
        w.WriteString(v.raw_string());
      } else if (v.type() == varOleStr) {
        w.WriteStringOfWide(v.raw_wide());  // a text the code page lacks characters of
      } else {
        w.WriteString(v.AsString());
      }
      break;
    case datDateTime:
      w.WriteDate(v.AsDate());
      break;
    case datFloat:
      WriteFloatValue(w, v);
      break;
    case datCurrency:
      w.WriteCurrency(CurrencyOf(f, v));
      break;
    case datAutoInc:
    case datInteger:
      // AutoInc shares Integer's encoding, and the reader gives both back as varInteger.
      w.WriteInteger(v.AsInteger());
      break;
    case datLargeInt:
      w.WriteInt64(v.AsInt64());
      break;
    case datBoolean:
      w.WriteBoolean(v.AsBoolean());
      break;
    case datMemo:
    case datBlob:
      // A byte array goes out as a string of its bytes; an array of any other element type is
      // refused, naming the variant's type number.
      if (v.IsArray()) {
        if (v.array().elem_type != varByte) InvalidBlobType(v);
        w.WriteBytesAsString(v.array().bytes);
      } else if (v.type() == varString) {
        w.WriteString(v.raw_string());
      } else if (v.type() == varOleStr) {
        w.WriteStringOfWide(v.raw_wide());
      } else {
        w.WriteString(v.AsString());
      }
      break;
    case datWideString:
    case datWideMemo:
      // Wide types always go out as wide text: a wide variant as it is, anything else converted
      // through AsWide.
      if (v.type() == varOleStr) {
        w.WriteWideString(v.raw_wide());
      } else {
        w.WriteWideString(v.AsWide());
      }
      break;
    default:
      break;
  }
}

// A field value of the given marker, handed to sink (PutNull, PutInteger,
// PutReal, PutText, PutWide as TDAMemoryDataset has them). scratch holds a
// text that had to be converted; whole keeps a text stored as UTF-8 or
// UTF-16 whole, as a wide string.
template <typename Sink>
void ReadFieldValue(TDAValueReader& r, int marker, std::string& scratch, Sink& sink, bool whole) {
  // String and memo are read as wide text only when whole is set and the next item is tagged as
  // UTF-16 or UTF-8; otherwise they fall through to the narrow read that blobs use.
  switch (marker) {
    case datString:
    case datMemo:
      if (whole && (r.PeekTag() == vaWString || r.PeekTag() == vaUTF8String)) {
        sink.PutWide(r.ReadWideString());
        break;
      }
      [[fallthrough]];
    case datBlob:
      // VariantSink copies the view into a string of its own.
      sink.PutText(r.ReadStringView(scratch));
      break;
    case datDateTime:
      sink.PutReal(r.ReadDate(), varDate);
      break;
    case datFloat:
      sink.PutReal(r.ReadFloat(), varDouble);
      break;
    case datCurrency:
      sink.PutInteger(r.ReadCurrency(), varCurrency);
      break;
    case datAutoInc:
    case datInteger:
      sink.PutInteger(r.ReadInteger(), varInteger);
      break;
    case datLargeInt:
      sink.PutInteger(r.ReadInt64(), varInt64);
      break;
    case datBoolean:
      // A boolean reaches the sink as 1 or 0 with the type varBoolean.
      sink.PutInteger(r.ReadBoolean() ? 1 : 0, varBoolean);
      break;
    case datWideString:
    case datWideMemo:
      sink.PutWide(r.ReadWideString());
      break;
    default:
      // Any marker not listed, such as the datUnknown that marks a null, reads no bytes and gives
      // a null.
      sink.PutNull();
      break;
  }
}

// The sink making one variant.
struct VariantSink {
  // Used on the generic path, where each value goes through SetFieldValue. A currency or a date
  // keeps its variant type, and other integers take the type passed in.
  Variant value;
  void PutNull() { value = Variant::Null(); }
  void PutInteger(int64_t v, VarType type) {
    value = type == varCurrency ? Variant::Currency(v) : Variant(v, type);
  }
  void PutReal(double v, VarType type) { value = type == varDate ? Variant::Date(v) : Variant(v); }
  void PutText(std::string_view ansi) { value = Variant(std::string(ansi)); }
  void PutWide(std::u16string wide) { value = Variant(std::move(wide)); }
};

void WriteDeltaValue(TDAValueWriter& w, TDADataType type, const Variant& v) {
  // Non-blob delta values are written as variants that carry their own type; blobs as a raw int32
  // length followed by the bytes.
  if (type != datBlob) {
    w.WriteVariant(v);
    return;
  }
  std::string bytes;
  if (v.IsArray()) {
    if (v.array().elem_type != varByte) InvalidBlobType(v);
    bytes = v.array().bytes;
  } else if (!v.IsEmptyOrNull()) {
    bytes = v.AsString();
  }
  w.WriteRawInt32(static_cast<int32_t>(bytes.size()));
  w.stream().Write(bytes);
}

Variant ReadDeltaValue(TDAValueReader& r, TDADataType type) {
  if (type != datBlob) return r.ReadVariant();
  const int32_t n = r.ReadRawInt32();
  // A negative length is refused, and a length of 0 reads back as a default Variant, so a null and
  // an empty byte array come back alike.
  if (n < 0) throw EReadError();
  if (n == 0) return Variant();
  return Variant::ByteArray(r.stream().ReadString(static_cast<size_t>(n)));
}

}  // namespace

// Drops any reader or writer left from an earlier pass. Writing lays down the magic and a zero
// table offset, and remembers where that offset sits so that DoFinalize can patch it.
void TDABinDataStreamer::DoInitialize(TDAAdapterInitialization mode) {
  MemoryStream& s = Stream();
  writer_.reset();
  reader_.reset();
  if (mode == aiWrite) {
    writer_ = std::make_unique<TDAValueWriter>(s);
    s.Write(kMagic, kMagicSize);
    table_offset_pos_ = s.Position();
    s.WriteLE<int32_t>(0);
    return;
  }
  reader_ = std::make_unique<TDAValueReader>(s);
  char magic[kMagicSize];
  s.ReadBuffer(magic, kMagicSize);
  // The reader is dropped before the throw, as it is when the table read below fails.
  if (std::memcmp(magic, kMagic, kMagicSize) != 0) {
    reader_.reset();
    throw EDAException("Incompatible binary adapter stream");
  }
  const int32_t table = s.ReadLE<int32_t>();
  const size_t after_header = s.Position();
  // With the header at the stream's start, after_header is 12. A table offset equal to it means no
  // element was written before the table, so it is skipped. Otherwise the table is loaded, and the
  // position goes back to just after the header.
  if (table < 0 || static_cast<size_t>(table) != after_header) {
    try {
      SeekTo(s, table);
      ReadElementTable();
    } catch (...) {
      reader_.reset();
      throw;
    }
    s.Seek(after_header);
  }
}

void TDABinDataStreamer::ReadElementTable() {
  TDAValueReader& r = *reader_;
  // Each entry is a kind, a name and an offset, as DoFinalize writes them; kind 0 becomes a
  // dataset entry and any other value a delta entry.
  const int32_t count = r.ReadInteger();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = r.ReadInteger();
    std::string name = r.ReadString();
    const int32_t offset = r.ReadInteger();
    AddElement(kind == 0 ? ekDataset : ekDelta, std::move(name), offset);
  }
}

void TDABinDataStreamer::DoFinalize() {
  if (writer_) {
    MemoryStream& s = Stream();
    TDAValueWriter& w = *writer_;
    // The table starts at the current end of the stream, after every element, and its position
    // must fit the int32 slot in the header.
    const int32_t table = Position32(s);
    try {
      // Datasets are listed before deltas, and the count is the sum of both lists.
      w.WriteInteger(static_cast<int32_t>(Datasets().size() + Deltas().size()));
      for (const auto* list : {&Datasets(), &Deltas()}) {
        for (const TElementInfo& e : *list) {
          w.WriteInteger(e.Kind);
          w.WriteString(e.Name);
          w.WriteInteger(e.Offset);
        }
      }
    } catch (...) {
      // On a failed write the writer is dropped, and the header offset stays 0.
      writer_.reset();
      throw;
    }
    // The header offset is patched last, once the whole table is in the stream.
    s.Seek(table_offset_pos_);
    s.WriteLE(table);
  }
  writer_.reset();
  reader_.reset();
}

int TDABinDataStreamer::DoWriteDataset(IDADataset& dataset, int options, int max_rows) {
  MemoryStream& s = Stream();
  TDAValueWriter& w = *writer_;
  // The element is registered at the offset where its schema flag is about to be written, which
  // DoReadDataset seeks back to.
  AddElement(ekDataset, dataset.Name(), Position32(s));
  ControlsDisabled guard(dataset);
  const bool schema = (options & woSchema) != 0;
  w.WriteBoolean(schema);
  // Slot for the offset where the schema ends; it stays 0 when no schema is written, which the
  // reader takes as nothing to skip.
  const size_t schema_end_pos = s.Position();
  w.WriteRawInt32(0);
  if (schema) {
    const auto& fields = dataset.Fields();
    w.WriteInteger(static_cast<int32_t>(fields.size()));
    if (!fields.empty()) WriteFieldCollection(w, fields);
    const auto& params = dataset.Params();
    w.WriteInteger(static_cast<int32_t>(params.size()));
    if (!params.empty()) WriteParamCollection(w, params);
    // The schema end offset lets a reader that does not apply the schema seek straight to the
    // rows.
    Patch(s, schema_end_pos, Position32(s));
  }
  int rows = 0;
  if (options & woRows) {
    WriteRows(dataset, max_rows, rows);
  } else {
    // -1 in place of a row count tells the reader that no rows follow.
    w.WriteRawInt32(-1);
  }
  return rows;
}

void TDABinDataStreamer::WriteRows(IDADataset& dataset, int max_rows, int& rows) {
  MemoryStream& s = Stream();
  TDAValueWriter& w = *writer_;
  // An open dataset is written from its current record; only a closed one is opened here.
  if (!dataset.Active()) dataset.Open();
  const size_t count_pos = s.Position();
  w.WriteRawInt32(0);
  const std::vector<TDAField>& fields = dataset.Fields();
  // A max_rows of 0 writes no rows; a negative max_rows is never reached by the count, so every
  // row up to Eof is written.
  while (rows != max_rows && !dataset.Eof()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!Streamed(fields[i])) continue;
      // When FieldValueInPlace gives a pointer, the value is written without copying it; otherwise
      // the field goes through FieldIsNull and FieldValue.
      if (const Variant* kept = dataset.FieldValueInPlace(i)) {
        if (kept->IsEmptyOrNull()) {
          // A null value is written as the datUnknown marker with no value after it.
          w.WriteInteger(datUnknown);
        } else {
          w.WriteInteger(fields[i].DataType);
          WriteFieldValue(w, fields[i], *kept);
        }
        continue;
      }
      if (dataset.FieldIsNull(i)) {
        w.WriteInteger(datUnknown);
        continue;
      }
      const Variant v = dataset.FieldValue(i);
      w.WriteInteger(fields[i].DataType);
      WriteFieldValue(w, fields[i], v);
    }
    ++rows;
    dataset.Next();
  }
  // The row count slot is patched with the number of rows written, since the loop may stop before
  // Eof.
  Patch(s, count_pos, rows);
}

void TDABinDataStreamer::DoWriteDelta(const TDADelta& delta) {
  MemoryStream& s = Stream();
  TDAValueWriter& w = *writer_;
  AddElement(ekDelta, delta.Name, Position32(s));
  const size_t k = delta.LoggedFields.size();
  for (const TDADeltaChange& c : delta.Changes) {
    // Every change is checked before any byte of the delta is written, so a mismatch adds nothing
    // to the stream.
    if (c.NewValues.size() != k || c.OldValues.size() != k) {
      throw EDAException("Delta change values do not match the logged fields");
    }
  }
  const int32_t changes = static_cast<int32_t>(delta.Changes.size());
  w.WriteInteger(changes);
  w.WriteInteger(static_cast<int32_t>(k));
  for (const TDALoggedField& f : delta.LoggedFields) {
    w.WriteString(f.Name);
    w.WriteInteger(f.DataType);
  }
  w.WriteInteger(static_cast<int32_t>(delta.KeyFields.size()));
  for (const std::string& key : delta.KeyFields) w.WriteString(key);
  // With no changes the delta ends after its key fields; DoReadDelta stops at the same point.
  if (changes == 0) return;
  // The change count is written a second time before the changes, and DoReadDelta checks this copy
  // against the row limit.
  w.WriteInteger(changes);
  for (const TDADeltaChange& c : delta.Changes) {
    w.WriteInteger(c.ChangeType);
    w.WriteInteger(c.RecID);
    w.WriteInteger(c.Status);
    w.WriteString(c.Message);
    // New values are written before old ones, one per logged field in logged-field order, each
    // encoded by that field's type.
    for (size_t i = 0; i < k; ++i)
      WriteDeltaValue(w, delta.LoggedFields[i].DataType, c.NewValues[i]);
    for (size_t i = 0; i < k; ++i)
      WriteDeltaValue(w, delta.LoggedFields[i].DataType, c.OldValues[i]);
  }
}

void TDABinDataStreamer::DoReadDataset(std::string_view name, IDADataset& table,
                                       bool apply_schema) {
  TDADataStreamer::DoReadDataset(name, table, apply_schema);
  const TElementInfo& info = FindElementInfo(name, ekDataset);
  MemoryStream& s = Stream();
  TDAValueReader& r = *reader_;
  SeekTo(s, info.Offset);
  ControlsDisabled guard(table);
  const bool schema = r.ReadBoolean();
  const int32_t schema_end = r.ReadRawInt32();
  // Applying the schema replaces the table's fields and params; a count of 0 or less reads no
  // collection.
  if (apply_schema && schema) {
    const int32_t fields = r.ReadInteger();
    table.SetFields(fields <= 0 ? std::vector<TDAField>() : ReadFieldCollection(r));
    const int32_t params = r.ReadInteger();
    table.SetParams(params <= 0 ? std::vector<TDAParam>() : ReadParamCollection(r));
  } else if (schema_end > 0) {
    // A schema that is not applied is skipped by seeking to its end offset; a stream written
    // without a schema has 0 there and is already at the rows.
    SeekTo(s, schema_end);
  }
  const int32_t rows = r.ReadRawInt32();
  // Rows are read only when rows were written and the schema is not being applied.
  if (rows == -1 || apply_schema) return;
  ReadRows(table, rows);
}

void TDABinDataStreamer::ReadRows(IDADataset& table, int32_t count) {
  MemoryStream& s = Stream();
  TDAValueReader& r = *reader_;
  if (!table.Active()) table.Open();
  const std::vector<TDAField>& fields = table.Fields();
  size_t streamed = 0;
  for (const TDAField& f : fields) streamed += Streamed(f) ? 1 : 0;
  // Each streamed field takes at least its marker byte, so a count the rest of
  // the stream cannot hold is refused before any row is added.
  if (count < 0 || count > limits_.dataset_rows ||
      static_cast<uint64_t>(count) * std::max<size_t>(streamed, 1) > s.Remaining()) {
    // Example: 3 streamed fields and a count of 1000 need at least 3000 bytes left; with no
    // streamed field, each row still counts as one byte.
    throw EReadError();
  }
  // An in-memory dataset takes the direct path; any other dataset goes through Append,
  // SetFieldValue and Post row by row.
  if (auto* memory = dynamic_cast<TDAMemoryDataset*>(&table)) {
    ReadRowsInto(*memory, count);
    return;
  }
  // Read-only flags are cleared so that SetFieldValue is not refused for a read-only field, and
  // they are restored when the read ends or throws.
  ReadOnlyCleared read_only(table);
  std::string scratch;
  for (int32_t row = 0; row < count; ++row) {
    table.Append();
    try {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (!Streamed(fields[i])) continue;
        const int32_t marker = r.ReadInteger();
        VariantSink sink;
        ReadFieldValue(r, marker, scratch, sink, text_kept_whole_);
        table.SetFieldValue(i, sink.value);
      }
      table.Post();
    } catch (...) {
      // A failed row is cancelled and the error passed on; rows posted before it stay in the
      // table.
      table.Cancel();
      throw;
    }
  }
}

// The rows straight into the in-memory dataset, value by value, without a
// variant each. What ends in the table, and where its cursor stands, is
// what Append and Post leave.
void TDABinDataStreamer::ReadRowsInto(TDAMemoryDataset& table, int32_t count) {
  TDAValueReader& r = *reader_;
  const std::vector<TDAField>& fields = table.Fields();
  // A streamed value takes two bytes at least: room for no more values than
  // the rest of the stream can hold.
  table.ReserveRows(std::min<size_t>(
      static_cast<size_t>(count), Stream().Remaining() / 2 / std::max<size_t>(fields.size(), 1)));
  // Example for the reserve above: a count of 1000000 with 600 bytes left and 3 fields reserves
  // 100 rows. before marks where this read's rows begin, so the cursor moves only if a row was
  // added.
  const size_t before = table.Rows().size();
  auto settle_cursor = [&] {
    if (table.Rows().size() > before) table.SetRecNo(table.Rows().size() - 1);
  };
  std::string scratch;
  try {
    for (int32_t row = 0; row < count; ++row) {
      for (const TDAField& f : fields) {
        if (!Streamed(f)) {
          // Non-streamed fields get a null, so each row still holds one value per field.
          table.PutNull();
          continue;
        }
        const int32_t marker = r.ReadInteger();
        ReadFieldValue(r, marker, scratch, table, text_kept_whole_);
      }
      table.EndRow();
    }
  } catch (...) {
    // A half-built row is dropped; complete rows stay, and the cursor goes to the last of them, as
    // Post would leave it.
    table.CancelRow();
    settle_cursor();
    throw;
  }
  settle_cursor();
}

void TDABinDataStreamer::DoReadDelta(std::string_view name, TDADelta& delta) {
  const TElementInfo& info = FindElementInfo(name, ekDelta);
  TDAValueReader& r = *reader_;
  SeekTo(Stream(), info.Offset);
  const int32_t changes = r.ReadInteger();
  const int32_t logged = r.ReadInteger();
  // Logged and key fields are replaced, while the changes read are appended to delta.Changes.
  delta.LoggedFields.clear();
  for (int32_t i = 0; i < logged; ++i) {
    TDALoggedField f;
    f.Name = r.ReadString();
    f.DataType = static_cast<TDADataType>(r.ReadInteger());
    delta.LoggedFields.push_back(std::move(f));
  }
  const int32_t keys = r.ReadInteger();
  delta.KeyFields.clear();
  for (int32_t i = 0; i < keys; ++i) delta.KeyFields.push_back(r.ReadString());
  // No changes means no second count, matching DoWriteDelta.
  if (changes == 0) return;
  const int32_t repeated = r.ReadInteger();
  // Only the repeated count is held to the row limit; a negative count reads no changes.
  if (repeated > limits_.dataset_rows) throw EReadError();
  for (int32_t n = 0; n < repeated; ++n) {
    TDADeltaChange c;
    c.ChangeType = static_cast<TDAChangeType>(r.ReadInteger());
    c.RecID = r.ReadInteger();
    c.Status = static_cast<uint8_t>(r.ReadInteger());
    c.Message = r.ReadString();
    // Values come back in the order written, new before old, each decoded by its logged field's
    // type.
    for (const TDALoggedField& f : delta.LoggedFields)
      c.NewValues.push_back(ReadDeltaValue(r, f.DataType));
    for (const TDALoggedField& f : delta.LoggedFields)
      c.OldValues.push_back(ReadDeltaValue(r, f.DataType));
    delta.Changes.push_back(std::move(c));
  }
}

}  // namespace orva::wire::dastream
