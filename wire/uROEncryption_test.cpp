#include "wire/uROEncryption.h"

#include <botan/block_cipher.h>
#include <gtest/gtest.h>

#include "platform/http/body_budget.h"
#include "wire/envelope_cipher.h"
#include "wire/wire_errors.h"
#include "wire/wire_for_tests.h"
#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

using testing::Hex;
using testing::Le32;
using testing::ToHex;

constexpr char kKey[] = "1A2B3C4D";  // the data service's form: 8 digits, a 4-byte key

std::string Block(int index, const char* key_hex, const std::string& plain, bool decrypt = false) {
  auto b = MakeEnvelopeBlock(index, key_hex);
  std::string data = plain;
  uint8_t* p = reinterpret_cast<uint8_t*>(data.data());
  decrypt ? b->Decrypt(p) : b->Encrypt(p);
  return data;
}

std::string Pack(const std::string& msg, bool compress, TROEncryptionMethod method,
                 const std::string& key = kKey) {
  MemoryStream src(msg);
  MemoryStream dst;
  PackStream(src, dst, key, compress, method, "");
  return dst.Release();
}

std::string Unpack(const std::string& env, const std::string& key = kKey) {
  MemoryStream src(env);
  MemoryStream dst;
  UnpackStream(src, dst, key, "");
  return dst.Release();
}

TEST(EnvelopeBlocks, StandardBlowfishVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"fedcba9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Short keys, as the data service's 4-byte key.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Block(2, c.key, Hex(c.plain))), ToHex(Hex(c.cipher))) << c.key;
    EXPECT_EQ(ToHex(Block(2, c.key, Hex(c.cipher), true)), ToHex(Hex(c.plain))) << c.key;
  }
}

TEST(EnvelopeBlocks, Fips197Aes256) {
  EXPECT_EQ(ToHex(Block(4, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                        Hex("00112233445566778899aabbccddeeff"))),
            ToHex(Hex("8ea2b7ca516745bfeafc49904b496089")));
}

// The published Twofish vectors (all-zero keys of each size, all-zero block).
TEST(EnvelopeBlocks, StandardTwofishVectors) {
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"000000000000000000000000000000000000000000000000", "EFA71F788965BD4453F860178FC19101"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "57FF739D4DC92C1BD7FC01700CC8216F"},
  };
  const std::string zeros(16, '\0');
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Block(3, c.key, zeros)), ToHex(Hex(c.cipher))) << c.key;
    EXPECT_EQ(ToHex(Block(3, c.key, Hex(c.cipher), true)), ToHex(zeros)) << c.key;
  }
}

TEST(EnvelopeBlocks, TripleDesBlockIsThreeEdeParts) {
  // With three equal DES keys EDE is single DES: the classic DES vector in
  // each of the three parts of the 24-byte block.
  const char* key = "133457799BBCDFF1133457799BBCDFF1133457799BBCDFF1";
  const std::string plain = Hex("0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF");
  EXPECT_EQ(ToHex(Block(1, key, plain)),
            ToHex(Hex("85E813540F0AB405 85E813540F0AB405 85E813540F0AB405")));
}

TEST(EnvelopeBlocks, ShortKeysArePaddedWithZeros) {
  const std::string plain(16, 'p');
  EXPECT_EQ(Block(4, "0102", plain), Block(4, "01020000000000000000000000000000", plain));
  EXPECT_EQ(Block(3, "0102", plain), Block(3, "01020000000000000000000000000000", plain));
  EXPECT_EQ(Block(4, "00112233445566778899AABBCCDDEEFF00", plain),
            Block(4, "00112233445566778899AABBCCDDEEFF0000000000000000", plain));
}

TEST(EnvelopeBlocks, KeyTextRules) {
  // Digits beyond the largest key and an odd last digit are dropped.
  const std::string plain(8, 'p');
  const std::string key56(112, 'A');
  EXPECT_EQ(Block(2, (key56 + "BBBB").c_str(), plain), Block(2, key56.c_str(), plain));
  EXPECT_EQ(Block(2, "1A2B3C4D5", plain), Block(2, "1a2b3c4d", plain));
  EXPECT_THROW(MakeEnvelopeBlock(2, "A"), EWireError);
  EXPECT_THROW(MakeEnvelopeBlock(2, "ZZ"), EWireError);
  for (int index : {0, 5, 255}) {
    try {
      MakeEnvelopeBlock(index, kKey);
      ADD_FAILURE() << index;
    } catch (const EWireError& e) {
      EXPECT_STREQ(e.what(), "OK, who forgot to create the cipher?");
    }
  }
}

TEST(EnvelopeChaining, ThirteenByteBlowfishMessage) {
  const std::string plain = "Hello, world!";
  EnvelopeCipher cipher(2, kKey);
  std::string data = plain;
  cipher.Encrypt(data);
  ASSERT_EQ(data.size(), 13u);
  // The chaining rule worked by hand on the raw block function.
  auto bf = Botan::BlockCipher::create_or_throw("Blowfish");
  const std::string key = Hex(kKey);
  bf->set_key(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  uint8_t f[8];
  std::fill(f, f + 8, 0xFF);
  bf->encrypt(f);  // initial vector
  uint8_t c[8];
  for (int i = 0; i < 8; ++i) c[i] = static_cast<uint8_t>(plain[i]) ^ f[i];
  bf->encrypt(c);
  for (int i = 0; i < 8; ++i) f[i] ^= c[i];
  bf->encrypt(f);
  std::string expected(reinterpret_cast<char*>(c), 8);
  for (int i = 0; i < 5; ++i) expected += static_cast<char>(plain[8 + i] ^ f[i]);
  EXPECT_EQ(ToHex(data), ToHex(expected));
  cipher.Decrypt(data);
  EXPECT_EQ(data, plain);
}

TEST(EnvelopeChaining, RoundTripsEveryCipherAndLength) {
  const char* keys[] = {"", "00", kKey, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                        "A7C9B05E3D18F6A2C4E7093B5D1F8A6C2E4079B3D5F18A6C0E2B4D7F9315C8E0"};
  for (int index = 1; index <= 4; ++index) {
    for (const char* key : keys) {
      if (*key == '\0') continue;
      EnvelopeCipher cipher(index, key);
      // The longest cross the runs of blocks the decipherer takes at once.
      for (size_t n : {0, 1, 7, 8, 9, 16, 23, 24, 25, 4095, 4096, 4097, 10000, 49157, 100003}) {
        std::string plain(n, '\0');
        for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i * 31 + 7);
        std::string data = plain;
        cipher.Encrypt(data);
        EXPECT_EQ(data.size(), n);
        if (n >= 8) {
          EXPECT_NE(data, plain);
        }
        cipher.Decrypt(data);
        EXPECT_EQ(data, plain) << index << " " << key << " " << n;
      }
    }
  }
}

TEST(Envelope, ReplyHeader) {
  const std::string env = Pack("RO107 reply body", true, tetBlowfish);
  EXPECT_EQ(ToHex(env.substr(0, 15)), ToHex("rorocks" + Hex("03000000 02000000")));
}

TEST(Envelope, HeaderForEachForm) {
  EXPECT_EQ(Pack("abc", false, tetNone), "abc");
  EXPECT_EQ(Pack("", true, tetBlowfish), "");
  EXPECT_EQ(Pack("abc", true, tetNone).substr(0, 11), "rorocks" + Hex("01000000"));
  EXPECT_EQ(ToHex(Pack("abc", false, tetRijndael)).substr(0, 44),
            ToHex("rorocks" + Hex("02000000 04000000")));
  EXPECT_EQ(Pack("abc", false, tetRijndael).size(), 15u + 3);
}

TEST(Envelope, CompressedAndEncipheredPayloadLength) {
  // Compressible: padded to the message length.
  const std::string zeros(10000, 'z');
  EXPECT_EQ(Pack(zeros, true, tetBlowfish).size(), 15u + 10000);
  // Incompressible: as long as the compressed form.
  std::string noise(300, '\0');
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  const std::string env = Pack(noise, true, tetBlowfish);
  EXPECT_GT(env.size(), 15u + 300);
  EXPECT_EQ(Unpack(env), noise);
}

TEST(Envelope, RoundTripsEveryForm) {
  std::string msg;
  for (int i = 0; i < 20000; ++i) msg += static_cast<char>("RO107 body "[i % 11] + i / 700);
  for (bool compress : {false, true}) {
    for (TROEncryptionMethod m : {tetNone, tetDES, tetBlowfish, tetTwoFish, tetRijndael}) {
      EXPECT_EQ(Unpack(Pack(msg, compress, m)), msg) << compress << " " << m;
    }
  }
}

TEST(Envelope, EmptyKeyUsesTheDefaultKeySetting) {
  TROEncryption enc;
  enc.EncryptionMethod = tetBlowfish;
  enc.UseCompression = true;
  enc.DefaultKey = "A7C9B05E3D18F6A2C4E7093B5D1F8A6C2E4079B3D5F18A6C0E2B4D7F9315C8E0";
  MemoryStream src(std::string("payload bytes"));
  MemoryStream env;
  enc.Encrypt(src, env);
  EXPECT_EQ(Unpack(env.data(), enc.DefaultKey), "payload bytes");
  env.Rewind();
  MemoryStream back;
  enc.Decrypt(env, back);
  EXPECT_EQ(back.data(), "payload bytes");
  // Without a default key an empty key text cannot key the cipher.
  enc.DefaultKey.clear();
  MemoryStream again;
  src.Rewind();
  EXPECT_THROW(enc.Encrypt(src, again), EWireError);
}

TEST(Envelope, ReaderPassesBareMessagesThrough) {
  EXPECT_EQ(Unpack("RO107xyz"), "RO107xyz");
  EXPECT_EQ(Unpack("roro"), "roro");
  MemoryStream src(std::string("..RO107"));
  src.Seek(2);
  MemoryStream dst;
  UnpackStream(src, dst, kKey, "");
  EXPECT_EQ(dst.data(), "RO107");
}

TEST(Envelope, CipherIndexZeroOrHighBytesMeanLowByte) {
  EXPECT_EQ(Unpack("rorocks" + Hex("02000000 00000000") + "plain"), "plain");
  const std::string env = Pack("secret text", false, tetBlowfish);
  // Only the low byte of the index counts.
  std::string patched = env;
  patched[12] = '\x07';
  EXPECT_EQ(Unpack(patched), "secret text");
  EXPECT_EQ(Unpack("rorocks" + Hex("03000000 02000000")), "");
}

TEST(Envelope, RefusesMalformedEnvelopes) {
  const std::string good = Pack(std::string(500, 'q'), true, tetNone);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;  // null: only the error class is checked
  };
  std::string short_stated = good;
  short_stated[11] = '\xF5';  // length 0x1F5 + ... > what inflates
  short_stated[12] = '\x01';
  const Case cases[] = {
      {"unknown flag", "rorocks" + Hex("04000000") + "x",
       "Invalid response type: Newer Brazil DataSnap Server?"},
      {"flags missing", "rorocks" + Hex("0100"), "Stream read error"},
      {"cipher index outside 1 to 4", "rorocks" + Hex("02000000 05000000") + "x",
       "OK, who forgot to create the cipher?"},
      {"length word missing", "rorocks" + Hex("01000000 0100"), "Stream read error"},
      {"negative length", "rorocks" + Hex("01000000 FFFFFFFF 789C"), "Stream read error"},
      {"fewer bytes than stated", short_stated, "Stream read error"},
      {"truncated zlib", good.substr(0, 20), "Stream read error"},
      {"corrupt zlib", "rorocks" + Hex("01000000") + Le32(10) + "not zlib data", nullptr},
  };
  for (const Case& c : cases) {
    try {
      Unpack(c.bytes);
      ADD_FAILURE() << c.what;
    } catch (const EDecompressionError& e) {
      EXPECT_EQ(c.message, nullptr) << c.what << ": " << e.what();
    } catch (const std::exception& e) {
      ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

// Fixed envelopes: what a client holding the key writes and reads, byte for
// byte. Enciphered forms do not depend on the compressor, so they are pinned
// both ways; the compressed one is pinned on reading.
TEST(Envelope, KnownAnswers) {
  struct Case {
    const char* what;
    std::string message;
    TROEncryptionMethod method;
    bool compress;
    std::string envelope;
  };
  const std::string msg = "RO107 known answer: 21 bytes + tail";
  const Case cases[] = {
      {"Blowfish", msg, tetBlowfish, false,
       "726F726F 636B7302 00000002 00000070 27526374 01953275 80FB2CE2 556F8BD5 448CFA78 17CB458F "
       "D904B8A5 5C57DD6F 4FAE"},
      {"Twofish", msg, tetTwoFish, false,
       "726F726F 636B7302 00000003 00000064 F4E59CFD E87795C7 D7C5524A DD057A2A BA799AF0 C4DF44F4 "
       "E5584630 A2A19EDA 0C34"},
      {"Blowfish over level-9 zlib", std::string(64, 'a') + msg, tetBlowfish, true,
       "726F726F 636B7303 00000002 00000006 1F9C0DA8 B8A647DA 024D053D 4496DA2B 04CEA654 3A47452A "
       "CC0B8E89 377A04DC 09C6E21D F215393A 94BE4E2D 1BFD833D 286D4E7A 4615B562 FFDCC395 E53D8C33 "
       "9CD14E69 F2056E7A 3F026FE7 E7E0360B 7D703A4E 6D0B966B E685F19B 5C3DE11F CF22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string env = Hex(c.envelope);
    if (!c.compress) {
      EXPECT_EQ(ToHex(Pack(c.message, false, c.method)), ToHex(env));
    }
    EXPECT_EQ(Unpack(env), c.message);
  }
}

// Large messages are compressed in pieces on several threads and enciphered
// piece by piece meanwhile: the reader still deciphers and inflates exactly
// the message, and a compressible one is still padded to its own length.
TEST(Envelope, LargeMessagesRoundTrip) {
  std::string text;
  for (int i = 0; text.size() < kZParallelFrom + 12345; ++i) {
    text += "row " + std::to_string(i) + "\t'd\xC3\xA9j\xC3\xA0' 2026-12-16 " +
            std::to_string(i * 0.25) + "\n";
  }
  std::string noise(kZParallelFrom + 7, '\0');
  uint32_t x = 99;
  for (char& c : noise) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 24);
  }
  const struct {
    const char* what;
    std::string msg;
    bool compressible;
  } cases[] = {{"just below the parallel size", text.substr(0, kZParallelFrom - 1), true},
               {"compressible", text, true},
               {"incompressible", noise, false}};
  for (const auto& c : cases) {
    // Block sizes 24, 8 and 16: parts enciphered apart carry the chaining.
    for (TROEncryptionMethod m : {tetNone, tetDES, tetBlowfish, tetRijndael}) {
      SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(m));
      const std::string env = Pack(c.msg, true, m);
      EXPECT_TRUE(Unpack(env) == c.msg);
      if (m != tetNone && c.compressible) {
        EXPECT_EQ(env.size(), 15 + c.msg.size());
      }
    }
  }
}

// The clients rely on these levels: level 9 inside the envelope (zlib header
// 78 DA), the default level in message bodies (78 9C, see the message tests).
TEST(Envelope, CompressesAtLevel9) {
  const std::string msg = "level nine " + std::string(500, 'z');
  const std::string env = Pack(msg, true, tetNone);
  EXPECT_EQ(ToHex(env.substr(15, 2)), "78 DA");
  MemoryStream level9;
  ZCompress(msg, 9, level9);
  EXPECT_EQ(ToHex(env.substr(15)), ToHex(level9.View()));
}

// A stated length above the reader's limit fails before anything is
// inflated, whatever the payload; one at the limit is read.
TEST(Envelope, StatedLengthAboveTheLimitIsRefused) {
  const std::string big(1000, 'b');
  for (TROEncryptionMethod method : {tetNone, tetBlowfish}) {
    const std::string env = Pack(big, true, method);
    TROEncryption e;
    e.EncryptionRecvKey = kKey;
    e.MaxUnpackedSize = 1000;
    MemoryStream src(env), dst;
    e.Decrypt(src, dst);
    EXPECT_EQ(dst.View(), big);
    EXPECT_EQ(dst.Position(), big.size());
    e.MaxUnpackedSize = 999;
    MemoryStream again(env), none;
    try {
      e.Decrypt(again, none);
      ADD_FAILURE() << "no error";
    } catch (const EDecompressionError& err) {
      EXPECT_STREQ(err.what(),
                   "The enveloped message states 1000 bytes, more than the limit of 999 bytes");
    }
    EXPECT_EQ(none.Size(), 0u);
  }
  // The huge claim of a small envelope costs nothing.
  std::string claim = "rorocks" + Hex("01000000") + Le32(0x7FFFFFFF);
  MemoryStream z;
  ZCompress(std::string(1 << 20, '\0'), 9, z);
  claim += std::string(z.View());
  TROEncryption e;
  e.MaxUnpackedSize = 1 << 20;
  MemoryStream src(claim), dst;
  EXPECT_THROW(e.Decrypt(src, dst), EDecompressionError);
  EXPECT_EQ(dst.Size(), 0u);
}

TEST(Envelope, InflatesOnlyTheStatedLength) {
  const std::string env = Pack("0123456789", true, tetNone);
  std::string patched = env;
  patched[11] = 4;  // state 4 bytes
  EXPECT_EQ(Unpack(patched), "0123");
}

// A reader with a limit makes room only for what inflates, charged to the
// requests' memory as it grows: a length stated just under the limit costs
// nothing, whatever follows it, and a message whose inflated form the
// memory has no room for is refused.
TEST(Envelope, LimitedReaderHoldsOnlyWhatInflates) {
  constexpr size_t kLimit = 64u << 20;
  constexpr size_t kMiB = 1u << 20;
  const auto zlib = [](const std::string& plain) {
    MemoryStream z;
    ZCompress(plain, 9, z);
    return std::string(z.View());
  };
  std::string noise(256 << 10, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 2654435761u >> 13);
  const std::string text(3 * kMiB, 't');
  const std::string claim = "rorocks" + Hex("01000000") + Le32(kLimit - 1);
  struct Case {
    const char* what;
    std::string envelope;
    size_t budget;
    const char* error;    // null: unwrapped whole
    size_t most_charged;  // beyond the envelope's own size
  };
  const Case cases[] = {
      {"a length just under the limit, then noise", claim + noise, kLimit, "data error", 64 << 10},
      {"a length just under the limit, then 100 KB", claim + zlib(std::string(100 << 10, 'x')),
       kLimit, "Stream read error", kMiB + (100 << 10)},
      {"3 MB, enciphered", Pack(text, true, tetBlowfish), 8 * kMiB, nullptr, text.size() + kMiB},
      {"3 MB past the memory", Pack(text, true, tetBlowfish), 2 * kMiB,
       "The enveloped message would pass the memory of the requests held at once", 2 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::BodyBudget budget(c.budget);
    http::BodyLease lease(budget);
    TROEncryption e;
    e.EncryptionRecvKey = kKey;
    e.MaxUnpackedSize = kLimit;
    MemoryStream src(c.envelope), dst;
    try {
      e.Decrypt(src, dst, &lease);
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(dst.View(), text);
    } catch (const std::exception& err) {
      ASSERT_NE(c.error, nullptr) << err.what();
      EXPECT_STREQ(err.what(), c.error);
    }
    EXPECT_LE(lease.bytes(), c.envelope.size() + c.most_charged);
  }
}

}  // namespace
}  // namespace orva::wire
