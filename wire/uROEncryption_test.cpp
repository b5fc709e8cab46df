#include "wire/uROEncryption.h"

#include <botan/block_cipher.h>
#include <gtest/gtest.h>

#include "wire/envelope_cipher.h"
#include "wire/wire_errors.h"
#include "wire/wire_for_tests.h"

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
      for (size_t n : {0, 1, 7, 8, 9, 16, 23, 24, 25, 4095, 4096, 4097, 10000}) {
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

TEST(Envelope, InflatesOnlyTheStatedLength) {
  const std::string env = Pack("0123456789", true, tetNone);
  std::string patched = env;
  patched[11] = 4;  // state 4 bytes
  EXPECT_EQ(Unpack(patched), "0123");
}

}  // namespace
}  // namespace orva::wire
