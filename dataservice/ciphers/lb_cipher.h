// The cipher component interfaces of the identifier ciphers: file, stream and
// text operations over a block cipher, and symmetric key generation.
#ifndef ORVA_DATASERVICE_CIPHERS_LB_CIPHER_H_
#define ORVA_DATASERVICE_CIPHERS_LB_CIPHER_H_

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vocabulary/exception.h"

namespace orva::dataservice::ciphers {

// Raised for cipher text that cannot be deciphered ("Invalid file format"),
// for malformed Base64 text ("Invalid Base64 Character") and for failed
// file and stream transfers.
class ECipherException : public platform::Exception {
 public:
  using Exception::Exception;
};

enum TLbCipherMode { cmECB = 0, cmCBC = 1 };

// File, stream and text enciphering. Text is ANSI bytes, one per character.
// The operations only read the key, so concurrent calls on one object are
// safe while nobody re-keys it.
class TLbCipher {
 public:
  TLbCipher() = default;
  TLbCipher(const TLbCipher&) = delete;
  TLbCipher& operator=(const TLbCipher&) = delete;
  virtual ~TLbCipher() = default;

  // Deciphers the file in_name into out_name (created or overwritten).
  virtual void DecryptFile(const std::string& in_name, const std::string& out_name) const = 0;
  // Deciphers everything from in's position to its end into out.
  virtual void DecryptStream(std::istream& in, std::ostream& out) const = 0;
  // Base64-decodes text, then deciphers it.
  virtual std::string DecryptString(std::string_view text) const = 0;
  virtual void EncryptFile(const std::string& in_name, const std::string& out_name) const = 0;
  // Enciphers everything from in's position to its end into out.
  virtual void EncryptStream(std::istream& in, std::ostream& out) const = 0;
  // Enciphers the text's bytes and returns the Base64 text of the cipher bytes.
  virtual std::string EncryptString(std::string_view text) const = 0;
  // Cipher length for n plain bytes: (n div B + 1) x B.
  virtual uint32_t PaddedSize(uint32_t n) const = 0;
};

class TLbSymmetricCipher : public TLbCipher {
 public:
  // key := KeyDigest(bytes of pass_phrase, key length).
  virtual void GenerateKey(std::string_view pass_phrase) = 0;
  // Fills the key from the system's secure random source.
  virtual void GenerateRandomKey() = 0;

  TLbCipherMode CipherMode() const { return mode_; }
  void SetCipherMode(TLbCipherMode mode) { mode_ = mode; }

 private:
  TLbCipherMode mode_ = cmECB;
};

}  // namespace orva::dataservice::ciphers

#endif  // ORVA_DATASERVICE_CIPHERS_LB_CIPHER_H_
