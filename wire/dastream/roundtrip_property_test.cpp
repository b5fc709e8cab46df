// Seeded random round trips through each writer and its reader.
#include <gtest/gtest.h>

#include <random>

#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/ro_bin_message.h"
#include "wire/uROBinaryHelpers.h"
#include "wire/uROEncryption.h"

namespace orva::wire::dastream {
namespace {

// Wraps a Mersenne Twister that each test seeds with its own number, so every run draws the same
// values. All bounds given to Int are inclusive.
class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  int64_t Int64() { return std::uniform_int_distribution<int64_t>()(gen_); }
  double Double() { return std::uniform_real_distribution<double>(-1e6, 1e6)(gen_); }
  std::string Bytes(int max) {
    std::string s(static_cast<size_t>(Int(0, max)), '\0');
    for (char& c : s) c = static_cast<char>(Int(0, 255));
    return s;
  }
  // Text that repeats, so that some of it compresses.
  std::string Text(int max) {
    std::string s(static_cast<size_t>(Int(0, max)), '\0');
    // Int(0, 6) indexes all seven characters of the literal. The repeated letter and the space
    // make runs that compress, and the last two characters are outside ASCII, so the text is not
    // always plain ASCII.
    for (char& c : s) c = "aab c\xE9\x80"[Int(0, 6)];
    return s;
  }
  // Code units outside the surrogate range.
  std::u16string Wide(int max) {
    std::u16string w(static_cast<size_t>(Int(0, max)), u'\0');
    for (char16_t& c : w)
      c = static_cast<char16_t>(Int(0, 3) == 0 ? Int(0x80, 0xD7FF) : Int(32, 126));
    return w;
  }
  // A variant whose type survives the wire unchanged.
  Variant Value(int depth) {
    // Case 11, an array, can be drawn only while depth is above zero, so nesting stops after depth
    // levels.
    switch (Int(0, depth > 0 ? 11 : 10)) {
      case 0:
        return Variant();
      case 1:
        return Variant::Null();
      case 2:
        return Variant(Int(-100000, 100000));
      case 3:
        return Variant(Double());
      case 4:
        return Variant(Wide(20));
      case 5:
        return Variant(Int(0, 1) == 1);
      case 6:
        return Variant(Int64());
      case 7:
        return Variant::Currency(Int64());
      case 8:
        return Variant::Date(Double());
      case 9:
        return Variant(Text(30));
      case 10:
        return Variant::ByteArray(Bytes(40));
      default: {
        std::vector<Variant> items;
        for (int i = Int(0, 4); i > 0; --i) {
          Variant v = Value(depth - 1);
          // Elements travel in automation form: only such types compare equal.
          if (v.type() == varInt64 || v.type() == varString) v = Variant(Int(-5, 5));
          items.push_back(v);
        }
        // The array's lower bound is drawn at random from -3 to 3.
        return Variant::Array(varVariant, Int(-3, 3), std::move(items));
      }
    }
  }

 private:
  std::mt19937 gen_;
};

TEST(RoundTrip, Variants) {
  Random r(1);
  // Each of the 2000 values is written to a fresh stream, rewound and read back. The index in the
  // failure message names the failing draw.
  for (int i = 0; i < 2000; ++i) {
    const Variant v = r.Value(3);
    MemoryStream s;
    WriteVariantToStream(s, v);
    s.Rewind();
    EXPECT_EQ(ReadVariantFromStream(s), v) << i;
  }
}

TEST(RoundTrip, Messages) {
  Random r(2);
  for (int i = 0; i < 200; ++i) {
    // Half of the texts may be up to 6000 characters long; the rest are at most 200.
    const std::string text = r.Text(r.Int(0, 1) ? 6000 : 200);
    const std::u16string wide = r.Wide(50);
    const Variant v = r.Value(2);
    const int32_t n = r.Int(-1000, 1000);
    TROBinMessage m;
    m.InitializeMessage(nullptr, "Svc", r.Text(20), r.Int(0, 1) ? mtRequest : mtEvent);
    m.WriteParam("t", text);
    m.WriteParam("w", wide);
    m.WriteParam("v", v);
    m.WriteParam("n", n);
    MemoryStream wire;
    m.WriteToStream(wire);
    TROBinMessage back;
    back.ReadFromStream(wire);
    EXPECT_EQ(back.MessageName(), m.MessageName());
    EXPECT_EQ(back.ClientID(), m.ClientID());
    std::string t2;
    std::u16string w2;
    Variant v2;
    int32_t n2 = 0;
    back.ReadParam("t", t2);
    back.ReadParam("w", w2);
    back.ReadParam("v", v2);
    back.ReadParam("n", n2);
    EXPECT_EQ(t2, text);
    EXPECT_EQ(w2, wide);
    EXPECT_EQ(v2, v);
    EXPECT_EQ(n2, n);
  }
}

TEST(RoundTrip, Envelopes) {
  Random r(3);
  for (int i = 0; i < 300; ++i) {
    const std::string msg = r.Int(0, 1) ? r.Text(9000) : r.Bytes(300);
    // An empty message is skipped.
    if (msg.empty()) continue;
    std::string key;
    // Keys are 2 to 70 hex digits in mixed case.
    for (int k = r.Int(2, 70); k > 0; --k) key += "0123456789abcdefABCDEF"[r.Int(0, 21)];
    const auto method = static_cast<TROEncryptionMethod>(r.Int(0, 4));
    // With no encryption method, compression is always on. Otherwise it is chosen at random.
    const bool compress = method == tetNone || r.Int(0, 1) == 1;
    MemoryStream src(msg);
    MemoryStream env;
    PackStream(src, env, key, compress, method, "");
    env.Rewind();
    MemoryStream out;
    UnpackStream(env, out, key, "");
    EXPECT_EQ(out.data(), msg) << "method " << method << " key " << key;
  }
}

TEST(RoundTrip, Datasets) {
  Random r(4);
  const TFieldType types[] = {ftInteger,  ftString,  ftDateTime, ftCurrency,   ftFloat,
                              ftLargeint, ftBoolean, ftBlob,     ftWideString, ftAutoInc};
  for (int i = 0; i < 100; ++i) {
    std::vector<TDAField> fields;
    // Each dataset gets between one and six fields. Counting down makes names such as F3, F2 and
    // F1, and a type may repeat.
    for (int f = r.Int(1, 6); f > 0; --f) {
      fields.push_back(ResultField("F" + std::to_string(f), types[r.Int(0, 9)], r.Int(0, 300)));
    }
    TDAMemoryDataset ds("D" + std::to_string(i), fields);
    for (int row = r.Int(0, 20); row > 0; --row) {
      std::vector<Variant> values;
      for (const TDAField& f : fields) {
        // Roughly one value in six is null, whatever the field type.
        if (r.Int(0, 5) == 0) {
          values.push_back(Variant::Null());
          continue;
        }
        switch (f.DataType) {
          case datInteger:
          case datAutoInc:
            values.push_back(Variant(r.Int(-70000, 70000)));
            break;
          case datString:
            values.push_back(Variant(r.Text(300)));
            break;
          case datDateTime:
            values.push_back(Variant::Date(r.Double()));
            break;
          case datCurrency:
            values.push_back(Variant::Currency(r.Int64()));
            break;
          case datFloat:
            values.push_back(Variant(r.Double()));
            break;
          case datLargeInt:
            values.push_back(Variant(r.Int64()));
            break;
          case datBoolean:
            values.push_back(Variant(r.Int(0, 1) == 1));
            break;
          case datBlob:
            values.push_back(Variant::ByteArray(r.Bytes(300)));
            break;
          default:
            values.push_back(Variant(r.Wide(100)));
            break;
        }
      }
      ds.AddRow(std::move(values));
    }
    MemoryStream s;
    // The writer returns how many rows it wrote, which must equal the dataset's row count.
    EXPECT_EQ(
        static_cast<size_t>(TDABINAdapter().WriteDatasetToStream(s, ds, woRows | woSchema, -1)),
        ds.Rows().size());
    TDABINAdapter reader;
    reader.InitializeStreamer(&s, aiReadFromBeginning);
    TDAMemoryDataset back("x");
    // The dataset is looked up by its own name, so the target table's name does not matter.
    reader.ReadDataset(ds.Name(), back, true);
    reader.FinalizeStreamer();
    // The field definitions must match property by property, through TDAField's defaulted
    // equality.
    ASSERT_EQ(back.Fields(), fields);
    ASSERT_EQ(back.Rows().size(), ds.Rows().size());
    for (size_t row = 0; row < ds.Rows().size(); ++row) {
      for (size_t f = 0; f < fields.size(); ++f) {
        const Variant& want = ds.Rows()[row][f];
        const Variant& got = back.Rows()[row][f];
        if (want.IsNull()) {
          EXPECT_TRUE(got.IsNull());
        } else if (want.IsArray()) {
          EXPECT_EQ(got.AsString(), want.array().bytes);  // blobs read back as 8-bit strings
        } else if (want.type() == varInt64 || fields[f].DataType == datInteger ||
                   fields[f].DataType == datAutoInc) {
          EXPECT_EQ(got.AsInt64(), want.AsInt64());
        } else {
          EXPECT_EQ(got, want) << "row " << row << " field " << f;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orva::wire::dastream
