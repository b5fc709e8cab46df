/*
 * Tests the cipher components against known vectors and against their own round trips. KeyDigest
 * is checked against known outputs, for prefix behaviour up to its 256-byte cap, and for
 * sensitivity to every byte and position. The Rijndael and triple-DES components are checked
 * against FIPS-197 and against plain DES run through Botan. The BlockStream tests pin the final
 * count block, check that the byte, text, stream and file forms agree, and check the exact
 * messages for malformed input. Base64 and SetAuthorityKey tests follow; Hex and Unhex let every
 * expectation be written as hex.
 */
#include <botan/block_cipher.h>
#include <botan/hex.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "dataservice/ciphers/authority_key.h"
#include "dataservice/ciphers/lb_3des.h"
#include "dataservice/ciphers/lb_base64.h"
#include "dataservice/ciphers/lb_key_digest.h"
#include "dataservice/ciphers/lb_rijndael.h"

namespace orva::dataservice::ciphers {
namespace {

// Lower-case hex (the false argument), which is the case of every expected string below.
std::string Hex(std::string_view bytes) {
  return Botan::hex_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false);
}

std::string Unhex(std::string_view hex) {
  const auto v = Botan::hex_decode(std::string(hex));
  return std::string(v.begin(), v.end());
}

// Keeps only the low byte of each 32-bit draw; with the fixed seeds used below, the same bytes
// come out on every run, so a failure reproduces.
std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Expects fn to raise ECipherException with exactly message.
template <typename Fn>
void ExpectCipherError(Fn fn, const std::string& message) {
  try {
    fn();
    // ADD_FAILURE records the failure and carries on; an exception of any other type is not caught
    // here and escapes to the test.
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(KeyDigest, KnownVectors) {
  struct Case {
    std::string data;
    size_t n;
    std::string hex;
  };
  const Case cases[] = {
      {"abc", 16, "2aa17baa76a4c4cd4b73a5f934b4cc1a"},
      {"abc", 32, "2aa17baa76a4c4cd4b73a5f934b4cc1a6492b853fc94eb88eeb34e7ce128867b"},
  };
  // The streamed n shows which length failed.
  for (const Case& c : cases) EXPECT_EQ(Hex(KeyDigest(c.data, c.n)), c.hex) << c.n;
}

TEST(KeyDigest, LengthsArePrefixesAndCappedAt256) {
  for (const std::string& data :
       {std::string(), std::string("abc"), std::string(300, 'x'), std::string("\0\0\x01", 3)}) {
    const std::string full = KeyDigest(data, 256);
    ASSERT_EQ(full.size(), 256u);
    // Any length above 256 gives the same 256 bytes, so n=1000 must equal n=256.
    EXPECT_EQ(KeyDigest(data, 1000), full);
    // n=0 must give the empty string, which is full.substr(0, 0).
    for (size_t n : {0, 1, 7, 8, 16, 24, 32, 255}) EXPECT_EQ(KeyDigest(data, n), full.substr(0, n));
  }
}

TEST(KeyDigest, EveryInputByteAndPositionMatters) {
  // Empty data still pads and enciphers: the result is not the pi table.
  EXPECT_NE(Hex(KeyDigest("", 8)), "243f6a8885a308d3");
  // Inputs around the 8-byte mixing step and the 256-byte digest wrap.
  const std::string inputs[] = {
      "",         std::string(1, '\0'),  std::string(2, '\0'), "abcdefg", "abcdefgh", "abcdefghi",
      "bacdefgh", std::string(256, 'a'), std::string(257, 'a')};
  // Nine inputs give 36 pairs; "abcdefgh" against "bacdefgh" tests position, and 256 against 257
  // 'a' tests the wrap.
  for (size_t i = 0; i < std::size(inputs); ++i)
    for (size_t j = i + 1; j < std::size(inputs); ++j)
      EXPECT_NE(KeyDigest(inputs[i], 32), KeyDigest(inputs[j], 32)) << i << " " << j;
}

// FIPS-197 appendix C: the first cipher block of a one-block text is the
// standard's cipher text (a second block of zeros with count 0 follows).
TEST(Rijndael, Fips197Vectors) {
  struct Case {
    TLbKeySizeRDL size;
    std::string key, cipher;
  };
  const Case cases[] = {
      {ks128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {ks192, "000102030405060708090a0b0c0d0e0f1011121314151617",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {ks256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::string plain = Unhex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    // The cipher starts at ks128 and is then resized, so SetKeySize must change KeyLength: 64 hex
    // characters for ks256 give 32 bytes.
    TLbRijndael rj(ks128);
    rj.SetKeySize(c.size);
    ASSERT_EQ(rj.KeyLength(), c.key.size() / 2);
    rj.SetKey(Unhex(c.key));
    const std::string out = rj.EncryptBytes(plain);
    // A 16-byte plain text is exactly one block, so a whole count block follows it: 2 x 16 = 32
    // bytes.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(Hex(out.substr(0, 16)), c.cipher) << c.size;
    // Deciphering drops the count block and gives back the 16 plain bytes.
    EXPECT_EQ(rj.DecryptBytes(out), plain);
  }
}

TEST(TripleDes, EqualKeysGiveSingleDes) {
  // The classic DES worked example: key 133457799BBCDFF1.
  TLb3DES des;
  // With K1 equal to K2, the D step undoes the first E, so EDE reduces to single DES under that
  // key.
  des.SetKey(Unhex("133457799bbcdff1133457799bbcdff1"));
  // substr(0, 8) drops the count block that follows an 8-byte plain text.
  EXPECT_EQ(Hex(des.EncryptBytes(Unhex("0123456789abcdef")).substr(0, 8)), "85e813540f0ab405");
}

TEST(TripleDes, KeyBytesAreK1ThenK2InEdeOrder) {
  const std::string k1 = Unhex("0123456789abcdef"), k2 = Unhex("fedcba9876543210");
  const std::string block = Unhex("4e6f772069732074");
  // The reference is computed directly: E under K1, D under K2, then E under K1 on one block.
  auto e1 = Botan::BlockCipher::create_or_throw("DES");
  auto d2 = Botan::BlockCipher::create_or_throw("DES");
  e1->set_key(reinterpret_cast<const uint8_t*>(k1.data()), 8);
  d2->set_key(reinterpret_cast<const uint8_t*>(k2.data()), 8);
  std::string expect = block;
  auto* p = reinterpret_cast<uint8_t*>(expect.data());
  e1->encrypt(p);
  d2->decrypt(p);
  e1->encrypt(p);

  TLb3DES des;
  // Bytes 0-7 are K1 and bytes 8-15 are K2, used as given.
  des.SetKey(k1 + k2);
  EXPECT_EQ(Hex(des.EncryptBytes(block).substr(0, 8)), Hex(expect));
}

TEST(BlockStream, CipherLengthsAndTextForm) {
  TLbRijndael rj(ks256);
  TLb3DES des;
  rj.GenerateKey("authority");
  des.GenerateKey("pass phrase");
  struct Case {
    const TLbBlockCipher* cipher;
    size_t plain, cipher_bytes, text_chars;
  };
  // Cipher bytes are (n / B + 1) x B, and text characters are 4 x ceil(bytes / 3). For Rijndael,
  // 16 plain bytes give 32 cipher bytes and 44 characters; for DES, 0 plain bytes give 8 cipher
  // bytes and 12 characters.
  const Case cases[] = {
      {&rj, 0, 16, 24},  {&rj, 1, 16, 24}, {&rj, 15, 16, 24}, {&rj, 16, 32, 44}, {&rj, 17, 32, 44},
      {&rj, 32, 48, 64}, {&des, 0, 8, 12}, {&des, 7, 8, 12},  {&des, 8, 16, 24},
  };
  for (const Case& c : cases) {
    const std::string plain(c.plain, 'q');
    EXPECT_EQ(c.cipher->EncryptBytes(plain).size(), c.cipher_bytes) << c.plain;
    EXPECT_EQ(c.cipher->PaddedSize(static_cast<uint32_t>(c.plain)), c.cipher_bytes);
    const std::string text = c.cipher->EncryptString(plain);
    EXPECT_EQ(text.size(), c.text_chars) << c.plain;
    EXPECT_EQ(c.cipher->DecryptString(text), plain);
  }
  // 16 cipher bytes leave one byte for the last Base64 group, so characters 22 and 23 are "=".
  EXPECT_EQ(rj.EncryptString("").substr(22), "==");
}

TEST(BlockStream, FinalBlockHoldsLeftoverZerosAndCount) {
  TLbRijndael rj(ks256);
  rj.GenerateKey("k");
  // 18 bytes: one whole block "a".."p", then "XY" in the final block with count 2.
  const std::string cipher = rj.EncryptBytes("abcdefghijklmnopXY");
  auto aes = Botan::BlockCipher::create_or_throw("AES-256");
  const std::string key = KeyDigest("k", 32);
  // GenerateKey must be KeyDigest(pass phrase, 32) used as a raw AES-256 key; otherwise plain
  // Botan AES could not read the block.
  aes->set_key(reinterpret_cast<const uint8_t*>(key.data()), 32);
  std::string last = cipher.substr(16);
  aes->decrypt(reinterpret_cast<uint8_t*>(last.data()));
  // 2 leftover bytes + 13 zero bytes + 1 count byte = 16.
  EXPECT_EQ(Hex(last), Hex(std::string("XY") + std::string(13, '\0') + "\x02"));
}

TEST(BlockStream, RoundTripsRandomTexts) {
  std::mt19937 rng(7);
  TLbRijndael rj(ks256);
  TLb3DES des;
  for (int i = 0; i < 300; ++i) {
    rj.SetKey(RandomBytes(rng, 32));
    des.SetKey(RandomBytes(rng, 16));
    // Random bytes, with trailing zeros now and then.
    std::string text = RandomBytes(rng, rng() % 70);
    // Trailing zeros show that the length comes from the count byte and that zero bytes are not
    // stripped.
    if (i % 3 == 0) text.append(rng() % 20, '\0');
    for (const TLbBlockCipher* c :
         {static_cast<const TLbBlockCipher*>(&rj), static_cast<const TLbBlockCipher*>(&des)}) {
      ASSERT_EQ(c->DecryptString(c->EncryptString(text)), text) << i;
      ASSERT_EQ(c->DecryptBytes(c->EncryptBytes(text)), text) << i;
    }
  }
}

TEST(BlockStream, StreamsMatchBytesAcrossChunkBoundaries) {
  std::mt19937 rng(11);
  TLbRijndael rj(ks256);
  rj.GenerateKey("stream");
  // The sizes lie around kChunk (4096) and its neighbours one block away (4080, 4112). They
  // exercise the block that DecryptStream holds back.
  for (size_t n : {0, 5, 4080, 4095, 4096, 4097, 4111, 4112, 8192, 8200, 10000}) {
    const std::string plain = RandomBytes(rng, n);
    std::istringstream in(plain);
    std::ostringstream out;
    rj.EncryptStream(in, out);
    const std::string cipher = out.str();
    // The stream form must give exactly the bytes that EncryptBytes gives.
    ASSERT_EQ(cipher, rj.EncryptBytes(plain)) << n;

    // Bytes after the last whole block are ignored.
    for (const std::string& input : {cipher, cipher + "abc"}) {
      // cipher + "abc" adds 3 bytes, fewer than a block; they must be dropped.
      std::istringstream cin(input);
      std::ostringstream pout;
      rj.DecryptStream(cin, pout);
      ASSERT_EQ(pout.str(), plain) << n;
    }
  }
}

TEST(BlockStream, RefusesMalformedCipherText) {
  TLbRijndael rj(ks256);
  rj.GenerateKey("key one");
  // A block whose deciphered count byte is 255.
  const std::string bad_count = rj.EncryptBytes(std::string(15, 'a') + "\xFF").substr(0, 16);
  TLbRijndael other(ks256);
  other.GenerateKey("key two");
  const std::string good = rj.EncryptString("0123456789");

  struct Case {
    std::string text;
    std::string message;
  };
  // "" and "AAAA" decode to 0 and 3 bytes, and twenty "A" decode to 15 bytes, all under one block.
  // Space, CR, LF, "{" and "*" lie outside "+".."z".
  const Case cases[] = {
      {"", "Invalid file format"},
      {"AAAA", "Invalid file format"},
      {"AAAAAAAAAAAAAAAAAAAA", "Invalid file format"},  // 15 bytes
      {Base64Encode(bad_count), "Invalid file format"},
      {good.substr(0, 4) + " " + good.substr(5), "Invalid Base64 Character"},
      {good.substr(0, 8) + "\r\n" + good.substr(8), "Invalid Base64 Character"},
      {"AAA{" + good.substr(4), "Invalid Base64 Character"},
      {"*AAA" + good.substr(4), "Invalid Base64 Character"},
  };
  for (const Case& c : cases) ExpectCipherError([&] { rj.DecryptString(c.text); }, c.message);

  // A wrong key mostly gives a count above 15; never more than the block.
  int refused = 0;
  // good deciphers from one 16-byte block, so an accepted wrong key yields at most 15 bytes. At
  // least one of the 64 keys must be refused.
  for (int i = 0; i < 64; ++i) {
    other.GenerateKey("wrong " + std::to_string(i));
    try {
      EXPECT_LE(other.DecryptString(good).size(), 15u);
    } catch (const ECipherException& e) {
      EXPECT_STREQ(e.what(), "Invalid file format");
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
}

TEST(BlockStream, CbcModeIsRefused) {
  TLb3DES des;
  // The mode is set after construction, and both directions must refuse.
  des.SetCipherMode(cmCBC);
  ExpectCipherError([&] { des.EncryptString("x"); }, "Cipher mode not supported");
  // The text decodes to 5 bytes, fewer than a block, so this message shows that CheckMode runs
  // before the length check.
  ExpectCipherError([&] { des.DecryptString("AAAAAAAAAAA="); }, "Cipher mode not supported");
}

TEST(BlockStream, FilesRoundTripAndMissingInputFails) {
  const std::string dir = ::testing::TempDir();
  const std::string plain_name = dir + "ciphers_plain.bin", enc = dir + "ciphers_enc.bin",
                    dec = dir + "ciphers_dec.bin";
  // 10 + 5000 + 3 = 5013 bytes crosses a 4096-byte chunk, and the CR, LF and zero bytes check that
  // binary mode keeps every byte.
  const std::string plain = std::string("line one\r\n") + std::string(5000, '\0') + "end";
  std::ofstream(plain_name, std::ios::binary) << plain;
  TLb3DES des;
  des.GenerateKey("file key");
  des.EncryptFile(plain_name, enc);
  des.DecryptFile(enc, dec);
  std::ifstream back(dec, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(back)), {});
  EXPECT_EQ(got, plain);
  // A missing input reports OpenInput's message with the name in quotes.
  ExpectCipherError([&] { des.EncryptFile(dir + "no_such_file.bin", enc); },
                    "Cannot open file \"" + dir + "no_such_file.bin\"");
  for (const std::string& f : {plain_name, enc, dec}) std::remove(f.c_str());
}

TEST(Base64, EncoderMatchesRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(Base64Encode(plain), text);
    // Each pair is checked in both directions; "\xFB\xFF" reaches "+" and "/".
    EXPECT_EQ(Base64Decode(text), plain);
  }
  // Long input stays one unbroken line.
  const std::string long_text = Base64Encode(std::string(100, 'z'));
  // 100 bytes form 33 whole groups and 1 partial group, so 34 x 4 = 136 characters.
  EXPECT_EQ(long_text.size(), 136u);
  EXPECT_EQ(long_text.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, LenientDecoding) {
  // "=AAA": (127 << 2) & 0xFF = 0xFC. "A=A=": 127 >> 4 = 0x07, then (127 << 4) & 0xFF = 0xF0.
  const std::pair<std::string, std::string> cases[] = {
      // "=" first or second counts as 127; "=" third stops the group at one byte.
      {"=AAA", std::string("\xFC\0\0", 3)},
      {"A=A=", std::string("\x07\xF0", 2)},
      {"AA=A", std::string(1, '\0')},
      // Other in-range characters outside the alphabet count as 127 as well.
      {"@AAA", std::string("\xFC\0\0", 3)},
      // A short last group is ignored.
      {"Zm9vYg", "foo"},
      {"Zm9vY", "foo"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(Hex(Base64Decode(text)), Hex(bytes)) << text;
  // The space sits in the short last group, which yields no byte, yet it is still range-checked
  // and raises.
  ExpectCipherError([] { Base64Decode("Zm9vY g"); }, "Invalid Base64 Character");
}

TEST(AuthorityKey, EachAuthorityGetsItsOwnKey) {
  TLb3DES seed;
  seed.GenerateKey("seed phrase");
  TLbRijndael a(ks256), a_again(ks256), b(ks256);
  SetAuthorityKey(a, seed, "North Authority");
  SetAuthorityKey(a_again, seed, "North Authority");
  SetAuthorityKey(b, seed, "South Authority");
  const std::string id = a.EncryptString("1234567");
  // The same seed and name give the same key, and ECB enciphers the same text to the same output.
  EXPECT_EQ(a_again.EncryptString("1234567"), id);
  EXPECT_NE(b.EncryptString("1234567"), id);
  EXPECT_EQ(a_again.DecryptString(id), "1234567");

  // The key is the digest of the seed's cipher text, not of the name.
  TLbRijndael plain_name(ks256);
  // Keying straight from the name must give a different key from the seed-derived one.
  plain_name.GenerateKey("North Authority");
  EXPECT_NE(plain_name.EncryptString("1234567"), id);
}

}  // namespace
}  // namespace orva::dataservice::ciphers
